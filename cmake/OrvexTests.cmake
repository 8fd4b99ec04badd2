# GoogleTest from Debian's source package, built with the cross compiler.
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Tests that open windows on the display take turns: under Wine on a bare X server a window
# of one test can take the foreground from another's and stall its message pump.
set(ORVEX_DISPLAY_TEST_DIRS window system graphics d3dstate shaders graph memimg input display draw mask loading device bc7 font)
set(ORVEX_DISPLAY_SCRIPT_DIRS e2e overlay graphics package examples input display bc7 sound)
# The public functions' refusals and the first-hour faults a new game programmer meets.
list(APPEND ORVEX_DISPLAY_TEST_DIRS api)

# One test executable per folder under tests/ (tests/heap -> test_heap.exe), one CTest
# entry each: a Wine process start is the expensive part of a test run.
file(GLOB ORVEX_TEST_DIRS LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/tests/*)
foreach(dir ${ORVEX_TEST_DIRS})
  get_filename_component(name ${dir} NAME)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(IS_DIRECTORY ${dir} AND srcs)
    add_executable(test_${name} ${srcs} ${CMAKE_SOURCE_DIR}/tests/common/OvTestCrash.cpp)
    target_link_libraries(test_${name} PRIVATE orvex_internal GTest::gtest GTest::gtest_main)
    target_include_directories(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
    add_test(NAME ${name} COMMAND test_${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/testrun/${name})
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/testrun/${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ORVEX_TEST_ENV}" TIMEOUT 900)
    if(name IN_LIST ORVEX_DISPLAY_TEST_DIRS)
      set_tests_properties(${name} PROPERTIES RESOURCE_LOCK orvex_display)
    endif()
    # A folder's own helper programs (built from its subfolders) sit beside its sources.
    if(EXISTS ${dir}/target.cmake)
      include(${dir}/target.cmake)
    endif()
  endif()
  # Script tests (end-to-end and the like): every tests/<dir>/*.test.sh is one CTest entry.
  file(GLOB scripts ${dir}/*.test.sh)
  foreach(script ${scripts})
    get_filename_component(sname ${script} NAME_WE)
    add_test(NAME ${name}_${sname} COMMAND bash ${script} ${CMAKE_BINARY_DIR})
    set_tests_properties(${name}_${sname} PROPERTIES ENVIRONMENT "${ORVEX_TEST_ENV}" TIMEOUT 900)
    if(name IN_LIST ORVEX_DISPLAY_SCRIPT_DIRS)
      set_tests_properties(${name}_${sname} PROPERTIES RESOURCE_LOCK orvex_display)
    endif()
  endforeach()
endforeach()

# The sound capture test says "skipped" (77) when Wine's mixer dropped out on every try.
if(TEST sound_capture)
  set_tests_properties(sound_capture PROPERTIES SKIP_RETURN_CODE 77)
endif()

# Benchmarks: one executable per folder under bench/, built but run only by tools/bench.sh.
file(GLOB ORVEX_BENCH_DIRS LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/bench/*)
foreach(dir ${ORVEX_BENCH_DIRS})
  get_filename_component(name ${dir} NAME)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(IS_DIRECTORY ${dir} AND srcs)
    add_executable(bench_${name} ${srcs})
    target_link_libraries(bench_${name} PRIVATE orvex_internal)
    # A folder's own needs (a reference library to compare with, say) sit beside its sources.
    if(EXISTS ${dir}/target.cmake)
      set(target bench_${name})
      include(${dir}/target.cmake)
    endif()
  endif()
endforeach()
