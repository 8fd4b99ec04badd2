# Sanitized native builds of the portable core: included by tools/native/CMakeLists.txt when
# ORVEX_NATIVE_CHECKS is on. Every object is built with AddressSanitizer, UndefinedBehavior-
# Sanitizer and libFuzzer's coverage, so the unit tests and the fuzz targets share one build.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "ORVEX_NATIVE_CHECKS needs clang (CXX=clang++)")
endif()
enable_testing()
set(ORVEX_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g)
add_compile_options(${ORVEX_SANITIZE} -fsanitize=fuzzer-no-link)
add_link_options(-fsanitize=address,undefined)
add_compile_definitions(ORVEX_NATIVE_BUILD=1)

# The portable modules: every Source/Library/Main/*.cpp except those that drive the window
# and the graphics back end, which only exist on Windows, and the memory layer, which comes
# in two variants below.
set(ORVEX_NATIVE_MODULES OvLog OvHandle OvChar OvString OvStringFormat OvStringScan OvFile OvArchive_
    OvArchiveWriter OvArchiveFileSystem OvASyncLoad OvBaseImage OvImageBc7 OvMemImg OvMath OvApiCheck)
# Modules other engineers add later join the list when their files exist.
foreach(optional OvImageReaders OvImageReaderBmp OvImageReaderDds OvMemImgDraw OvTextFontData)
  if(EXISTS ${ORVEX_MAIN}/${optional}.cpp)
    list(APPEND ORVEX_NATIVE_MODULES ${optional})
  endif()
endforeach()
list(TRANSFORM ORVEX_NATIVE_MODULES PREPEND ${ORVEX_MAIN}/)
list(TRANSFORM ORVEX_NATIVE_MODULES APPEND .cpp)
file(GLOB ORVEX_HOST_SOURCES CONFIGURE_DEPENDS ${ORVEX_MAIN}/Host/*.cpp)

# The sound module, with the same stb_vorbis (Debian's libstb-dev) the library builds in.
enable_language(C)
find_path(ORVEX_STB_INCLUDE_DIR stb_vorbis.h PATHS /usr/include/stb NO_DEFAULT_PATH)
set(ORVEX_SOUND_SOURCES ${ORVEX_MAIN}/OvSound.cpp ${ORVEX_MAIN}/OvSoundDecode.cpp ${ORVEX_MAIN}/OvSoundPublic.cpp
    ${ORVEX_MAIN}/OvSoundVorbis.c
    # CreateSoundFromFile queues its load on the loader while background loading is on.
    ${ORVEX_MAIN}/OvSoundAsync.cpp ${ORVEX_MAIN}/OvASyncLoadPublic.cpp)
set_source_files_properties(${ORVEX_MAIN}/OvSoundDecode.cpp ${ORVEX_MAIN}/OvSoundVorbis.c
                            PROPERTIES INCLUDE_DIRECTORIES ${ORVEX_STB_INCLUDE_DIR})
# stb_vorbis turns an absurd codebook size from damaged data into an int through a float cast
# (on x86 that gives INT_MIN, which its next check refuses): that one check stays off for it.
set_source_files_properties(${ORVEX_MAIN}/OvSoundVorbis.c PROPERTIES COMPILE_OPTIONS -fno-sanitize=float-cast-overflow)
list(APPEND ORVEX_NATIVE_MODULES ${ORVEX_SOUND_SOURCES})

add_library(orvex_native_core STATIC ${ORVEX_NATIVE_MODULES} ${ORVEX_HOST_SOURCES})
target_include_directories(orvex_native_core PUBLIC ${ORVEX_MAIN} ${ORVEX_MAIN}/Host ${ORVEX_ROOT}/Source/Library/Include)
target_link_libraries(orvex_native_core PUBLIC pthread)

# The library's own allocation: what the unit tests and the heap target run on. Object
# libraries, so that the core's calls into them resolve whatever the link order.
add_library(orvex_native OBJECT ${ORVEX_MAIN}/OvMemory.cpp ${ORVEX_MAIN}/OvHeap.cpp)
target_link_libraries(orvex_native PUBLIC orvex_native_core)

# The parser targets allocate through malloc instead (OvNativeMemory.cpp), so that the
# sanitizer knows the bounds of every block a parser fills.
add_library(orvex_native_malloc OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/OvNativeMemory.cpp)
target_include_directories(orvex_native_malloc PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(orvex_native_malloc PUBLIC orvex_native_core)

# GoogleTest suites of the portable modules: tests/<folder> builds natively as
# native_test_<folder> when the folder is in this list. Sources named *WinTest.cpp hold the
# cases that need Windows itself (the system's converters, child processes) and stay out.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set(ORVEX_NATIVE_TEST_DIRS heap memory log handle text file archive archivefs asyncload image bc7 sound)
foreach(name ${ORVEX_NATIVE_TEST_DIRS})
  file(GLOB srcs CONFIGURE_DEPENDS ${ORVEX_ROOT}/tests/${name}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "WinTest\\.cpp$")
  if(NOT srcs)
    continue()
  endif()
  add_executable(native_test_${name} ${srcs})
  target_include_directories(native_test_${name} PRIVATE ${ORVEX_ROOT}/tests/common ${CMAKE_CURRENT_SOURCE_DIR})
  # Where the sources are, for tests that run a script of their folder (tests/bc7's fixtures).
  target_compile_definitions(native_test_${name} PRIVATE ORVEX_SOURCE_ROOT="${ORVEX_ROOT}")
  target_link_libraries(native_test_${name} PRIVATE orvex_native GTest::gtest GTest::gtest_main)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/testrun/${name})
  # Each run starts without the last run's Log.txt, which the tests read back.
  add_test(NAME native_${name} COMMAND sh -c "rm -f Log.txt && exec \"$0\" --gtest_brief=1" $<TARGET_FILE:native_test_${name}>
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/testrun/${name})
  set_tests_properties(native_${name} PROPERTIES TIMEOUT 600 LABELS unit)
endforeach()

# The sound tests' fixtures (oggenc) in their folder.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/testrun/sound/loop.ogg
  COMMAND /usr/bin/python3 ${ORVEX_ROOT}/tests/sound/make_fixtures.py ${CMAKE_BINARY_DIR}/testrun/sound
  DEPENDS ${ORVEX_ROOT}/tests/sound/make_fixtures.py VERBATIM)
add_custom_target(native_sound_fixtures DEPENDS ${CMAKE_BINARY_DIR}/testrun/sound/loop.ogg)
add_dependencies(native_test_sound native_sound_fixtures)

include(${ORVEX_ROOT}/tools/fuzz/targets.cmake OPTIONAL)
