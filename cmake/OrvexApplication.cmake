# The test application: a GUI executable that sees nothing of the library but Orvex.h.
file(GLOB ORVEX_APP_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Source/Application/*.cpp)
add_executable(Orvex WIN32 ${ORVEX_APP_SOURCES})
target_compile_definitions(Orvex PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(Orvex PRIVATE orvex_lib d2d1 dwrite)
