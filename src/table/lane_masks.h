#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include <cstdint>

// Masks of sixteen lanes (16-bit ones or bytes) at once, bit r for lane r: with the processor's
// 16-byte vector instructions where it has them (SSE2, WebAssembly's SIMD), a lane at a time
// elsewhere. The lane-at-a-time forms are built on every target, so that the native tests check the
// vector forms against them.
namespace lane_masks {

// Gives the bits of lanes 0..15 of a and b that differ, a lane at a time.
inline uint32_t Differing_Lanes_One_By_One(const int16_t* a, const int16_t* b) {
    uint32_t differ = 0;
    for (int32_t r = 0; r < 16; ++r) differ |= static_cast<uint32_t>(a[r] != b[r]) << r;
    return differ;
}

// Gives the bits of lanes 0..15 of a and b that differ.
inline uint32_t Differing_Lanes(const int16_t* a, const int16_t* b) {
#if defined(__SSE2__)
    const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 8));
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 8));
    const __m128i same = _mm_packs_epi16(_mm_cmpeq_epi16(a0, b0), _mm_cmpeq_epi16(a1, b1));
    return ~static_cast<uint32_t>(_mm_movemask_epi8(same)) & 0xFFFFU;
#elif defined(__wasm_simd128__)
    const v128_t same0 = wasm_i16x8_eq(wasm_v128_load(a), wasm_v128_load(b));
    const v128_t same1 = wasm_i16x8_eq(wasm_v128_load(a + 8), wasm_v128_load(b + 8));
    const v128_t same = wasm_i8x16_narrow_i16x8(same0, same1);
    return ~static_cast<uint32_t>(wasm_i8x16_bitmask(same)) & 0xFFFFU;
#else
    return Differing_Lanes_One_By_One(a, b);
#endif
}

// Gives the bits of bytes 0..15 of a and b that differ, a byte at a time.
inline uint32_t Differing_Lanes_One_By_One(const uint8_t* a, const uint8_t* b) {
    uint32_t differ = 0;
    for (int32_t r = 0; r < 16; ++r) differ |= static_cast<uint32_t>(a[r] != b[r]) << r;
    return differ;
}

// Gives the bits of bytes 0..15 of a and b that differ.
inline uint32_t Differing_Lanes(const uint8_t* a, const uint8_t* b) {
#if defined(__SSE2__)
    const __m128i same = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
    return ~static_cast<uint32_t>(_mm_movemask_epi8(same)) & 0xFFFFU;
#elif defined(__wasm_simd128__)
    const v128_t same = wasm_i8x16_eq(wasm_v128_load(a), wasm_v128_load(b));
    return ~static_cast<uint32_t>(wasm_i8x16_bitmask(same)) & 0xFFFFU;
#else
    return Differing_Lanes_One_By_One(a, b);
#endif
}

// Gives the bits of the bytes of sixteen[0..15] that equal first or second, a byte at a time.
inline uint32_t Matching_Bytes_One_By_One(const char* sixteen, char first, char second) {
    uint32_t matching = 0;
    for (int32_t r = 0; r < 16; ++r) {
        matching |= static_cast<uint32_t>(sixteen[r] == first || sixteen[r] == second) << r;
    }
    return matching;
}

// Gives the bits of the bytes of sixteen[0..15] that equal first or second.
inline uint32_t Matching_Bytes(const char* sixteen, char first, char second) {
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sixteen));
    return static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(first)),
                                       _mm_cmpeq_epi8(bytes, _mm_set1_epi8(second)))));
#elif defined(__wasm_simd128__)
    const v128_t bytes = wasm_v128_load(sixteen);
    return static_cast<uint32_t>(
        wasm_i8x16_bitmask(wasm_v128_or(wasm_i8x16_eq(bytes, wasm_i8x16_splat(first)),
                                        wasm_i8x16_eq(bytes, wasm_i8x16_splat(second)))));
#else
    return Matching_Bytes_One_By_One(sixteen, first, second);
#endif
}

}  // namespace lane_masks
