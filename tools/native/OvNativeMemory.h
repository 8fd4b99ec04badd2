// Settings of the malloc-backed allocation stand-in (OvNativeMemory.cpp).
#pragma once

#include <cstdint>

// Requests above `bytes` are refused as if memory had run out (0: no limit). The fuzz targets
// set one, so that a small file declaring a huge picture tries the out-of-memory path instead
// of spending the run clearing gigabytes.
void NativeMemory_SetLimit(std::uint64_t bytes);
