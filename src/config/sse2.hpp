// Whether the sixteen-byte SSE2 paths (and the AVX-512BW one they choose
// while running) are built. Every x86-64 processor has SSE2; elsewhere the
// byte loop beside each path gives the same result, and a build with
// OPTSWAP_PORTABLE defined uses the byte loops on x86-64 too, so that the
// tests check both.
#pragma once

#if defined(__SSE2__) && !defined(OPTSWAP_PORTABLE)
#define OPTSWAP_SSE2 1
#include <emmintrin.h>
#endif
