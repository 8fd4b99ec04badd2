# The image benchmark sets PNG decoding beside zlib (MinGW's libz, Debian's libz-mingw-w64-dev).
target_link_libraries(${target} PRIVATE z)
