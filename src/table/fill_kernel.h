#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/pairing_model.h"
#include "table/block_step.h"
#include "table/opt_fill.h"
#include "table/opt_rows.h"

// What the fill's scheduler and its kernels share: the fill in hand, a thread's buffers for
// one batch of columns, and the kernels built for each instruction set.

// Columns filled together: whole words of every row, so that each batch owns the words it
// writes, and within one checkpoint block. The per-block set-up of a tile's bulk (its rows'
// bits by column, their running sums) serves every column of the batch, so a wider batch
// spends less of it per step; the row-wise work of the batch's own split points grows with the
// width.
inline constexpr int32_t batchWidth = 2 * Opt_Rows::wordColumns;
inline constexpr int32_t batchWords = batchWidth / Opt_Rows::wordColumns;
static_assert(batchWidth % Opt_Rows::wordColumns == 0 && Opt_Rows::blockColumns % batchWidth == 0 &&
                  batchWidth <= 256,
              "a batch is whole words within one block, and its columns are numbered in bytes");

// Rows whose bits of one column make one word: a tile's rows fall in groups of it, each row's
// own split points lie in its group, and the block step takes one or two of them at once.
inline constexpr int32_t groupRows = block_step::laneRows;

// Rows a batch takes at a time, two groups: the block step takes the split points above the
// tile for both groups at once, so that each broadcast serves 128 rows, and the upper group's
// split points for the lower group once the upper group is done.
inline constexpr int32_t tileRows = 2 * groupRows;

// Columns a row settles at a time at most, read ahead of the vector steps.
inline constexpr int32_t aheadColumns = 8;

// Letter codes that pair at all; the rest never pair.
inline constexpr int32_t pairingCodes = Pairing_Model::otherLetter;

// What every tile of one fill shares: rows lo..hi of the table, filled up to column hi.
struct Fill_Job {
    Opt_Rows& rows;
    const Pairing_Model& model;
    int32_t lo;
    int32_t hi;
    int32_t span;
    // The letter code of every base.
    std::vector<int8_t> codes;
    // For the block of split points 256b .. 256b + 255: their offsets from 256b ordered by
    // letter code, then by offset, at blockOrder[256b ..]; code c's start among them at
    // blockStarts[b * (letterCount + 1) + c], and the block's length after the last code.
    std::vector<uint8_t> blockOrder;
    std::vector<uint16_t> blockStarts;
    // For each split point t, its place among its block's offsets in blockOrder, where the
    // block step keeps its A and B.
    std::vector<uint8_t> blockSlot;
};

// Gives the job of filling rows lo..hi of rows for bases under model.
Fill_Job Make_Fill_Job(Opt_Rows& rows, const std::string& bases, const Pairing_Model& model,
                       int32_t lo, int32_t hi);

// A thread's buffers, in lanes of V (uint16_t or uint32_t), for the batch of columns j0 ..
// j0 + batchWidth - 1 in hand; allocated before the threads start, so that the fill allocates
// nothing.
template <typename V>
struct Batch_Scratch {
    // Sets up the buffers for every batch of a fill of rows lo..hi with pairs at least span
    // apart.
    Batch_Scratch(int32_t lo, int32_t hi, int32_t span);

    // Gives the bytes the buffers of a fill of rows lo..hi with pairs at least span apart
    // take, with room for the allocator's own.
    static std::size_t Bytes(int32_t lo, int32_t hi, int32_t span);

    int32_t j0 = 0;
    // The last column of the batch, and the block of split points whose columnBase holds.
    int32_t jLast = 0;
    int32_t baseBlock = 0;
    // The columns k of the batch that pair with code c, increasing: pairColumns[c * batchWidth
    // ..].
    std::vector<uint8_t> pairColumns;
    int32_t pairColumnCount[pairingCodes] = {};
    // All ones at [code * batchWidth + k] when column k pairs with a split point of that code.
    std::vector<V> pairMask;
    // 1 + V_rb(j0 + k - 1) at [b * batchWidth + k] for the block b of split points and its rb.
    std::vector<V> columnBase;
    // B of the block step for split point t and the z-th column its letter pairs, k =
    // pairColumns[code * batchWidth + z], at [(t0 + blockSlot[t] - rebasedFrom) * bStride + z]
    // for t <= j0 - span in the block from t0, in the order the block step takes them; only
    // those columns, so that the batch reads a quarter of what all its columns would take.
    // bStride is a whole number of the block step's column groups.
    int32_t bStride = block_step::columnGroup;
    int32_t rebasedFrom = 0;
    std::vector<uint8_t> rebased;
    // The tile's best of the split points above each row's group, at [k * tileRows + lane].
    std::vector<V> candidates;
    // col_j(t) = 1 + V_{t+1}(j - 1) where t pairs with j, else 0: for the group's own t at
    // [(t % groupRows) * batchWidth + k], for t > j0 - span, masked where t is too close to j, at
    // [(t - (j0 - span + 1)) * batchWidth + k].
    std::vector<V> tileColumns;
    std::vector<V> diagonalColumns;
    // The block step's A, at the place of each split point in blockOrder, and the bits it
    // counts.
    std::vector<uint8_t> runs;
    std::vector<uint64_t> masks;
    // Values of the row in hand: before the batch, and V_i(j0 - 1 + m) for m = 0 .. batchWidth.
    std::vector<V> before;
    std::vector<V> values;
};

// Sets s up for the batch of columns j0 .. j0 + 63 of job, whose rows from lo to top it fills.
template <typename V>
void Start_Batch(const Fill_Job& job, Batch_Scratch<V>& s, int32_t j0, int32_t top);

// A kernel's tile: rows rLo..rHi of the batch in s, from the top down; needs rows rHi + 1 ..
// of the batch filled, and every column before the batch in rows rLo..rHi. Gives the bytes of
// the vectors its code was built to compute in, so that a test sees which code ran.
template <typename V>
using Tile_Function = int32_t (*)(const Fill_Job& job, Batch_Scratch<V>& s, int32_t rLo,
                                  int32_t rHi);

// A kernel's fill of a short stretch lo..hi at once, in bits it sizes itself and columns of
// short_fill::Column_Room 16-bit values that it sets as it needs them (8-bit lanes in their
// bytes); needs hi - lo < shortFillLimit, and hi - lo < shortByteLimit in 8-bit lanes.
// Gives the bytes of the vectors its code was built to compute in.
using Short_Function = int32_t (*)(Opt_Rows& rows, const std::vector<int8_t>& codes,
                                   const Pairing_Model& model, int32_t lo, int32_t hi,
                                   int16_t* columns, std::vector<uint64_t>& bits);

// Gives the tile, and the short fill in lanes of laneBits bits (8 or 16), of the kernel for one
// instruction set; needs one that runs here.
template <typename V>
Tile_Function<V> Tile_Function_Of(Fill_Kernel kernel);
Short_Function Short_Function_Of(Fill_Kernel kernel, int32_t laneBits);
