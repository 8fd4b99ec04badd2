# The frame benchmark also runs the test application's Direct2D overlay, to print its cost
# beside the library's own frame time.
target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/Source/Application/OvAppOverlay.cpp)
target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/Source/Application)
target_link_libraries(${target} PRIVATE d2d1 dwrite)
