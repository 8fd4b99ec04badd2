# The Live2D shader package: the Live2D HLSL folder packed, LZ-coded and stored in the library
# as embedded-data text, like the renderer's. The Live2D bridge (OvLive2DCubism4.cpp) converts
# it once per process and opens it from memory at each start-up.
include(${Orvex_SOURCE_DIR}/cmake/OrvexPack.cmake)
set(ORVEX_LIVE2D_SHADER_DIR ${Orvex_SOURCE_DIR}/Source/Library/Main/Windows/Direct3D11/Live2DShaders)
set(ORVEX_LIVE2D_PACKAGE_CPP ${Orvex_BINARY_DIR}/generated/OvLive2DShaderPackage.cpp)
file(GLOB ORVEX_LIVE2D_SHADER_SOURCES CONFIGURE_DEPENDS ${ORVEX_LIVE2D_SHADER_DIR}/*.hlsl ${ORVEX_LIVE2D_SHADER_DIR}/*.hlsli)
orvex_embed_folder(${ORVEX_LIVE2D_SHADER_DIR} ${ORVEX_LIVE2D_PACKAGE_CPP} Live2D_D3D11_ShaderPackageText
                   DEPENDS ${ORVEX_LIVE2D_SHADER_SOURCES})
target_sources(orvex_lib PRIVATE ${ORVEX_LIVE2D_PACKAGE_CPP})
