# The static library: every source under Source/Library/Main, portable and Windows side.
# Games link it as Orvex::Orvex (installed, or from this build tree); the tests and benchmarks
# of this tree link orvex_internal, which also sees the modules' own headers.
file(GLOB ORVEX_PORTABLE_SOURCES CONFIGURE_DEPENDS ${Orvex_SOURCE_DIR}/Source/Library/Main/*.cpp)
file(GLOB ORVEX_WINDOWS_SOURCES  CONFIGURE_DEPENDS ${Orvex_SOURCE_DIR}/Source/Library/Main/Windows/*.cpp
                                                   ${Orvex_SOURCE_DIR}/Source/Library/Main/Windows/Direct3D11/*.cpp)
add_library(orvex_lib STATIC ${ORVEX_PORTABLE_SOURCES} ${ORVEX_WINDOWS_SOURCES})
# The Ogg Vorbis decoder is Debian's stb_vorbis (libstb-dev, see tools/setup-packages.sh),
# built in from its installed header by OvSoundVorbis.c. Its folder is found outside the MinGW
# sysroot and given to the sound files alone, so no other build machine header is seen.
find_path(ORVEX_STB_INCLUDE_DIR stb_vorbis.h PATHS /usr/include/stb NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT ORVEX_STB_INCLUDE_DIR)
  message(FATAL_ERROR "stb_vorbis.h not found: install libstb-dev (tools/setup-packages.sh)")
endif()
target_sources(orvex_lib PRIVATE ${Orvex_SOURCE_DIR}/Source/Library/Main/OvSoundVorbis.c)
set_source_files_properties(${Orvex_SOURCE_DIR}/Source/Library/Main/OvSoundVorbis.c
                            ${Orvex_SOURCE_DIR}/Source/Library/Main/OvSoundDecode.cpp
                            PROPERTIES INCLUDE_DIRECTORIES ${ORVEX_STB_INCLUDE_DIR})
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
