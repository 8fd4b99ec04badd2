# The stream-table read benchmark sets itself beside zlib (MinGW's libz, Debian's
# libz-mingw-w64-dev). Benchmark targets are made after the data steps, so the link waits for
# the end of the top-level directory.
function(orvex_files_bench_link)
  if(TARGET bench_files)
    target_link_libraries(bench_files PRIVATE z)
  endif()
endfunction()
cmake_language(DEFER CALL orvex_files_bench_link)
