// What the SSE2 kernels share.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

/// sum += the products of the 16-bit lanes of a and b, added in pairs into 32-bit lanes. In a loop that keeps its sums
/// in registers and its factors in registers too, GCC adds each running sum into the register of the new products and
/// copies the result back, one instruction more for every multiply-add; here the sum is the register that the addition
/// writes. The same sum, since 32-bit lanes wrap. Where a factor comes straight from memory GCC does as well without.
[[gnu::always_inline]] inline void MultiplyAddTo(__m128i& sum, __m128i a, __m128i b)
{
    const __m128i products = _mm_madd_epi16(a, b);
#if defined(__GNUC__) && !defined(__clang__) && !defined(__AVX__)
    __asm__("paddd %1, %0" : "+x"(sum) : "x"(products));
#else
    sum = _mm_add_epi32(sum, products);
#endif
}
#endif
