# Tools: each tools/<name>/CMakeLists.txt builds one tool for Windows. tools/native is a
# project of its own, built for the build machine by tools/build.sh. closewindow serves the
# tests and tools/run.sh only: a package build (ORVEX_BUILD_TESTS=OFF) leaves it out.
file(GLOB ORVEX_TOOL_DIRS LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/tools/*)
set(ORVEX_TEST_ONLY_TOOLS closewindow)
foreach(dir ${ORVEX_TOOL_DIRS})
  get_filename_component(tool ${dir} NAME)
  if(tool IN_LIST ORVEX_TEST_ONLY_TOOLS AND NOT ORVEX_BUILD_TESTS)
    continue()
  endif()
  if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt AND NOT tool STREQUAL "native")
    add_subdirectory(${dir})
  endif()
endforeach()
