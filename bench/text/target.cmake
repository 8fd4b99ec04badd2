# Direct2D and DirectWrite draw the reference side.
target_link_libraries(${target} PRIVATE d2d1 dwrite)
