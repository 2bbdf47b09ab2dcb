#pragma once

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "model/pairing_model.h"
#include "table/block_step.h"
#include "table/fill_kernel.h"
#include "table/lane_masks.h"
#include "table/opt_fill.h"
#include "table/opt_rows.h"
#include "table/vector_of.h"

// The fill of a short stretch lo..hi at once, column by column, each column a vector over
// the rows, in unsigned 8-bit lanes up to shortByteLimit bases and signed 16-bit lanes past it.
//
// Column j holds V_i(j) = OPT(i, j) at lane i - lo for i <= j + 1 (V_{j+1}(j) = 0), so that
//     V_i(j) = max(V_i(j - 1), max over t <= j - span that pair with j of
//                                  V_i(t - 1) + 1 + V_{t+1}(j - 1))
// takes, for each such t, the whole column t - 1 plus one number. Rows i > t must gain
// nothing from t: in 16-bit lanes column t - 1 holds below = -16384 there, far under any
// value whatever is added; in 8-bit lanes, whose 0..255 are all values, the candidates of the
// vector that holds row t are masked to 0 past it. Only the lanes up to j + 1 are computed.
// The bits of each column (which rows rise from j - 1 to j) are then turned, 64 rows by 64
// columns, into the rows' words.
namespace short_fill {

constexpr int16_t below = -16384;

// Chunks of a column's lanes taken together, at most 64 bytes each: eight keep each split
// point's load of its right part and its loop over few vector steps, and still leave
// registers to spare under AVX2.
constexpr int32_t chunkGroup = 8;

// Room past the last column for a whole group of chunks, and past the last column's bits for
// a whole group of 64 rows.
constexpr std::size_t columnPadding = std::size_t{chunkGroup} * 32;
constexpr std::size_t bitsPadding = 64;

// Gives the lanes of L a column of a stretch of length bases takes, the row after it included.
template <typename L, int Bytes>
constexpr int32_t Column_Stride(int32_t length) {
    constexpr auto lanes = static_cast<int32_t>(Bytes / sizeof(L));
    return (length + 1 + lanes - 1) / lanes * lanes;
}

#if defined(__x86_64__)
// Sets in bits the lanes r < top where current and previous differ, bit r % 64 of word r / 64,
// sixty-four lanes at a time; needs AVX-512BW, and lanes readable up to top rounded up to 64.
__attribute__((target("avx512f,avx512bw"))) inline void Mark_Rises_Avx512(const uint8_t* current,
                                                                          const uint8_t* previous,
                                                                          int32_t top,
                                                                          uint64_t* bits) {
    for (int32_t r = 0; r < top; r += 64) {
        const uint64_t differ = _mm512_cmpneq_epi8_mask(_mm512_loadu_si512(current + r),
                                                        _mm512_loadu_si512(previous + r));
        const int32_t kept = std::min(64, top - r);
        bits[r / 64] |= kept == 64 ? differ : differ & ((uint64_t{1} << kept) - 1);
    }
}

// Sets in bits the lanes r < top where current and previous differ, bit r % 64 of word r / 64,
// thirty-two lanes at a time; needs AVX-512BW, and lanes readable up to top rounded up to 32.
__attribute__((target("avx512f,avx512bw"))) inline void Mark_Rises_Avx512(const int16_t* current,
                                                                          const int16_t* previous,
                                                                          int32_t top,
                                                                          uint64_t* bits) {
    for (int32_t r = 0; r < top; r += 32) {
        const auto differ = static_cast<uint32_t>(_mm512_cmpneq_epi16_mask(
            _mm512_loadu_si512(current + r), _mm512_loadu_si512(previous + r)));
        const int32_t kept = std::min(32, top - r);
        const uint64_t keptBits = kept == 32 ? differ : differ & ((1U << kept) - 1);
        bits[r / 64] |= keptBits << (r % 64);
    }
}
#endif

// Gives the 16-bit values the columns of a stretch of length bases take in lanes of any width,
// 8-bit lanes in the same bytes included.
constexpr std::size_t Column_Room(int32_t length) {
    return static_cast<std::size_t>(length + 1) * Column_Stride<int16_t, 64>(length) +
           columnPadding;
}

// Reserves room in bits for a stretch of length bases, so that the fill allocates nothing
// more.
inline void Reserve_Bits(int32_t length, std::vector<uint64_t>& bits) {
    bits.reserve(static_cast<std::size_t>(length + 1) * ((length + 63) / 64) + bitsPadding);
}

// Fills lo..hi into rows in lanes of L, uint8_t (needs hi - lo < shortByteLimit) or int16_t,
// in columns of Column_Room values; gives Bytes, the width of the vectors it computed in.
template <typename L, int Bytes>
inline __attribute__((always_inline)) int32_t Short_Fill_Body(Opt_Rows& rows,
                                                              const std::vector<int8_t>& codes,
                                                              const Pairing_Model& model,
                                                              int32_t lo, int32_t hi, L* columns,
                                                              std::vector<uint64_t>& bits) {
    using Lanes = typename Vector_Of<L, Bytes>::Type;
    constexpr bool masked = sizeof(L) == 1;
    constexpr auto lanes = static_cast<int32_t>(Bytes / sizeof(L));
    // What a column holds past its own rows: masked lanes are never read there.
    constexpr L past = masked ? L{0} : static_cast<L>(below);
    const int32_t length = hi - lo + 1;
    const int32_t span = model.Min_Pair_Span();
    const int32_t stride = Column_Stride<L, Bytes>(length);
    const int32_t groups = (length + 63) / 64;
    bits.assign(static_cast<std::size_t>(length + 1) * groups + bitsPadding, 0);
    const auto column = [&](int32_t c) { return columns + static_cast<std::size_t>(c) * stride; };
    // Column c is set in its lanes up to its last chunk as it is made. Only column 0 is set
    // before: a split point t = lo reads its first chunk. The lanes a column reads past
    // another's last chunk lie in a chunk the column sets whole itself, or are left out of its
    // bits.
    std::fill(columns, columns + stride, past);
    columns[0] = 0;
    // keep + lanes - 1 - r gives the vector whose lanes 0..r are all ones and the rest 0, for
    // the candidates of a split point at lane r of its vector.
    L keep[2 * lanes];
    std::fill(keep, keep + lanes, static_cast<L>(~L{0}));
    std::fill(keep + lanes, keep + 2 * lanes, L{0});

    // The positions of each letter that pairs, in order, and how many of them are far enough
    // from the column in hand to pair with it.
    uint16_t positions[pairingCodes][shortFillLimit] = {};
    int32_t positionCount[pairingCodes] = {};
    int32_t usable[pairingCodes] = {};
    for (int32_t t = lo; t <= hi; ++t) {
        const int32_t code = static_cast<uint8_t>(codes[t]);
        if (code < pairingCodes)
            positions[code][positionCount[code]++] = static_cast<uint16_t>(t - lo);
    }
    // How many positions of each letter lie before each chunk's first row, for every chunk a
    // group can reach, so that a split point's loop needs no test of its position.
    constexpr int32_t chunkLimit = (shortFillLimit + 1) / lanes + 2 * chunkGroup;
    uint16_t before[pairingCodes][chunkLimit];
    for (int32_t code = 0; code < pairingCodes; ++code) {
        int32_t counted = 0;
        for (int32_t q = 0; q < chunkLimit; ++q) {
            while (counted < positionCount[code] && positions[code][counted] < q * lanes) {
                ++counted;
            }
            before[code][q] = static_cast<uint16_t>(counted);
        }
    }

    for (int32_t c = 1; c <= length; ++c) {
        const int32_t j = lo + c - 1;
        const L* previous = column(c - 1);
        L* current = column(c);
        // One more position is far enough from j to pair with it: j - span.
        if (j - span >= lo) {
            const int32_t code = static_cast<uint8_t>(codes[j - span]);
            if (code < pairingCodes) ++usable[code];
        }
        int32_t partners[pairingCodes];
        int32_t partnerCount = 0;
        for (int32_t code = 0; code < pairingCodes; ++code) {
            if (codes[j] < pairingCodes && model.Codes_Pair(code, codes[j]) && usable[code] > 0) {
                partners[partnerCount++] = code;
            }
        }
        // Lane top holds row j + 1, the last one computed.
        const int32_t top = j + 1 - lo;
        const int32_t chunks = top / lanes + 1;
        // Chunks of rows side by side, so that each split point's scalar serves them all. A
        // split point inside the group reaches only the rows up to its own, so it takes only
        // the chunks up to its own; a chunk past the column's lanes is never stored.
        for (int32_t q0 = 0; q0 < chunks; q0 += chunkGroup) {
            Lanes most[chunkGroup];
            for (int32_t z = 0; z < chunkGroup; ++z) {
                std::memcpy(&most[z], previous + static_cast<std::ptrdiff_t>(q0 + z) * lanes,
                            Bytes);
            }
            for (int32_t k = 0; k < partnerCount; ++k) {
                const int32_t code = partners[k];
                const uint16_t* list = positions[code];
                const int32_t limit = usable[code];
                int32_t y = std::min<int32_t>(limit, before[code][q0]);
                const auto take = [&]<int32_t taken>() {
                    const int32_t end = taken < chunkGroup
                                            ? std::min<int32_t>(limit, before[code][q0 + taken])
                                            : limit;
                    for (; y < end; ++y) {
                        const int32_t t = list[y];
                        const auto right = static_cast<L>(previous[t + 1] + 1);
                        const L* left = column(t) + static_cast<std::ptrdiff_t>(q0) * lanes;
#pragma GCC unroll 8
                        for (int32_t z = 0; z < taken; ++z) {
                            Lanes part;
                            std::memcpy(&part, left + static_cast<std::ptrdiff_t>(z) * lanes,
                                        Bytes);
                            Lanes candidate = part + right;
                            if constexpr (masked) {
                                // t lies in the last vector taken, or past the group's.
                                if (z == taken - 1) {
                                    const int32_t r =
                                        taken < chunkGroup
                                            ? t - (q0 + z) * lanes
                                            : std::min(t - (q0 + z) * lanes, lanes - 1);
                                    Lanes kept;
                                    std::memcpy(&kept, keep + lanes - 1 - r, Bytes);
                                    candidate &= kept;
                                }
                            }
                            most[z] = most[z] > candidate ? most[z] : candidate;
                        }
                    }
                };
                [&]<int32_t... taken>(std::integer_sequence<int32_t, taken...>) {
                    (take.template operator()<taken + 1>(), ...);
                }
                (std::make_integer_sequence<int32_t, chunkGroup>{});
            }
            for (int32_t z = 0; z < chunkGroup && q0 + z < chunks; ++z) {
                std::memcpy(current + static_cast<std::ptrdiff_t>(q0 + z) * lanes, &most[z], Bytes);
            }
        }
        std::fill(current + top + 1, current + static_cast<std::ptrdiff_t>(chunks) * lanes, past);
        current[top] = 0;

        // Rows lo..j rise or not from j - 1 to j; the lanes past them never count.
        uint64_t* columnBits = &bits[static_cast<std::size_t>(c) * groups];
#if defined(__x86_64__)
        if constexpr (Bytes == 64) {
            Mark_Rises_Avx512(current, previous, top, columnBits);
            continue;
        }
#endif
        for (int32_t r = 0; r < top; r += 16) {
            const uint32_t differ = lane_masks::Differing_Lanes(current + r, previous + r);
            const int32_t kept = std::min(16, top - r);
            const uint64_t keptBits = differ & ((1U << kept) - 1);
            columnBits[r / 64] |= keptBits << (r % 64);
        }
    }

    // Row words, 64 rows by 64 columns at a time; each row keeps its words from its own block
    // on, and before that has no bit set.
    uint64_t columnWords[64];
    uint64_t rowWords[64];
    for (int32_t g = 0; g < groups; ++g) {
        const int32_t rowFirst = lo + 64 * g;
        const int32_t rowLast = std::min(hi, rowFirst + 63);
        for (int32_t w = rowFirst / 64; w <= hi / 64; ++w) {
            for (int32_t k = 0; k < 64; ++k) {
                const int32_t c = w * 64 + k - lo + 1;
                columnWords[k] =
                    c >= 1 && c <= length ? bits[static_cast<std::size_t>(c) * groups + g] : 0;
            }
            block_step::Transpose_Bits(columnWords, rowWords);
            for (int32_t i = rowFirst; i <= rowLast; ++i) {
                if (w >= i / Opt_Rows::blockColumns * Opt_Rows::wordsPerBlock) {
                    rows.Set_Word(i, w, rowWords[i - rowFirst]);
                }
            }
        }
    }
    for (int32_t i = lo; i <= hi; ++i) {
        for (int32_t block = i / Opt_Rows::blockColumns + 1; block * Opt_Rows::blockColumns <= hi;
             ++block) {
            const int32_t c = block * Opt_Rows::blockColumns - lo;
            rows.Set_Checkpoint(i, block, static_cast<uint32_t>(column(c)[i - lo]));
        }
    }
    return Bytes;
}

}  // namespace short_fill
