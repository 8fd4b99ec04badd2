# The sound test's program: plays the sounds the capture test checks, in a fixed order, and
# reports what the public sound functions said.
add_executable(sound_player ${dir}/player/SoundPlayer.cpp)
target_link_libraries(sound_player PRIVATE orvex_lib)
target_compile_definitions(sound_player PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_options(sound_player PRIVATE -municode)
set_target_properties(sound_player PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(test_${name} sound_player)
# The fixtures (a WAV tone, Ogg Vorbis files made by oggenc) in the test's folder.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/testrun/sound/loop.ogg
  COMMAND /usr/bin/python3 ${dir}/make_fixtures.py ${CMAKE_BINARY_DIR}/testrun/sound
  DEPENDS ${dir}/make_fixtures.py VERBATIM)
add_custom_target(sound_fixtures DEPENDS ${CMAKE_BINARY_DIR}/testrun/sound/loop.ogg)
add_dependencies(test_${name} sound_fixtures)
