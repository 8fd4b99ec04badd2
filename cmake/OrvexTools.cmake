# Tools: each tools/<name>/CMakeLists.txt builds one tool for Windows. tools/native is a
# project of its own, built for the build machine by tools/build.sh.
file(GLOB ORVEX_TOOL_DIRS LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/tools/*)
foreach(dir ${ORVEX_TOOL_DIRS})
  get_filename_component(tool ${dir} NAME)
  if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt AND NOT tool STREQUAL "native")
    add_subdirectory(${dir})
  endif()
endforeach()
