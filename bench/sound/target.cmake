# The sound benchmark: stb_vorbis called directly is its reference, and music.ogg (made by
# oggenc through the sound tests' fixture script) its input, beside it in benchrun/.
set_source_files_properties(${dir}/SoundBench.cpp PROPERTIES INCLUDE_DIRECTORIES ${ORVEX_STB_INCLUDE_DIR})
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/benchrun/music.ogg
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/sound/make_fixtures.py ${CMAKE_BINARY_DIR}/benchrun bench
  DEPENDS ${CMAKE_SOURCE_DIR}/tests/sound/make_fixtures.py VERBATIM)
add_custom_target(bench_sound_music DEPENDS ${CMAKE_BINARY_DIR}/benchrun/music.ogg)
add_dependencies(${target} bench_sound_music)
