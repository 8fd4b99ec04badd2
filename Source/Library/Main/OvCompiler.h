// Compiler- and platform-specific bits, kept in one place so that the rest of the library
// builds unchanged with MinGW-w64, MSVC, and natively (for tools, fuzzing and sanitizers).
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_MSC_VER)
#define OV_FORCEINLINE __forceinline
#define OV_NOINLINE __declspec(noinline)
#define OV_NORETURN __declspec(noreturn)
#define OV_LIKELY(x) (x)
#define OV_UNLIKELY(x) (x)
#define OV_HOT_PATH __declspec(code_seg(".text$ovhot"))
#else
#define OV_FORCEINLINE inline __attribute__((always_inline))
#define OV_NOINLINE __attribute__((noinline))
#define OV_NORETURN __attribute__((noreturn))
#define OV_LIKELY(x) __builtin_expect(!!(x), 1)
#define OV_UNLIKELY(x) __builtin_expect(!!(x), 0)
#if defined(_WIN32)
#define OV_HOT_PATH __attribute__((section(".text$ovhot")))
#else
#define OV_HOT_PATH
#endif
#endif
// OV_HOT_PATH marks the functions a start of a sound runs through (the handle look-up, the lock,
// the voice pool, the engine calls) and puts them together in one stretch of code: a game's first
// start after other work then brings in two code pages instead of seven (each a page walk, which
// under a virtual machine can cost a thousand cycles and more). MinGW and MSVC merge ".text$..."
// sections into .text in name order; elsewhere the mark does nothing.

// The library's UTF-16 text unit. On Windows it is wchar_t, so that text passes straight to
// the W functions; elsewhere (native tools and fuzzing builds) it is char16_t.
#if defined(_WIN32)
typedef wchar_t OvWChar;
#define OV_T(s) L##s
#else
typedef char16_t OvWChar;
#define OV_T(s) u##s
#endif
static_assert(sizeof(OvWChar) == 2, "the library's text is UTF-16");

// Variadic argument lists in the formatter: va_copy is missing on old MSVC.
#if defined(_MSC_VER) && _MSC_VER < 1800
#define va_copy(d, s) ((d) = (s))
#endif

// cpuid: regs receives EAX, EBX, ECX, EDX of the leaf.
#if defined(_MSC_VER)
#include <intrin.h>
inline void Ov_Cpuid(unsigned int leaf, unsigned int regs[4]) { __cpuid(reinterpret_cast<int *>(regs), static_cast<int>(leaf)); }
inline std::uint64_t Ov_ReadTsc() { return __rdtsc(); }
#elif defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
inline void Ov_Cpuid(unsigned int leaf, unsigned int regs[4]) { __cpuid(leaf, regs[0], regs[1], regs[2], regs[3]); }
inline std::uint64_t Ov_ReadTsc() { return __rdtsc(); }
#else
inline void Ov_Cpuid(unsigned int, unsigned int regs[4]) { regs[0] = regs[1] = regs[2] = regs[3] = 0; }
inline std::uint64_t Ov_ReadTsc() { return 0; }
#endif

// Index of the highest / lowest set bit of a non-zero value.
#if defined(_MSC_VER)
inline int Ov_HighBit64(std::uint64_t v) { unsigned long i; _BitScanReverse64(&i, v); return static_cast<int>(i); }
inline int Ov_LowBit32(std::uint32_t v) { unsigned long i; _BitScanForward(&i, v); return static_cast<int>(i); }
inline int Ov_LowBit64(std::uint64_t v) { unsigned long i; _BitScanForward64(&i, v); return static_cast<int>(i); }
#else
inline int Ov_HighBit64(std::uint64_t v) { return 63 - __builtin_clzll(v); }
inline int Ov_LowBit32(std::uint32_t v) { return __builtin_ctz(v); }
inline int Ov_LowBit64(std::uint64_t v) { return __builtin_ctzll(v); }
#endif

// printf-style format checking for the library's narrow formatters.
#if defined(__GNUC__)
#define OV_PRINTF_LIKE(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define OV_PRINTF_LIKE(fmt, args)
#endif
