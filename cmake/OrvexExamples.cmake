# Examples built with the library, each in build/examples/<name>/ with its packed data.
add_subdirectory(${CMAKE_SOURCE_DIR}/examples/sprites ${CMAKE_BINARY_DIR}/examples/sprites)
add_subdirectory(${CMAKE_SOURCE_DIR}/examples/game ${CMAKE_BINARY_DIR}/examples/game)
