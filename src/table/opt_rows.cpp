/*
 * Sizes and allocates the row storage, in which later rows keep fewer blocks; Block_Count totals
 * the same blocks that Allocate lays out row by row, so Bytes can price the rows before they
 * exist.
 */
#include "table/opt_rows.h"

#include <algorithm>
#include <new>
#include <stdexcept>

void Opt_Rows::Reset(int32_t length) {
    n = length;
    // Rounds up to whole blocks: n = 256 gives 4 words, n = 257 gives 8.
    wordsPerRow = n <= 0 ? 0 : ((n - 1) / blockColumns + 1) * wordsPerBlock;
    rowBlock = {};
    checkpoints = {};
    words = {};
}

std::size_t Opt_Rows::Block_Count(std::size_t length) {
    if (length == 0) return 0;
    const std::size_t blocks = (length - 1) / blockColumns + 1;
    // Rows 256c .. 256c + 255 keep blocks c .. blocks - 1.
    std::size_t count = 0;
    for (std::size_t c = 0; c < blocks; ++c) {
        const std::size_t rows = std::min<std::size_t>(blockColumns, length - c * blockColumns);
        // For length 300 this adds 256 * 2, then 44 * 1, giving 556.
        count += rows * (blocks - c);
    }
    return count;
}

std::size_t Opt_Rows::Bytes(std::size_t length) {
    return Block_Count(length) * (sizeof(uint32_t) + wordsPerBlock * sizeof(uint64_t)) +
           (length + 1) * sizeof(std::size_t);
}

bool Opt_Rows::Allocate() {
    // Rows already allocated keep their values here; they are not zeroed again.
    if (Is_Allocated() || n <= 0) return true;
    const int32_t blocks = wordsPerRow / wordsPerBlock;
    try {
        rowBlock.resize(static_cast<std::size_t>(n) + 1);
        std::size_t next = 0;
        for (int32_t i = 0; i < n; ++i) {
            rowBlock[i] = next;
            next += static_cast<std::size_t>(blocks - (i >> 8));
        }
        rowBlock[n] = next;
        checkpoints.assign(next, 0);
        words.assign(next * wordsPerBlock, 0);
    } catch (const std::bad_alloc&) {
        // Is_Allocated looks only at checkpoints, which may be filled when words fails, so all
        // three are emptied; n stays for another try.
        Reset(n);
        return false;
    } catch (const std::length_error&) {
        Reset(n);
        return false;
    }
    return true;
}
