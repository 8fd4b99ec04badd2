# Archive packing for the other data steps (orvex_embed_folder), defined before them: the
# steps of this folder run in name order.
include(${CMAKE_SOURCE_DIR}/cmake/OrvexPack.cmake)

# The archive benchmark sets itself beside zlib (MinGW's libz, Debian's libz-mingw-w64-dev).
# Benchmark targets are made after the data steps, so the link waits for the end of the
# top-level directory.
function(orvex_archive_bench_link)
  if(TARGET bench_archive)
    target_link_libraries(bench_archive PRIVATE z)
  endif()
endfunction()
cmake_language(DEFER CALL orvex_archive_bench_link)
