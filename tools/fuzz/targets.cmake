# The fuzz targets: every tools/fuzz/targets/Fuzz<Name>.cpp is one libFuzzer program
# fuzz_<name> (FuzzConvertString.cpp -> fuzz_convert_string), and fuzz_seeds writes their seed
# corpora. Included by tools/native/NativeChecks.cmake. The heap target runs on the library
# heap; the others allocate through malloc so that the sanitizer sees every block's end.
file(GLOB ORVEX_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/targets/Fuzz*.cpp)
set(ORVEX_FUZZ_TARGETS "")
foreach(src ${ORVEX_FUZZ_SOURCES})
  get_filename_component(stem ${src} NAME_WE)
  string(REGEX REPLACE "^Fuzz" "" stem ${stem})
  string(REGEX REPLACE "([a-z0-9])([A-Z])" "\\1_\\2" stem ${stem})
  string(TOLOWER ${stem} name)
  add_executable(fuzz_${name} ${src})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  if(name STREQUAL "heap")
    target_link_libraries(fuzz_${name} PRIVATE orvex_native)
  else()
    target_link_libraries(fuzz_${name} PRIVATE orvex_native_malloc)
  endif()
  list(APPEND ORVEX_FUZZ_TARGETS ${name})
endforeach()

add_executable(fuzz_seeds ${CMAKE_CURRENT_LIST_DIR}/seeds/FuzzSeeds.cpp)
target_link_libraries(fuzz_seeds PRIVATE orvex_native_malloc)
target_include_directories(fuzz_seeds PRIVATE ${ORVEX_ROOT}/tests/image)
file(WRITE ${CMAKE_BINARY_DIR}/fuzz-targets.txt "")
foreach(name ${ORVEX_FUZZ_TARGETS})
  file(APPEND ${CMAKE_BINARY_DIR}/fuzz-targets.txt "${name}\n")
endforeach()

# A short run of every target (tools/fuzz.sh), so that a regression shows in the test command:
# from the corpus the build grew in earlier runs when there is one, the checked-in corpus of
# tools/fuzz/corpus and the seeds. ORVEX_FUZZ_SMOKE_SECONDS sets the time per target.
# The seeds are written once, before the targets that read them.
set(ORVEX_FUZZ_SMOKE_SECONDS 20 CACHE STRING "seconds per fuzz target in the test command")
add_test(NAME fuzz_seeds COMMAND fuzz_seeds ${CMAKE_BINARY_DIR}/fuzz-seeds)
set_tests_properties(fuzz_seeds PROPERTIES FIXTURES_SETUP orvex_fuzz_seeds LABELS fuzz)
foreach(name ${ORVEX_FUZZ_TARGETS})
  add_test(NAME fuzz_${name} COMMAND bash ${ORVEX_ROOT}/tools/fuzz.sh ${name} ${ORVEX_FUZZ_SMOKE_SECONDS})
  set_tests_properties(fuzz_${name} PROPERTIES
    ENVIRONMENT "ORVEX_FUZZ_BUILD=${CMAKE_BINARY_DIR};ORVEX_FUZZ_NO_BUILD=1;ORVEX_FUZZ_NO_SEEDS=1"
    FIXTURES_REQUIRED orvex_fuzz_seeds TIMEOUT 300 LABELS fuzz)
endforeach()
