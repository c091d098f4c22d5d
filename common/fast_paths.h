#pragma once

// Which processor-specific forms of the inner loops are compiled. A portable build
// (MORAQUIN_PORTABLE, the CMake option of that name) takes the plain form of every one of them, so
// that the plain forms are built and checked against the same results as the fast ones.
#if !defined(MORAQUIN_PORTABLE) && (defined(__GNUC__) || defined(__clang__))
#if defined(__SSE2__)
#define MORAQUIN_SSE2 1  // SSE2 intrinsics (every x86-64 processor)
#endif
#if defined(__x86_64__)
#define MORAQUIN_X86_64 1  // forms chosen at run time by the processor's features (FMA, AVX2)
#endif
#endif
