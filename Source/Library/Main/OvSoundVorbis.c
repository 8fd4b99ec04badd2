/* The Ogg Vorbis decoder the sound module builds on: Debian's stb_vorbis (libstb-dev), compiled
   into the library from its installed header. Its licence text ships with the package. Its own
   warnings stay quiet here: a seek probe near the end of damaged data reads a page header
   that was not filled, which only misguides that seek. */
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wunused-value"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define STB_VORBIS_NO_STDIO 1
#include <stb_vorbis.h>
