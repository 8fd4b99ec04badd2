# Examples built with the library, each in build/examples/<name>/ with its packed data.
# An example comes in once the public functions it calls are defined in the library, so the
# tree builds while they are still being written.
function(orvex_example_ready out)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Source/Library/Main/*.cpp)
  set(missing ${ARGN})
  foreach(source ${sources})
    file(STRINGS ${source} lines REGEX "^int [A-Za-z]+\\(")
    foreach(function ${missing})
      if(lines MATCHES "int ${function}\\(")
        list(REMOVE_ITEM missing ${function})
      endif()
    endforeach()
  endforeach()
  if(missing)
    message(STATUS "Example not built yet, the library lacks: ${missing}")
    # Look again when the library's sources change, so the example joins the build unasked.
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sources})
    set(${out} OFF PARENT_SCOPE)
  else()
    set(${out} ON PARENT_SCOPE)
  endif()
endfunction()

orvex_example_ready(ready CreateGraphFromFile CreateGraphTiles ReleaseGraph PutGraph FillRectangle SetBlendKind SetTint)
if(ready)
  add_subdirectory(${CMAKE_SOURCE_DIR}/examples/sprites ${CMAKE_BINARY_DIR}/examples/sprites)
endif()
# Its end-to-end test (tests/examples) reports itself skipped, not passed, while it is not built.
if(EXISTS ${CMAKE_SOURCE_DIR}/tests/examples/sprites.test.sh)
  cmake_language(DEFER CALL set_tests_properties examples_sprites PROPERTIES SKIP_RETURN_CODE 77)
endif()
