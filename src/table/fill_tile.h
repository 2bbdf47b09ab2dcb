#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "table/block_step.h"
#include "table/fill_kernel.h"
#include "table/vector_of.h"

// One tile of the fill: rows rLo..rHi of the batch of columns j0 .. jLast (at most batchWidth),
// the
// rows from the top down, all rows of the tile inside one aligned group of 64 rows.
//
// With V_i(j) = OPT(i, j) and, for one column j,
//     col_j(t) = V_{t+1}(j - 1) + 1 when t can pair with j (t <= j - span), else 0,
// the recurrence reads
//     OPT(i, j) = max(OPT(i, j - 1), max over t in i..j-span of V_i(t - 1) + col_j(t)).
// A 0 in col_j is harmless: V_i(t - 1) <= OPT(i, j - 1) already. The t of a row fall in four
// parts:
//   the bulk, rHi < t <= j0 - span: needs only rows above the tile and columns before the
//     batch, so the block step takes it for all rows of the tile at once, in bytes, and only
//     at the t whose letter pairs with the column's;
//   the tile's own, i <= t <= min(rHi, j0 - span): needs the tile's rows above i, taken row by
//     row over all the batch's columns in lanes of V;
//   the diagonal, j0 - span < t <= j0: t too close to some columns, which col_j masks;
//   the batch's own, j0 < t <= j - span: needs the row's own new columns, taken as they are
//     settled, a few columns at a time.
// Each finished row i gives col_j(i - 1) and the block step's B for i - 1.
namespace fill_tile {

// Gives the vectors of Bytes bytes of V the row-wise parts compute in.
template <typename V, int Bytes>
struct Row_Lanes {
    using Type = typename Vector_Of<V, Bytes>::Type;
    static constexpr int32_t lanes = Bytes / static_cast<int32_t>(sizeof(V));
    static constexpr int32_t parts = batchWidth / lanes;
};

// best[k] = max(best[k], values[x] + columns[x * batchWidth + k]) for x < count and every
// column k from firstColumn's vector on, the maxima kept in registers; the columns before are
// left out, as their entries of columns are 0.
template <typename V, int Bytes>
inline __attribute__((always_inline)) void Max_Plus_Row(V* best, const V* values, const V* columns,
                                                        int32_t count, int32_t firstColumn = 0) {
    using R = Row_Lanes<V, Bytes>;
    const int32_t firstPart = firstColumn / R::lanes;
    typename R::Type most[R::parts];
    for (int32_t p = 0; p < R::parts; ++p) std::memcpy(&most[p], best + p * R::lanes, Bytes);
    for (int32_t x = 0; x < count; ++x) {
        const V value = values[x];
        for (int32_t p = 0; p < R::parts; ++p) {
            if (p < firstPart) continue;
            typename R::Type part;
            std::memcpy(&part, columns + static_cast<std::ptrdiff_t>(x) * batchWidth + p * R::lanes,
                        Bytes);
            const typename R::Type candidate = value + part;
            most[p] = most[p] > candidate ? most[p] : candidate;
        }
    }
    for (int32_t p = 0; p < R::parts; ++p) std::memcpy(best + p * R::lanes, &most[p], Bytes);
}

// Writes into s what split point t gives the batch, from values[m] = V_{t+1}(j0 - 1 + m) for
// m < batchWidth: col_j(t) for the tile's own or the diagonal part, and B for the bulk.
template <typename V>
inline __attribute__((always_inline)) void Make_Columns(const Fill_Job& job, Batch_Scratch<V>& s,
                                                        int32_t t, const V* values) {
    const int32_t bulkLast = s.j0 - job.span;
    const V* mask = &s.pairMask[static_cast<std::size_t>(job.codes[t]) * batchWidth];
    if (t <= bulkLast) {
        V* column = &s.tileColumns[static_cast<std::size_t>(t % groupRows) * batchWidth];
        for (int32_t m = 0; m < batchWidth; ++m)
            column[m] = static_cast<V>((values[m] + 1) & mask[m]);
        const int32_t block = t / block_step::blockLength;
        V* base = &s.columnBase[static_cast<std::size_t>(block) * batchWidth];
        if (block < s.baseBlock) {
            // Row rb of the block, finished in this batch before any t of the block.
            const int32_t rb = std::min((block + 1) * block_step::blockLength, job.hi + 1);
            V value = 1;
            if (rb <= job.hi) value = static_cast<V>(value + job.rows.Value(rb, s.j0 - 1));
            for (int32_t w = 0; w < batchWords; ++w) {
                uint64_t bits =
                    rb <= job.hi ? job.rows.Word(rb, s.j0 / Opt_Rows::wordColumns + w) : 0;
                for (int32_t m = w * Opt_Rows::wordColumns; m < (w + 1) * Opt_Rows::wordColumns;
                     ++m, bits >>= 1) {
                    base[m] = value;
                    value = static_cast<V>(value + (bits & 1));
                }
            }
            s.baseBlock = block;
        }
        // Only the columns t can pair, in the order the block step takes them.
        const int32_t code = static_cast<uint8_t>(job.codes[t]);
        if (code < pairingCodes) {
            const int32_t row = block * block_step::blockLength +
                                job.blockSlot[static_cast<std::size_t>(t)] - s.rebasedFrom;
            uint8_t* rebased = &s.rebased[static_cast<std::size_t>(row) * s.bStride];
            const uint8_t* columns = &s.pairColumns[static_cast<std::size_t>(code) * batchWidth];
            for (int32_t z = 0; z < s.pairColumnCount[code]; ++z) {
                const int32_t m = columns[z];
                rebased[z] = static_cast<uint8_t>(values[m] + 1 - base[m]);
            }
        }
    } else if (t <= s.jLast - job.span) {
        V* column = &s.diagonalColumns[static_cast<std::size_t>(t - bulkLast - 1) * batchWidth];
        const int32_t firstPartner = std::clamp(t + job.span - s.j0, 0, batchWidth);
        std::fill_n(column, firstPartner, V{0});
        for (int32_t m = firstPartner; m < batchWidth; ++m) {
            column[m] = static_cast<V>((values[m] + 1) & mask[m]);
        }
    }
}

// Writes into masks[x * stride], for ts <= ts + x <= te, the bits of column ts + x of 64 rows,
// bit r for row r, from rowWords[r], the row's words from word firstWord on, or nullptr for a
// row that keeps no bits there.
inline __attribute__((always_inline)) void Column_Masks(const uint64_t* const* rowWords,
                                                        int32_t firstWord, int32_t ts, int32_t te,
                                                        uint64_t* masks, int32_t stride) {
    alignas(64) uint64_t words[groupRows];
    alignas(64) uint64_t columnWords[groupRows];
    constexpr int32_t wordColumns = Opt_Rows::wordColumns;
    for (int32_t w = ts / wordColumns; w <= te / wordColumns; ++w) {
        for (int32_t r = 0; r < groupRows; ++r) {
            if (rowWords[r] == nullptr) {
                words[r] = 0;
                continue;
            }
            // 64 rows far apart are more streams than the processor follows on its own.
            __builtin_prefetch(rowWords[r] + (w - firstWord) + 8);
            words[r] = rowWords[r][w - firstWord];
        }
        block_step::Transpose_Bits(words, columnWords);
        const int32_t from = std::max(ts, w * wordColumns);
        const int32_t to = std::min(te, w * wordColumns + wordColumns - 1);
        for (int32_t c = from; c <= to; ++c) {
            masks[static_cast<std::ptrdiff_t>(c - ts) * stride] = columnWords[c - w * wordColumns];
        }
    }
}

// The bulk of Rows rows from first on (one or two groups, those outside rLo..rHi left out):
// split points tFrom .. tTo, above the rows and before the batch, against them block by
// block, into s.candidates from lane first - tileBase on.
template <typename V, int Bytes, int Rows>
inline __attribute__((always_inline)) void Fill_Bulk(const Fill_Job& job, Batch_Scratch<V>& s,
                                                     int32_t first, int32_t tileBase, int32_t rLo,
                                                     int32_t rHi, int32_t tFrom, int32_t tTo) {
    constexpr int32_t groups = Rows / groupRows;
    alignas(64) V rowBase[Rows];
    alignas(64) uint16_t totals[Rows];
    const uint64_t* rowWords[Rows];
    const int32_t firstWord = tFrom / Opt_Rows::wordColumns;
    for (int32_t r = 0; r < Rows; ++r) {
        const int32_t i = first + r;
        const bool inTile = i >= rLo && i <= rHi;
        rowBase[r] = inTile ? static_cast<V>(job.rows.Value(i, tFrom - 1)) : V{0};
        rowWords[r] = inTile ? job.rows.Words_From(i, firstWord) : nullptr;
    }
    V* const best = s.candidates.data() + (first - tileBase);
    for (int32_t ts = tFrom; ts <= tTo;) {
        const int32_t block = ts / block_step::blockLength;
        const int32_t t0 = block * block_step::blockLength;
        const int32_t te = std::min(tTo, t0 + block_step::blockLength - 1);
        const int32_t count = te - ts + 1;
        for (int32_t g = 0; g < groups; ++g) {
            Column_Masks(rowWords + g * groupRows, firstWord, ts, te, s.masks.data() + g, groups);
        }
        block_step::Running_Sums<Bytes, Rows>(s.masks.data(), count,
                                              &job.blockSlot[static_cast<std::size_t>(ts)],
                                              s.runs.data(), totals);
        const uint8_t* order = &job.blockOrder[static_cast<std::size_t>(t0)];
        const uint16_t* starts =
            &job.blockStarts[static_cast<std::size_t>(block) * (Pairing_Model::letterCount + 1)];
        for (int32_t code = 0; code < pairingCodes; ++code) {
            if (s.pairColumnCount[code] == 0) continue;
            int32_t from = starts[code];
            int32_t to = starts[code + 1];
            while (from < to && order[from] < ts - t0) ++from;
            while (to > from && order[to - 1] > te - t0) --to;
            if (from == to) continue;
            // A code's split points take places from to to - 1, in the order of t.
            const block_step::Block_Operands<V> operands{
                &s.runs[static_cast<std::size_t>(from) * Rows],
                to - from,
                &s.rebased[static_cast<std::size_t>(t0 + from - s.rebasedFrom) * s.bStride],
                s.bStride,
                &s.pairColumns[static_cast<std::size_t>(code) * batchWidth],
                s.pairColumnCount[code],
                rowBase,
                &s.columnBase[static_cast<std::size_t>(block) * batchWidth]};
            block_step::Max_Plus_Block<V, Bytes, Rows>(operands, best, tileRows);
        }
        for (int32_t r = 0; r < Rows; ++r) rowBase[r] = static_cast<V>(rowBase[r] + totals[r]);
        ts = te + 1;
    }
}

// Row i of the tile from tileBase on, whose group's own split points end at ownTop: the
// bulk's best from s.candidates, the other three parts, the row's words of bits (and
// checkpoint) into the table, and what split point i - 1 gives the batch.
template <typename V, int Bytes>
inline __attribute__((always_inline)) void Fill_Row(const Fill_Job& job, Batch_Scratch<V>& s,
                                                    int32_t tileBase, int32_t i, int32_t ownTop) {
    const int32_t j0 = s.j0;
    const int32_t lanes = s.jLast - j0 + 1;
    const int32_t bulkLast = j0 - job.span;
    const int32_t tLast = s.jLast - job.span;
    // Room past the batch for reading a whole few columns ahead.
    alignas(64) V best[batchWidth + aheadColumns];
    std::fill_n(best + batchWidth, aheadColumns, V{0});
    const V* candidates = &s.candidates[static_cast<std::size_t>(i - tileBase)];
    for (int32_t m = 0; m < batchWidth; ++m)
        best[m] = candidates[static_cast<std::ptrdiff_t>(m) * tileRows];

    const int32_t ownLast = std::min(ownTop, bulkLast);
    if (ownLast >= i) {
        const int32_t count = ownLast - i + 1;
        job.rows.Decode(i, i - 1, count, s.before.data());
        Max_Plus_Row<V, Bytes>(best, s.before.data(),
                               &s.tileColumns[static_cast<std::size_t>(i % groupRows) * batchWidth],
                               count);
    }
    const int32_t diagonalFrom = std::max(i, bulkLast + 1);
    const int32_t diagonalTo = std::min(j0, tLast);
    if (diagonalTo >= diagonalFrom) {
        const int32_t count = diagonalTo - diagonalFrom + 1;
        job.rows.Decode(i, diagonalFrom - 1, count, s.before.data());
        Max_Plus_Row<V, Bytes>(
            best, s.before.data(),
            &s.diagonalColumns[static_cast<std::size_t>(diagonalFrom - bulkLast - 1) * batchWidth],
            count);
    }

    V* const values = s.values.data();
    V value = static_cast<V>(job.rows.Value(i, j0 - 1));
    values[0] = value;
    // A few columns at a time, no more than span of them, so that no split point of the batch
    // can pair a column of the same few and each column takes best as it is; then every split
    // point whose left part they settled goes into best. Settling waits only for the next few
    // columns: they are read ahead, before the vector steps store the same split points into
    // best, and take those split points in registers, so that no column is read back from a
    // store just made; the vector steps take the columns after them.
    using Ahead = typename Vector_Of<V, aheadColumns* static_cast<int>(sizeof(V))>::Type;
    const int32_t stepColumns = std::min(job.span, aheadColumns);
    const V* const diagonal = s.diagonalColumns.data();
    Ahead ahead;
    std::memcpy(&ahead, best, sizeof ahead);
    for (int32_t first = 0; first < lanes; first += stepColumns) {
        const int32_t count = std::min(stepColumns, lanes - first);
        V settled[aheadColumns];
#pragma GCC unroll 8
        for (int32_t m = 0; m < aheadColumns; ++m) {
            if (m < count) {
                value = std::max(value, static_cast<V>(ahead[m]));
                values[first + m + 1] = value;
            }
            settled[m] = value;
        }
        const int32_t next = first + stepColumns;
        if (next >= lanes) break;
        std::memcpy(&ahead, best + next, sizeof ahead);
        const int32_t tFrom = std::max(i, j0 + first + 1);
        const int32_t tTo = std::min(j0 + first + count, tLast);
        if (tTo < tFrom) continue;
        const V* const from =
            diagonal + static_cast<std::ptrdiff_t>(tFrom - bulkLast - 1) * batchWidth;
        if (tFrom == j0 + first + 1) {
            // Split point t = tFrom + x, whose left part V_i(t - 1) is settled[x].
#pragma GCC unroll 8
            for (int32_t x = 0; x < aheadColumns; ++x) {
                if (x <= tTo - tFrom) {
                    Ahead column;
                    std::memcpy(&column, from + static_cast<std::ptrdiff_t>(x) * batchWidth + next,
                                sizeof column);
                    const Ahead candidate = column + settled[x];
                    ahead = ahead > candidate ? ahead : candidate;
                }
            }
            if (next + stepColumns < lanes) {
                Max_Plus_Row<V, Bytes>(best, &values[tFrom - j0], from, tTo - tFrom + 1,
                                       next + stepColumns);
            }
        } else {
            // A row inside the batch's columns starts its split points within the few: rare
            // enough to take them all through best.
            Max_Plus_Row<V, Bytes>(best, &values[tFrom - j0], from, tTo - tFrom + 1, next);
            std::memcpy(&ahead, best + next, sizeof ahead);
        }
    }
    std::fill(values + lanes + 1, values + batchWidth + 1, value);
    // Only the words the batch reaches: past the stretch's last column the rows stay as they
    // are.
    for (int32_t w = 0; w * Opt_Rows::wordColumns < lanes; ++w) {
        uint64_t bits = 0;
        const V* word = values + static_cast<std::ptrdiff_t>(w) * Opt_Rows::wordColumns;
        for (int32_t m = 0; m < Opt_Rows::wordColumns; ++m) {
            bits |= static_cast<uint64_t>(word[m + 1] != word[m]) << m;
        }
        job.rows.Set_Word(i, j0 / Opt_Rows::wordColumns + w, bits);
    }
    if (j0 % Opt_Rows::blockColumns == 0) {
        job.rows.Set_Checkpoint(i, j0 / Opt_Rows::blockColumns, values[0]);
    }
    if (i - 1 >= job.lo) Make_Columns(job, s, i - 1, values);
}

// The tile rLo..rHi of the batch in s, inside one aligned run of tileRows rows; gives Bytes,
// the width of the vectors it computed in.
//
// With both groups in the tile, the split points above it go to both at once; the upper
// group's rows follow, and then its split points, as the bulk of the lower group, before the
// lower group's rows. So every row's own split points lie in its own group.
template <typename V, int Bytes>
inline __attribute__((always_inline)) int32_t Fill_Tile_Body(const Fill_Job& job,
                                                             Batch_Scratch<V>& s, int32_t rLo,
                                                             int32_t rHi) {
    const int32_t tileBase = rHi / tileRows * tileRows;
    const int32_t upperFirst = tileBase + groupRows;
    const int32_t bulkLast = s.j0 - job.span;
    std::fill(s.candidates.begin(), s.candidates.end(), V{0});
    if (rLo >= upperFirst || rHi < upperFirst) {
        const int32_t group = rHi / groupRows * groupRows;
        if (rHi + 1 <= bulkLast) {
            Fill_Bulk<V, Bytes, groupRows>(job, s, group, tileBase, rLo, rHi, rHi + 1, bulkLast);
        }
        for (int32_t i = rHi; i >= rLo; --i) Fill_Row<V, Bytes>(job, s, tileBase, i, rHi);
        return Bytes;
    }
    if (rHi + 1 <= bulkLast) {
        Fill_Bulk<V, Bytes, tileRows>(job, s, tileBase, tileBase, rLo, rHi, rHi + 1, bulkLast);
    }
    for (int32_t i = rHi; i >= upperFirst; --i) Fill_Row<V, Bytes>(job, s, tileBase, i, rHi);
    if (upperFirst <= bulkLast) {
        Fill_Bulk<V, Bytes, groupRows>(job, s, tileBase, tileBase, rLo, upperFirst - 1, upperFirst,
                                       std::min(rHi, bulkLast));
    }
    for (int32_t i = upperFirst - 1; i >= rLo; --i) {
        Fill_Row<V, Bytes>(job, s, tileBase, i, upperFirst - 1);
    }
    return Bytes;
}

}  // namespace fill_tile
