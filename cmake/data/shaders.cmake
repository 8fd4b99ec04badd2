# The Direct3D 11 shader package: the HLSL folder packed into an archive, LZ-coded and written
# as embedded-data text into a generated source that is compiled into the library. The shader
# module (OvGraphicsD3D11Shader.cpp) decodes and opens it at start-up.
include(${Orvex_SOURCE_DIR}/cmake/OrvexPack.cmake)
set(ORVEX_SHADER_DIR ${Orvex_SOURCE_DIR}/Source/Library/Main/Windows/Direct3D11/Shaders)
set(ORVEX_SHADER_PACKAGE_CPP ${Orvex_BINARY_DIR}/generated/OvGraphicsD3D11ShaderPackage.cpp)
file(GLOB ORVEX_SHADER_SOURCES CONFIGURE_DEPENDS ${ORVEX_SHADER_DIR}/*.hlsl ${ORVEX_SHADER_DIR}/*.hlsli)
orvex_embed_folder(${ORVEX_SHADER_DIR} ${ORVEX_SHADER_PACKAGE_CPP} Graphics_D3D11_ShaderPackageText
                   DEPENDS ${ORVEX_SHADER_SOURCES})
target_sources(orvex_lib PRIVATE ${ORVEX_SHADER_PACKAGE_CPP})
