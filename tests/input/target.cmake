# The input tests' programs: the probe that reports the public input functions, and the
# stand-in xinput1_4.dll that the joypad test installs into a Wine prefix of its own.
add_executable(input_probe ${dir}/probe/InputProbe.cpp)
target_link_libraries(input_probe PRIVATE orvex_lib)
target_compile_definitions(input_probe PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
set_target_properties(input_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_library(xinput_standin SHARED ${dir}/standin/XInputStandIn.cpp)
set_target_properties(xinput_standin PROPERTIES OUTPUT_NAME xinput1_4 PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/standin)
target_link_options(xinput_standin PRIVATE -static -Wl,--kill-at)
add_dependencies(test_${name} input_probe xinput_standin)
