# The Direct3D 11 shader package: the HLSL folder packed into an archive, LZ-coded and written
# as embedded-data text into a generated source that is compiled into the library. The shader
# module decodes and opens it at start-up.
set(ORVEX_SHADER_DIR ${CMAKE_SOURCE_DIR}/Source/Library/Main/Windows/Shaders)
set(ORVEX_SHADER_PACKAGE_CPP ${CMAKE_BINARY_DIR}/generated/OvGraphicsD3D11ShaderPackage.cpp)
file(GLOB ORVEX_SHADER_SOURCES CONFIGURE_DEPENDS ${ORVEX_SHADER_DIR}/*.hlsl ${ORVEX_SHADER_DIR}/*.hlsli)

if(COMMAND orvex_embed_folder)
  orvex_embed_folder(${ORVEX_SHADER_DIR} ${ORVEX_SHADER_PACKAGE_CPP} Graphics_D3D11_ShaderPackageText
                     DEPENDS ${ORVEX_SHADER_SOURCES})
else()
  # Until the shared packing step exists: ovarc built for the build machine from tools/native.
  set(ORVEX_SHADER_NATIVE_DIR ${CMAKE_BINARY_DIR}/shader-native)
  set(ORVEX_SHADER_OVARC ${ORVEX_SHADER_NATIVE_DIR}/ovarc)
  file(GLOB ORVEX_SHADER_OVARC_SOURCES ${CMAKE_SOURCE_DIR}/tools/ovarc/*.cpp ${CMAKE_SOURCE_DIR}/tools/native/*.cpp
       ${CMAKE_SOURCE_DIR}/Source/Library/Main/OvArchive*.cpp ${CMAKE_SOURCE_DIR}/Source/Library/Main/OvArchive*.h)
  add_custom_command(OUTPUT ${ORVEX_SHADER_OVARC}
    COMMAND ${CMAKE_COMMAND} -E env --unset=CC --unset=CXX
            ${CMAKE_COMMAND} -S ${CMAKE_SOURCE_DIR}/tools/native -B ${ORVEX_SHADER_NATIVE_DIR} -DCMAKE_BUILD_TYPE=Release
    COMMAND ${CMAKE_COMMAND} --build ${ORVEX_SHADER_NATIVE_DIR} --target ovarc
    DEPENDS ${ORVEX_SHADER_OVARC_SOURCES}
    COMMENT "Building ovarc for the build machine"
    VERBATIM)
  add_custom_command(OUTPUT ${ORVEX_SHADER_PACKAGE_CPP}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
    COMMAND ${ORVEX_SHADER_OVARC} embed ${ORVEX_SHADER_DIR} ${ORVEX_SHADER_PACKAGE_CPP} Graphics_D3D11_ShaderPackageText
    DEPENDS ${ORVEX_SHADER_OVARC} ${ORVEX_SHADER_SOURCES}
    COMMENT "Packing the shader package"
    VERBATIM)
endif()
target_sources(orvex_lib PRIVATE ${ORVEX_SHADER_PACKAGE_CPP})
