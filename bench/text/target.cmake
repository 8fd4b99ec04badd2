# Direct2D and DirectWrite draw the reference side, opened as the font tests open them.
target_link_libraries(${target} PRIVATE d2d1 dwrite)
target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
