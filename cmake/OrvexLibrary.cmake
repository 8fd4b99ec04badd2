# The static library: every source under Source/Library/Main, portable and Windows side.
# Games link it as Orvex::Orvex (installed, or from this build tree); the tests and benchmarks
# of this tree link orvex_internal, which also sees the modules' own headers.
file(GLOB ORVEX_PORTABLE_SOURCES CONFIGURE_DEPENDS ${Orvex_SOURCE_DIR}/Source/Library/Main/*.cpp)
file(GLOB ORVEX_WINDOWS_SOURCES  CONFIGURE_DEPENDS ${Orvex_SOURCE_DIR}/Source/Library/Main/Windows/*.cpp
                                                   ${Orvex_SOURCE_DIR}/Source/Library/Main/Windows/Direct3D11/*.cpp)
add_library(orvex_lib STATIC ${ORVEX_PORTABLE_SOURCES} ${ORVEX_WINDOWS_SOURCES})
add_library(Orvex::Orvex ALIAS orvex_lib)
target_include_directories(orvex_lib
  PUBLIC  $<BUILD_INTERFACE:${Orvex_SOURCE_DIR}/Source/Library/Include> $<INSTALL_INTERFACE:include>
  PRIVATE ${Orvex_SOURCE_DIR}/Source/Library/Main ${Orvex_SOURCE_DIR}/Source/Library/Main/Windows
          ${Orvex_SOURCE_DIR}/Source/Library/Main/Windows/Direct3D11)
target_compile_definitions(orvex_lib PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
# Orvex.h needs C++17 of whoever includes it, so the requirement travels with the target.
target_compile_features(orvex_lib PUBLIC cxx_std_17)
# Only the loader functions are imported directly; everything else is loaded at run time.
# The Direct3D/DXGI/Direct2D GUIDs come from the import libraries' uuid objects.
# dinput8 and wbemuuid give only their data (device formats, WMI GUIDs): DirectInput itself is
# created through COM, so the executable imports no input DLL.
target_link_libraries(orvex_lib PUBLIC uuid dxguid dinput8 wbemuuid)
# Internal headers for tests and benchmarks, which look inside the modules.
add_library(orvex_internal INTERFACE)
target_include_directories(orvex_internal INTERFACE
  ${Orvex_SOURCE_DIR}/Source/Library/Main ${Orvex_SOURCE_DIR}/Source/Library/Main/Windows
          ${Orvex_SOURCE_DIR}/Source/Library/Main/Windows/Direct3D11)
target_compile_definitions(orvex_internal INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(orvex_internal INTERFACE orvex_lib)
set_target_properties(orvex_lib PROPERTIES OUTPUT_NAME orvex EXPORT_NAME Orvex)
