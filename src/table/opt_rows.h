#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "table/vector_of.h"

// The OPT values of every row of an n-base sequence, one bit per cell and a checkpoint value
// every 256 cells, read back in constant time.
//
// Row i holds V_i(j) = OPT(i, j) for j >= i - 1 and 0 for j below. One more base adds at most
// one pair, so V_i(j) - V_i(j - 1) is 0 or 1, and that difference is all a cell keeps.
//
// Layout: columns fall in fixed blocks of 256, block c being columns 256c .. 256c + 255, each
// split into four 64-bit words. Row i keeps the blocks i / 256 .. (n - 1) / 256, one after the
// other, and the rows follow each other in order. A kept block has a checkpoint V_i(256c - 1)
// and four words in which bit b of word q is V_i(256c + 64q + b) - V_i(256c + 64q + b - 1). So
//     V_i(j) = checkpoint of j's block + the block's bits up to and including column j.
// Blocks and words start at fixed columns, not at the row's start, so that a fill writing
// columns 64w .. 64w + 63 of a row owns one word alone.
namespace opt_rows_detail {

// Allocates what a vector of T holds: a large block in whole huge pages where the system gives
// them on request, since a fill reads 128 rows far apart at once and small pages leave most of
// those reads to miss the processor's cache of addresses; anything else as std::allocator does.
template <typename T>
struct Huge_Page_Allocator {
    using value_type = T;
    Huge_Page_Allocator() = default;
    template <typename U>
    explicit Huge_Page_Allocator(const Huge_Page_Allocator<U>& /*other*/) {}
    // Gives room for count values; throws std::bad_alloc when it cannot be had.
    T* allocate(std::size_t count);
    // Gives back what allocate(count) gave.
    void deallocate(T* at, std::size_t count);
    template <typename U>
    bool operator==(const Huge_Page_Allocator<U>& /*other*/) const {
        return true;
    }
};

// The least block taken in huge pages, and their size.
inline constexpr std::size_t hugeFrom = std::size_t{16} << 20;
inline constexpr std::size_t hugePage = std::size_t{2} << 20;

template <typename T>
T* Huge_Page_Allocator<T>::allocate(std::size_t count) {
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
    const std::size_t bytes = count * sizeof(T);
    if (bytes < hugeFrom) return std::allocator<T>().allocate(count);
    const std::size_t rounded = (bytes + hugePage - 1) / hugePage * hugePage;
    void* at = std::aligned_alloc(hugePage, rounded);
    if (at == nullptr) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
    // A request only: where it is refused the pages are small, and nothing else changes.
    madvise(at, rounded, MADV_HUGEPAGE);
#endif
    return static_cast<T*>(at);
}

template <typename T>
void Huge_Page_Allocator<T>::deallocate(T* at, std::size_t count) {
    if (count * sizeof(T) < hugeFrom) {
        std::allocator<T>().deallocate(at, count);
    } else {
        std::free(at);
    }
}

#if defined(__x86_64__) && !defined(__POPCNT__)
// True when the processor counts bits in one instruction; set before any table is read.
inline const bool hasPopcount = (__builtin_cpu_init(), __builtin_cpu_supports("popcnt"));
#endif

// Gives the number of bits set in bits: the processor's instruction where it has one, so that
// readers of a table built for plain x86-64 do not pay a library call per lookup.
inline int Count_Bits(uint64_t bits) {
#if defined(__x86_64__) && !defined(__POPCNT__)
    if (hasPopcount) {
        uint64_t count;
        __asm__("popcntq %1, %0" : "=r"(count) : "rm"(bits) : "cc");
        return static_cast<int>(count);
    }
#endif
    return __builtin_popcountll(bits);
}

}  // namespace opt_rows_detail

class Opt_Rows {
  public:
    static constexpr int32_t blockColumns = 256;
    static constexpr int32_t wordColumns = 64;
    static constexpr int32_t wordsPerBlock = blockColumns / wordColumns;

    // Sets the rows up for an n-base sequence and frees the storage; allocates nothing.
    void Reset(int32_t n);

    // Allocates the storage, every value 0; gives false when it cannot be had.
    bool Allocate();

    // Gives true when the storage is allocated.
    bool Is_Allocated() const { return !checkpoints.empty(); }

    // Gives V_i(j); needs allocated rows, 0 <= i < n and j < n.
    uint32_t Value(int32_t i, int32_t j) const {
        const int32_t block = j >> 8;
        const int32_t firstBlock = i >> 8;
        if (block < firstBlock) return 0;
        const std::size_t kept = rowBlock[i] + static_cast<std::size_t>(block - firstBlock);
        const uint64_t* blockWords = words.data() + kept * wordsPerBlock;
        const int32_t word = (j >> 6) & (wordsPerBlock - 1);
        uint32_t value = checkpoints[kept];
        for (int32_t q = 0; q < word; ++q) value += opt_rows_detail::Count_Bits(blockWords[q]);
        return value + opt_rows_detail::Count_Bits(blockWords[word] & (~0ULL >> (63 - (j & 63))));
    }

