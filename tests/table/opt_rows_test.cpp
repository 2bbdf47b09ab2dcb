#include "table/opt_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// Random rows as plain arrays: plain[i][j + 1] = V_i(j) for j = -1 .. n - 1, 0 up to j = i,
// then rising by 0 or 1 a column, more often by 1 in some rows than in others.
std::vector<std::vector<uint32_t>> Random_Rows(std::mt19937& generator, int32_t n) {
    std::vector<std::vector<uint32_t>> plain(n, std::vector<uint32_t>(n + 1, 0));
    for (int32_t i = 0; i < n; ++i) {
        std::bernoulli_distribution rise(std::uniform_real_distribution<double>(0, 1)(generator));
        for (int32_t j = i + 1; j < n; ++j)
            plain[i][j + 1] = plain[i][j] + (rise(generator) ? 1 : 0);
    }
    return plain;
}

// Stores the plain rows as the fill does: every word of every row, and the checkpoint of every
// block a row keeps.
void Store(Opt_Rows& rows, const std::vector<std::vector<uint32_t>>& plain, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        const int32_t firstWord = i / Opt_Rows::blockColumns * Opt_Rows::wordsPerBlock;
        for (int32_t w = firstWord; w * Opt_Rows::wordColumns < n; ++w) {
            uint64_t bits = 0;
            for (int32_t b = 0; b < Opt_Rows::wordColumns; ++b) {
                const int32_t j = w * Opt_Rows::wordColumns + b;
                if (j < n && j >= 0 && plain[i][j + 1] != plain[i][j]) bits |= uint64_t{1} << b;
            }
            rows.Set_Word(i, w, bits);
            if (w % Opt_Rows::wordsPerBlock == 0) {
                rows.Set_Checkpoint(i, w / Opt_Rows::wordsPerBlock,
                                    plain[i][static_cast<std::size_t>(w) * Opt_Rows::wordColumns]);
            }
        }
    }
}

TEST(Opt_Rows, EveryValueAndEveryDecodedStretchMatchesThePlainRows) {
    std::mt19937 generator(1222);
    for (const int32_t n : {1, 2, 63, 64, 65, 255, 256, 257, 520, 777}) {
        SCOPED_TRACE(n);
        const auto plain = Random_Rows(generator, n);
        Opt_Rows rows;
        rows.Reset(n);
        ASSERT_TRUE(rows.Allocate());
        Store(rows, plain, n);
        for (int32_t i = 0; i < n; ++i) {
            for (int32_t j = -1; j < n; ++j) {
                ASSERT_EQ(rows.Value(i, j), plain[i][j + 1]) << i << "," << j;
            }
        }
        // Stretches starting at every column near a word or a block edge, of lengths that end
        // inside a byte, at a byte, inside a word and past it.
        std::vector<int32_t> starts = {-9, -1, 0, 1};
        for (int32_t edge = 64; edge < n; edge += 64) {
            for (int32_t d = -3; d <= 3; ++d) starts.push_back(edge + d);
        }
        std::vector<uint16_t> narrow(300);
        std::vector<uint32_t> wide(300);
        for (int32_t i = 0; i < n; i += 1 + n / 40) {
            for (const int32_t from : starts) {
                for (const int32_t count : {1, 7, 8, 9, 64, 65, 130}) {
                    const int32_t length = std::min(count, n - std::max(from, 0));
                    if (from >= n || length <= 0) continue;
                    rows.Decode(i, from, length, narrow.data());
                    rows.Decode(i, from, length, wide.data());
                    for (int32_t k = 0; k < length; ++k) {
                        const uint32_t expected = from + k < -1 ? 0 : plain[i][from + k + 1];
                        ASSERT_EQ(narrow[k], expected) << i << " from " << from << " +" << k;
                        ASSERT_EQ(wide[k], expected) << i << " from " << from << " +" << k;
                    }
                }
            }
        }
    }
}

// Rows big enough to be kept in huge pages hold and give back every value as small ones do,
// also once reset and allocated again: each row rising at every other column.
TEST(Opt_Rows, RowsInHugePagesKeepTheirValues) {
    const int32_t n = 16500;
    ASSERT_GE(Opt_Rows::Bytes(n), std::size_t{16} << 20);
    const auto expected = [](int32_t i, int32_t j) {
        return static_cast<uint32_t>(j < i ? 0 : (j - i + 1) / 2);
    };
    Opt_Rows rows;
    for (int32_t round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        rows.Reset(n);
        ASSERT_TRUE(rows.Allocate());
        for (int32_t i = 0; i < n; ++i) {
            const int32_t firstWord = i / Opt_Rows::blockColumns * Opt_Rows::wordsPerBlock;
            for (int32_t w = firstWord; w * Opt_Rows::wordColumns < n; ++w) {
                uint64_t bits = 0;
                for (int32_t b = 0; b < Opt_Rows::wordColumns; ++b) {
                    const int32_t c = w * Opt_Rows::wordColumns + b;
                    if (c > i && (c - i) % 2 == 1) bits |= uint64_t{1} << b;
                }
                rows.Set_Word(i, w, bits);
                if (w % Opt_Rows::wordsPerBlock == 0) {
                    rows.Set_Checkpoint(i, w / Opt_Rows::wordsPerBlock,
                                        expected(i, w * Opt_Rows::wordColumns - 1));
                }
            }
        }
        for (int32_t i = 0; i < n; i += 97) {
            for (int32_t j = i - 1; j < n; j += 89) {
                ASSERT_EQ(rows.Value(i, j), expected(i, j)) << i << "," << j;
            }
            ASSERT_EQ(rows.Value(i, n - 1), expected(i, n - 1)) << i;
        }
    }
}

TEST(Opt_Rows, TakesAboutOneBitAndAnEighthPerCell) {
    for (const std::size_t n : {1000u, 30000u, 100000u}) {
        SCOPED_TRACE(n);
        const double cells = static_cast<double>(n) * static_cast<double>(n + 1) / 2;
        const double bitsPerCell = static_cast<double>(Opt_Rows::Bytes(n)) * 8 / cells;
        EXPECT_GT(bitsPerCell, 1.1);
        EXPECT_LT(bitsPerCell, n < 10000 ? 1.6 : 1.2);
    }
}

}  // namespace
