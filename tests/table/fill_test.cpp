#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "reference.h"
#include "sanitizers.h"
#include "table/opt_fill.h"
#include "table/subproblem_table.h"
#include "test_support.h"

namespace {

struct Fill_Case {
    std::string name;
    std::string sequence;
    bool guPairs;
    int32_t minHairpin;
    int32_t lo;
    int32_t hi;
};

// Gives the last j of row a's records after a fill of lo..hi, or -1: row lo reaches hi; row
// a > lo is the inside of pairs (a - 1, j), so it reaches one less than the last partner j of
// a - 1 whose inside holds a pair.
int32_t Reached_To(const Fill_Case& c, int32_t a) {
    const int32_t span = c.minHairpin + 1;
    if (a + span > c.hi) return -1;
    if (a == c.lo) return c.hi;
    for (int32_t j = c.hi; j >= a + span + 1; --j) {
        if (Reference_Can_Pair(c.sequence[a - 1], c.sequence[j], c.guPairs)) return j - 1;
    }
    return -1;
}

std::vector<Fill_Case> Fill_Cases() {
    std::mt19937 generator(20261222);
    std::string repeats;
    for (int k = 0; k < 70; ++k) repeats += "GGGGAAAACCCCUUUU";
    std::string ssu = Read_File(EXAMPLES_DIR "/ssu_rrna_E_coli.txt");
    ssu.erase(std::remove(ssu.begin(), ssu.end(), '\n'), ssu.end());
    const auto whole = [](std::string name, std::string sequence, bool gu, int32_t minHairpin) {
        const auto n = static_cast<int32_t>(sequence.size());
        return Fill_Case{std::move(name), std::move(sequence), gu, minHairpin, 0, n - 1};
    };
    std::vector<Fill_Case> cases = {
        whole("random 700", Random_Sequence(generator, 700), false, 4),
        // One past a checkpoint block, a batch and a tile of rows.
        whole("random 321 with G-U", Random_Sequence(generator, 321), true, 4),
        whole("random 1100, G-U, no hairpin", Random_Sequence(generator, 1100), true, 0),
        whole("random 900, G-U, hairpin 3", Random_Sequence(generator, 900), true, 3),
        whole("random 1025, hairpin 10", Random_Sequence(generator, 1025), false, 10),
        whole("random 600, hairpin 70", Random_Sequence(generator, 600), false, 70),
        whole("repeats, G-U, hairpin 1", repeats.substr(0, 1003), true, 1),
        whole("16S rRNA", ssu, false, 4),
        {"inner stretch of random 1300", Random_Sequence(generator, 1300), false, 4, 37, 1250},
        {"inner stretch, G-U", Random_Sequence(generator, 900), true, 2, 256, 899},
    };
    return cases;
}

TEST(Fill_From, AnyNumberOfThreadsKeepsExactlyTheRecordsOfTheRecurrence) {
    for (const Fill_Case& c : Fill_Cases()) {
        SCOPED_TRACE(c.name);
        const Reference_Fold reference(c.sequence, {c.guPairs, c.minHairpin});
        const Pairing_Model model(c.guPairs, c.minHairpin);
        const int32_t span = model.Min_Pair_Span();
        std::size_t records = 0;
        for (int32_t a = c.lo; a <= c.hi; ++a) {
            records += static_cast<std::size_t>(std::max(0, Reached_To(c, a) - (a + span) + 1));
        }
        Subproblem_Table oneThread;
        oneThread.Reset(c.sequence, model);
        oneThread.Fill_From(c.lo, c.hi, {}, 1);
        for (const int32_t threads : {1, 2, 3, 16}) {
            SCOPED_TRACE(threads);
            Subproblem_Table table;
            table.Reset(c.sequence, model);
            table.Fill_From(c.lo, c.hi, {}, threads);
            ASSERT_EQ(table.Record_Count(), records);
            const auto n = static_cast<int32_t>(c.sequence.size());
            for (int32_t i = 0; i < n; ++i) {
                const int32_t reached = i >= c.lo ? Reached_To(c, i) : -1;
                for (int32_t j = i + span; j < n; ++j) {
                    const bool isReached = j <= reached;
                    ASSERT_EQ(table.Contains(i, j), isReached) << i << "," << j;
                    if (isReached) {
                        ASSERT_EQ(table.Max_Pairs_Matched(i, j), reference.Opt(i, j))
                            << i << "," << j;
                    }
                }
            }
            // Equal values make equal partner lists; a sample shows they are read alike.
            for (int32_t i = c.lo; i <= c.hi; i += 29) {
                for (int32_t j = i + span; j <= c.hi; j += 31) {
                    const auto record = table.Find(i, j);
                    const auto expected = oneThread.Find(i, j);
                    ASSERT_EQ(record.has_value(), expected.has_value()) << i << "," << j;
                    if (record) {
                        EXPECT_EQ(record->optimalTs, expected->optimalTs) << i << "," << j;
                    }
                }
            }
        }
    }
}

// Gives rows lo..hi of c filled on threads threads with choice, and what the fill reports.
std::pair<Opt_Rows, Fill_Report> Filled_Rows(const Fill_Case& c, int32_t threads,
                                             const Fill_Choice& choice) {
    const Pairing_Model model(c.guPairs, c.minHairpin);
    std::pair<Opt_Rows, Fill_Report> filled;
    filled.first.Reset(static_cast<int32_t>(c.sequence.size()));
    EXPECT_TRUE(filled.first.Allocate());
    filled.second = Fill_Opt_Rows(filled.first, c.sequence, model, c.lo, c.hi, {}, threads, choice);
    return filled;
}

// Gives the runs of letters one after the other, each letter as many times as it says.
std::string Runs_Of(std::initializer_list<std::pair<char, int32_t>> runs) {
    std::string sequence;
    for (const auto& [letter, count] : runs)
        sequence.append(static_cast<std::size_t>(count), letter);
    return sequence;
}

// Cases whose lengths and stretches end on and just past the edges of the fill: tiles and
// batches, blocks of split points, checkpoints every 256 columns.
std::vector<Fill_Case> Edge_Cases() {
    std::mt19937 generator(20261224);
    std::vector<Fill_Case> cases;
    for (const int32_t n : {63, 64, 65, 127, 128, 129, 255, 256, 257, 383, 385, 513}) {
        cases.push_back(
            {"random " + std::to_string(n), Random_Sequence(generator, n), false, 4, 0, n - 1});
    }
    cases.push_back(
        {"random 520, G-U, stretch 64..447", Random_Sequence(generator, 520), true, 4, 64, 447});
    cases.push_back(
        {"random 700, stretch 127..640", Random_Sequence(generator, 700), false, 2, 127, 640});
    cases.push_back({"random 600, no hairpin, stretch 129..511", Random_Sequence(generator, 600),
                     true, 0, 129, 511});
    // lo + span one short of a batch's end: the first column that can pair is that batch's
    // last, so the fill must start at the batch that holds it.
    cases.push_back({"G, 62 A, C, 600 A, hairpin 62",
                     Runs_Of({{'G', 1}, {'A', 62}, {'C', 1}, {'A', 600}}), false, 62, 0, 663});
    cases.push_back(
        {"random 700, stretch 122..650", Random_Sequence(generator, 700), false, 4, 122, 650});
    cases.push_back(
        {"random 600, G-U, stretch 60..599", Random_Sequence(generator, 600), true, 2, 60, 599});
    // The low rows gain a pair at every column of two whole blocks of 256 split points (their
    // left parts reach 255, their counts 256), and the pairs of the last columns lie past them.
    cases.push_back({"512 A, 512 U, 100 C, 100 G",
                     Runs_Of({{'A', 512}, {'U', 512}, {'C', 100}, {'G', 100}}), false, 4, 0, 1223});
    // The longest stretch filled at once in 8-bit lanes, whose OPT is 255 and whose pairs'
    // candidates reach 255, and one base more, whose OPT of 256 takes 16-bit lanes.
    cases.push_back(
        {"255 A, 256 U, no hairpin", Runs_Of({{'A', 255}, {'U', 256}}), false, 0, 0, 510});
    cases.push_back(
        {"256 A, 256 U, no hairpin", Runs_Of({{'A', 256}, {'U', 256}}), false, 0, 0, 511});
    // Split points late in a block whose left parts gained at every column before them, and
    // whose right parts still pair: the sum of both passes 127 where the pairs are made.
    cases.push_back(
        {"256 A, 256 U, 100 A", Runs_Of({{'A', 256}, {'U', 256}, {'A', 100}}), false, 4, 0, 611});
    return cases;
}

// Gives the bytes of the vectors the code of kernel computes in.
int32_t Vector_Bytes(Fill_Kernel kernel) {
    switch (kernel) {
        case Fill_Kernel::Avx512:
            return 64;
        case Fill_Kernel::Avx2:
            return 32;
        default:
            return 16;
    }
}

// Every kernel that runs here, in batches of 16- and 32-bit lanes on one and several threads
// and on a short stretch at once, runs its own code and gives the rows of the recurrence, and
// the same words and checkpoints, bit for bit, as the fill on one thread that nothing is
// forced on.
TEST(Fill_Opt_Rows, EveryKernelAndLaneWidthGivesTheRowsOfTheRecurrence) {
    std::vector<Fill_Case> cases = Fill_Cases();
    const std::vector<Fill_Case> edges = Edge_Cases();
    cases.insert(cases.end(), edges.begin(), edges.end());
    for (const Fill_Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reference_Fold reference(c.sequence, {c.guPairs, c.minHairpin});
        const auto n = static_cast<int32_t>(c.sequence.size());
        const auto plain = Filled_Rows(c, 1, {});
        const auto words =
            static_cast<int32_t>((n + Opt_Rows::wordColumns - 1) / Opt_Rows::wordColumns);
        for (int32_t i = c.lo; i <= c.hi; ++i) {
            for (int32_t j = i - 1; j <= c.hi; ++j) {
                ASSERT_EQ(plain.first.Value(i, j), static_cast<uint32_t>(reference.Opt(i, j)))
                    << i << "," << j;
            }
        }
        for (const Fill_Kernel kernel :
             {Fill_Kernel::Avx512, Fill_Kernel::Avx2, Fill_Kernel::Portable}) {
            if (!Fill_Kernel_Runs_Here(kernel)) continue;
            SCOPED_TRACE(static_cast<int>(kernel));
            // The batches in 16- and 32-bit lanes, and the short stretch's fill at once in 8-
            // and 16-bit lanes.
            std::vector<Fill_Choice> choices = {{narrowFillLimit, 0, kernel}, {0, 0, kernel}};
            if (c.hi - c.lo < shortFillLimit) {
                choices.push_back({narrowFillLimit, shortFillLimit, kernel});
                choices.push_back({narrowFillLimit, shortFillLimit, kernel, 0});
            }
            for (const Fill_Choice& choice : choices) {
                const bool isShort = choice.shortLimit > 0;
                const bool inBytes = isShort && c.hi - c.lo < choice.byteLimit;
                SCOPED_TRACE(isShort ? "short, byte limit " + std::to_string(choice.byteLimit)
                                     : std::to_string(choice.narrowLimit));
                for (const int32_t threads : {1, 3}) {
                    SCOPED_TRACE(threads);
                    const auto forced = Filled_Rows(c, threads, choice);
                    EXPECT_EQ(forced.second.kernel, kernel);
                    EXPECT_EQ(forced.second.vectorBytes, Vector_Bytes(kernel));
                    EXPECT_EQ(forced.second.shortPath, isShort);
                    EXPECT_EQ(forced.second.laneBits,
                              inBytes ? 8 : (choice.narrowLimit == 0 ? 32 : 16));
                    for (int32_t i = 0; i < n; ++i) {
                        for (int32_t w = 0; w < words; ++w) {
                            ASSERT_EQ(forced.first.Word(i, w), plain.first.Word(i, w))
                                << i << "," << w;
                        }
                        for (int32_t c256 = i / Opt_Rows::blockColumns; c256 * 256 < n; ++c256) {
                            ASSERT_EQ(forced.first.Value(i, c256 * 256 - 1),
                                      plain.first.Value(i, c256 * 256 - 1))
                                << i << "," << c256;
                        }
                    }
                }
            }
        }
    }
}

// The fill takes 32-bit lanes just past the longest sequence it is told to take in 16 bits,
// and says so.
TEST(Fill_Opt_Rows, ReportsSixteenBitLanesUpToTheNarrowLimitAndThirtyTwoPastIt) {
    std::mt19937 generator(31);
    const Fill_Case c{"random 300", Random_Sequence(generator, 300), false, 4, 0, 299};
    const Reference_Fold reference(c.sequence);
    for (const auto& [narrowLimit, laneBits] :
         std::vector<std::pair<int32_t, int32_t>>{{300, 16}, {299, 32}}) {
        SCOPED_TRACE(narrowLimit);
        const auto filled = Filled_Rows(c, 1, {narrowLimit, 0, Fill_Kernel::Automatic});
        EXPECT_EQ(filled.second.laneBits, laneBits);
        EXPECT_EQ(filled.first.Value(0, 299), static_cast<uint32_t>(reference.Opt(0, 299)));
    }
    // Unless told otherwise, a stretch this short is filled at once, in 8-bit lanes.
    EXPECT_EQ(Filled_Rows(c, 1, {}).second.laneBits, 8);
}

// The plain x86-64 kernel, in batches and at once, on stretches where every row of a tile
// gains a pair at every column: words and column masks with all 64 bits set, whose counts
// fill a byte lane.
TEST(Fill_Opt_Rows, PortableKernelCountsWordsWithEverySixtyFourBitsSet) {
    for (const int32_t half : {300, 250}) {
        SCOPED_TRACE(half);
        const int32_t n = 2 * half;
        const std::string sequence = std::string(half, 'A') + std::string(half, 'U');
        const Fill_Case c{"A then U", sequence, false, 0, 0, n - 1};
        const Reference_Fold reference(sequence, {false, 0});
        const auto filled =
            Filled_Rows(c, 2, {narrowFillLimit, shortFillLimit, Fill_Kernel::Portable});
        EXPECT_EQ(filled.second.kernel, Fill_Kernel::Portable);
        EXPECT_EQ(filled.second.shortPath, n <= shortFillLimit);
        bool fullWord = false;
        for (int32_t i = 0; i < n; ++i) {
            for (int32_t w = 0; w < n / Opt_Rows::wordColumns; ++w) {
                fullWord = fullWord || filled.first.Word(i, w) == ~uint64_t{0};
            }
            for (int32_t j = i - 1; j < n; ++j) {
                ASSERT_EQ(filled.first.Value(i, j), static_cast<uint32_t>(reference.Opt(i, j)))
                    << i << "," << j;
            }
        }
        EXPECT_TRUE(fullWord);
    }
}

TEST(Fill_From, ProgressComesFromTheCallingThreadAndEndsAtOne) {
    std::mt19937 generator(5);
    const std::string sequence = Random_Sequence(generator, 1500);
    for (const int32_t threads : {1, 4}) {
        SCOPED_TRACE(threads);
        Subproblem_Table table;
        table.Reset(sequence);
        const std::thread::id caller = std::this_thread::get_id();
        std::vector<double> fractions;
        bool otherThread = false;
        table.Fill_From(
            0, 1499,
            [&](double done) {
                otherThread = otherThread || std::this_thread::get_id() != caller;
                fractions.push_back(done);
            },
            threads);
        EXPECT_FALSE(otherThread);
        ASSERT_FALSE(fractions.empty());
        EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
        EXPECT_GE(fractions.front(), 0.0);
        EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    }
}

// Gives the bytes the allocator has handed out and not taken back, in its arenas and mapped
// on their own.
std::size_t Bytes_In_Use() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// What each thread of a fill allocates in batches stays within what the memory estimate
// reckons for it, in 16-bit lanes and, past the longest sequence they take, in 32-bit ones.
TEST(Fill_Scratch_Bytes, CoversWhatTheBatchesAllocateInEitherLaneWidth) {
    if (Under_Sanitizer()) GTEST_SKIP() << "the sanitizers' allocator keeps no such count";
    const Pairing_Model model;
    for (const auto& [n, laneBits] : std::vector<std::pair<std::size_t, int32_t>>{
             {300, 16}, {1000, 16}, {static_cast<std::size_t>(narrowFillLimit) + 1, 32}}) {
        SCOPED_TRACE(n);
        const std::size_t before = Bytes_In_Use();
        std::size_t held = 0;
        Allocate_Fill_Scratch(n, laneBits, [&] { held = Bytes_In_Use() - before; });
        EXPECT_GT(held, n * 64);
        EXPECT_GE(Fill_Scratch_Bytes(n, model), held);
    }
}

}  // namespace