    // Gives the bits of columns 64w .. 64w + 63 of row i, 0 outside what the row keeps.
    uint64_t Word(int32_t i, int32_t w) const {
        const int32_t first = (i >> 8) * wordsPerBlock;
        if (w < first || w >= wordsPerRow) return 0;
        return words[rowBlock[i] * wordsPerBlock + static_cast<std::size_t>(w - first)];
    }

    // Gives the words of row i from word w on, word w + q at [q]; needs a word w the row
    // keeps.
    const uint64_t* Words_From(int32_t i, int32_t w) const {
        return words.data() + rowBlock[i] * wordsPerBlock +
               static_cast<std::size_t>(w - (i >> 8) * wordsPerBlock);
    }

    // Gives the bits of columns c .. c + 63 of row i, bit b for column c + b; c may be
    // negative.
    uint64_t Bits_From(int32_t i, int32_t c) const {
        const int32_t w = c >> 6;
        const int32_t shift = c & 63;
        const uint64_t low = Word(i, w) >> shift;
        return shift == 0 ? low : low | (Word(i, w + 1) << (64 - shift));
    }

    // Writes V_i(jFrom) .. V_i(jFrom + count - 1) to out; jFrom may be negative.
    template <typename V>
    void Decode(int32_t i, int32_t jFrom, int32_t count, V* out) const;

    // The same, given value = V_i(jFrom - 1); gives V_i(jFrom + count - 1).
    template <typename V>
    V Decode_After(int32_t i, int32_t jFrom, int32_t count, V value, V* out) const;

    // Stores the bits of columns 64w .. 64w + 63 of row i; needs a word the row keeps.
    void Set_Word(int32_t i, int32_t w, uint64_t bits) {
        words[rowBlock[i] * wordsPerBlock +
              static_cast<std::size_t>(w - (i >> 8) * wordsPerBlock)] = bits;
    }

    // Stores V_i(256c - 1), the checkpoint of block c of row i; needs a block the row keeps.
    void Set_Checkpoint(int32_t i, int32_t c, uint32_t value) {
        checkpoints[rowBlock[i] + static_cast<std::size_t>(c - (i >> 8))] = value;
    }

    // Gives the bytes the rows of an n-base sequence take.
    static std::size_t Bytes(std::size_t n);

    // Gives the number of blocks the rows of an n-base sequence keep.
    static std::size_t Block_Count(std::size_t n);

  private:
    int32_t n = 0;
    int32_t wordsPerRow = 0;
    std::vector<std::size_t> rowBlock;
    std::vector<uint32_t> checkpoints;
    std::vector<uint64_t, opt_rows_detail::Huge_Page_Allocator<uint64_t>> words;
};

namespace opt_rows_detail {

// For each byte of bits, the sums of its bits 0..0, 0..1, ..., 0..7, in the type decoded.
template <typename V>
struct Prefix_Sums {
    alignas(32) V sums[256][8];
    constexpr Prefix_Sums() : sums{} {
        for (int byte = 0; byte < 256; ++byte) {
            int sum = 0;
            for (int bit = 0; bit < 8; ++bit) {
                sum += (byte >> bit) & 1;
                sums[byte][bit] = static_cast<V>(sum);
            }
        }
    }
};
template <typename V>
inline constexpr Prefix_Sums<V> prefixSums{};

}  // namespace opt_rows_detail

template <typename V>
inline __attribute__((always_inline)) V Opt_Rows::Decode_After(int32_t i, int32_t jFrom,
                                                               int32_t count, V value,
                                                               V* out) const {
    const int32_t first = (i >> 8) * wordsPerBlock;
    const auto base = static_cast<std::ptrdiff_t>(rowBlock[i] * wordsPerBlock) - first;
    const auto word = [&](int32_t w) -> uint64_t {
        return w < first || w >= wordsPerRow ? 0 : words[static_cast<std::size_t>(base + w)];
    };
    int32_t k = 0;
    while (k < count) {
        const int32_t c = jFrom + k;
        const int32_t shift = c & 63;
        uint64_t bits = word(c >> 6) >> shift;
        if (shift != 0) bits |= word((c >> 6) + 1) << (64 - shift);
        for (int32_t byte = 0; byte < 8 && k < count; ++byte, bits >>= 8) {
            const V* sums = opt_rows_detail::prefixSums<V>.sums[bits & 0xFF];
            if (count - k >= 8) {
                // Eight values side by side, added in one vector step.
                using Eight = typename Vector_Of<V, 8 * sizeof(V)>::Type;
                Eight eight;
                std::memcpy(&eight, sums, sizeof eight);
                eight += value;
                std::memcpy(out + k, &eight, sizeof eight);
                k += 8;
            } else {
                for (int32_t b = 0; k < count; ++b, ++k) out[k] = static_cast<V>(value + sums[b]);
            }
            value = static_cast<V>(value + sums[7]);
        }
    }
    return count > 0 ? out[count - 1] : value;
}

template <typename V>
inline __attribute__((always_inline)) void Opt_Rows::Decode(int32_t i, int32_t jFrom, int32_t count,
                                                            V* out) const {
    Decode_After(i, jFrom, count, static_cast<V>(jFrom - 1 < 0 ? 0 : Value(i, jFrom - 1)), out);
}
