// The instruction sets the kernels of this folder are built for, chosen once
// here. Every x86-64 processor has SSE2, so its kernels are used without a
// check; an AVX-512BW kernel is built beside them and chosen while running
// where the processor has it. Elsewhere, and in a build with
// OPTSWAP_PORTABLE defined, the portable byte loops run instead, so that the
// tests check those too.
#pragma once

#if defined(__SSE2__) && !defined(OPTSWAP_PORTABLE)
#define OPTSWAP_ARCH_SSE2 1
#endif

// The AVX-512BW kernel needs the target attribute, which compiles one
// function for a processor the rest of the program does not assume.
#if defined(OPTSWAP_ARCH_SSE2) && defined(__x86_64__) && defined(__has_attribute)
#if __has_attribute(target)
#define OPTSWAP_ARCH_AVX512BW 1
#endif
#endif
