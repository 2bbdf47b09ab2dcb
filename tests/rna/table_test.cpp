/*
 * Checks which intervals the fill records, with what values and partners, and how it reports,
 * reserves and reloads. The traced recursion serves as the model: its printed lines are parsed
 * back into records and compared with the table of the fast fill and with a direct formula for the
 * reached intervals. Longer sequences are compared with a reference fold on one and three threads.
 * The remaining tests cover the progress display, memory limits and records inserted by hand.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "reference.h"
#include "rna/analysis_cost.h"
#include "rna/rna.h"
#include "test_support.h"

namespace {

using Interval = std::pair<int32_t, int32_t>;

// Holds a record without its interval, which is the key of the maps used here. The comparison and
// stream operators below let the test framework compare whole maps and print the differences.
struct Expected_Record {
    int32_t maxPairsMatched;
    std::vector<int32_t> optimalTs;
};

// Gives every record of the table, found by asking for every interval of the sequence.
std::map<Interval, Expected_Record> All_Records(const RNA& rna) {
    std::map<Interval, Expected_Record> records;
    const auto n = static_cast<int32_t>(rna.Sequence().size());
    // The ranges go one step past both ends and include inverted intervals such as (0, -1), so a
    // record given for an impossible interval would appear in the map and break the comparison.
    for (int32_t i = -1; i <= n; ++i) {
        for (int32_t j = i - 1; j <= n; ++j) {
            if (const auto record = rna.Table().Find(i, j)) {
                EXPECT_EQ(record->i, i);
                EXPECT_EQ(record->j, j);
                records[{i, j}] = {record->maxPairsMatched, record->optimalTs};
            }
        }
    }
    return records;
}

// Gives the records that a traced fill reported, read back from its closing lines.
std::map<Interval, Expected_Record> Records_From_Trace(const std::string& trace) {
    const std::string complete = "Complete: Get_NUM_Of_OPT_RNA_2nd_Struct(";
    const std::string best = "\t Max number of pairs matched =";
    std::map<Interval, Expected_Record> records;
    std::istringstream lines(trace);
    std::string line;
    // Points into the map, whose elements stay in place when others are added. While it is null,
    // value and partner lines have no record to belong to and are ignored.
    Expected_Record* current = nullptr;
    while (std::getline(lines, line)) {
        int32_t first = 0;
        int32_t second = 0;
        char comma = 0;
        if (line.rfind(complete, 0) == 0) {
            std::istringstream(line.substr(complete.size())) >> first >> comma >> second;
            // If an interval with partners completed twice, they would be appended to the same
            // list again and the comparison with the table would fail.
            current = &records[{first, second}];
        } else if (current != nullptr && line.rfind(best, 0) == 0) {
            current->maxPairsMatched = std::stoi(line.substr(best.size()));
        } else if (current != nullptr && line.rfind(" (", 0) == 0) {
            // From " (0, 5)" this reads the 0, the left partner; the right end is already known
            // from the interval.
            std::istringstream(line.substr(2)) >> first;
            current->optimalTs.push_back(first);
        }
    }
    return records;
}

bool operator==(const Expected_Record& a, const Expected_Record& b) {
    return a.maxPairsMatched == b.maxPairsMatched && a.optimalTs == b.optimalTs;
}

std::ostream& operator<<(std::ostream& out, const Expected_Record& record) {
    out << record.maxPairsMatched << " [";
    for (const int32_t t : record.optimalTs) out << ' ' << t;
    return out << " ]";
}

// The cases show that the records follow from what the recursion asks for. In "GGAAAACC", (1, 6)
// is stored because pairing 0 with 7 asks for its inside, while nothing asks for (1, 7). "GAAAC"
// is one base too short for any record, and neither G with U nor lower-case letters pair.
TEST(Get_NUM_Of_OPT_RNA_2nd_Struct, KeepsOneRecordPerReachedIntervalWithItsOptimalPartners) {
    const struct {
        std::string sequence;
        int32_t opt;
        std::map<Interval, Expected_Record> records;
    } cases[] = {
        {"", 0, {}},
        {"GAAAC", 0, {}},
        {"GAAAAC", 1, {{{0, 5}, {1, {0}}}}},
        {"GAAAAU", 0, {{{0, 5}, {0, {}}}}},
        {"gaaaac", 0, {{{0, 5}, {0, {}}}}},
        {"AAAAAAAA", 0, {{{0, 5}, {0, {}}}, {{0, 6}, {0, {}}}, {{0, 7}, {0, {}}}}},
        // Pairing 6 with 1 only ties leaving 6 unpaired, so (0, 6) lists nobody.
        {"GAAAACU", 1, {{{0, 5}, {1, {0}}}, {{0, 6}, {1, {}}}}},
        {"GAAAACC", 1, {{{0, 5}, {1, {0}}}, {{0, 6}, {1, {}}}}},
        {"GGAAAAC", 1, {{{0, 5}, {0, {}}}, {{0, 6}, {1, {0, 1}}}}},
        {"GGAAAACC",
         2,
         {{{0, 5}, {0, {}}}, {{0, 6}, {1, {0, 1}}}, {{1, 6}, {1, {1}}}, {{0, 7}, {2, {0}}}}},
    };
    for (const bool verbose : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.sequence + (verbose ? " traced" : " fast"));
            RNA rna(verbose);
            Load_Sequence(rna, c.sequence);
            const auto n = static_cast<int32_t>(c.sequence.size());
            // Keeps the trace of the verbose run out of the test output.
            const Console_Capture quiet;
            EXPECT_EQ(rna.Get_NUM_Of_OPT_RNA_2nd_Struct(0, n - 1), c.opt);
            EXPECT_EQ(All_Records(rna), c.records);
            // The count is compared separately because the search above sees only intervals in or
            // next to the sequence.
            EXPECT_EQ(rna.Table().Record_Count(), c.records.size());
        }
    }
}

TEST(Get_NUM_Of_OPT_RNA_2nd_Struct, IntervalOutsideTheSequenceOrTooShortGivesZeroAndStoresNothing) {
    // These run past an end, are inverted, or are too short: (4, 8) and (5, 9) have j - i = 4, one
    // less than a pair needs.
    const Interval intervals[] = {{-1, 9}, {0, 10}, {0, -1}, {-3, -1}, {4, 8}, {5, 9}, {9, 3}};
    for (const bool filledFirst : {false, true}) {
        RNA rna(false);
        Load_Sequence(rna, "GGGAAAACCC");
        // With a filled table the same questions must neither find a record nor add one.
        if (filledFirst) rna.Get_NUM_Of_OPT_RNA_2nd_Struct(0, 9);
        const std::size_t records = rna.Table().Record_Count();
        for (const auto& [i, j] : intervals) {
            SCOPED_TRACE(std::to_string(i) + "," + std::to_string(j));
            EXPECT_EQ(rna.Get_NUM_Of_OPT_RNA_2nd_Struct(i, j), 0);
            EXPECT_EQ(rna.Table().Record_Count(), records);
        }
    }
}

// Every call prints its entry line, even for an interval too short to store. For "GAAAAC" the call
// (0, 5) first asks for (0, 4), leaving base 5 unpaired, then for (0, -1) and (1, 4), the two
// sides of pairing 0 with 5. The repeat of those two is the second pass, which collects the
// partners once the best value is known to beat the unpaired one.
TEST(Get_NUM_Of_OPT_RNA_2nd_Struct, TracesEveryCallInOrder) {
    const struct {
        std::string sequence;
        std::string trace;
    } cases[] = {
        {"", "\tGet_NUM_Of_OPT_RNA_2nd_Struct(0,-1)\n"},
        {"GAAA", "\tGet_NUM_Of_OPT_RNA_2nd_Struct(0,3)\n"},
        {"GAAAAC",
         "\tGet_NUM_Of_OPT_RNA_2nd_Struct(0,5)\n"
         "\tGet_NUM_Of_OPT_RNA_2nd_Struct(0,4)\n"
         "\tGet_NUM_Of_OPT_RNA_2nd_Struct(0,-1)\n"
         "\tGet_NUM_Of_OPT_RNA_2nd_Struct(1,4)\n"
         "\tGet_NUM_Of_OPT_RNA_2nd_Struct(0,-1)\n"
         "\tGet_NUM_Of_OPT_RNA_2nd_Struct(1,4)\n"
         "Complete: Get_NUM_Of_OPT_RNA_2nd_Struct(0,5)\n"
         "\t Max number of pairs matched =1\n"
         " (0, 5)\n"
         "\n"},
        // No strict improvement: no second pass and no partner lines.
        {"GAAAACU",
         "\tGet_NUM_Of_OPT_RNA_2nd_Struct(0,6)\n"
         "\tGet_NUM_Of_OPT_RNA_2nd_Struct(0,5)\n"
         "\tGet_NUM_Of_OPT_RNA_2nd_Struct(0,4)\n"
         "\tGet_NUM_Of_OPT_RNA_2nd_Struct(0,-1)\n"
         "\tGet_NUM_Of_OPT_RNA_2nd_Struct(1,4)\n"
         "\tGet_NUM_Of_OPT_RNA_2nd_Struct(0,-1)\n"
         "\tGet_NUM_Of_OPT_RNA_2nd_Struct(1,4)\n"
         "Complete: Get_NUM_Of_OPT_RNA_2nd_Struct(0,5)\n"
         "\t Max number of pairs matched =1\n"
         " (0, 5)\n"
         "\n"
         "\tGet_NUM_Of_OPT_RNA_2nd_Struct(0,0)\n"
         "\tGet_NUM_Of_OPT_RNA_2nd_Struct(2,5)\n"
         "Complete: Get_NUM_Of_OPT_RNA_2nd_Struct(0,6)\n"
         "\t Max number of pairs matched =1\n"
         "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sequence);
        RNA rna(true);
        Load_Sequence(rna, c.sequence);
        const auto n = static_cast<int32_t>(c.sequence.size());
        const Console_Capture console;
        rna.Get_NUM_Of_OPT_RNA_2nd_Struct(0, n - 1);
        EXPECT_EQ(console.Text(), c.trace);
    }
}

TEST(Get_NUM_Of_OPT_RNA_2nd_Struct, AskingAgainReadsTheRecordAndTracesOnlyTheEntry) {
    RNA rna(true);
    Load_Sequence(rna, "GGAAAACC");
    {
        const Console_Capture quiet;
        rna.Get_NUM_Of_OPT_RNA_2nd_Struct(0, 7);
    }
    const Console_Capture console;
    // The fill for (0, 7) already stored (1, 6), so this call prints its entry line and no
    // "Complete" line, and the count stays at 4.
    EXPECT_EQ(rna.Get_NUM_Of_OPT_RNA_2nd_Struct(1, 6), 1);
    EXPECT_EQ(console.Text(), "\tGet_NUM_Of_OPT_RNA_2nd_Struct(1,6)\n");
    EXPECT_EQ(rna.Table().Record_Count(), 4u);
}

// The fill's left ends i reach one run each, (i, i + 5) .. (i, J(i)): J(0) = n - 1, and for
// i >= 1, J(i) is one less than the last j >= i + 6 that pairs with the base at i - 1.
std::map<Interval, bool> Runs_Of_Reached_Intervals(const std::string& sequence) {
    std::map<Interval, bool> reached;
    const auto n = static_cast<int32_t>(sequence.size());
    for (int32_t i = 0; i + 5 < n; ++i) {
        // Row 0 is reached in full because dropping the right end leads from (0, n - 1) down to
        // (0, 5). For other rows i + 4 stands for an empty run, as the loop that marks intervals
        // starts at i + 5.
        int32_t last = i == 0 ? n - 1 : i + 4;
        for (int32_t j = i + 6; i > 0 && j < n; ++j) {
            // Pairing i - 1 with j asks for the inside (i, j - 1), and shrinking j from there
            // gives the rest of the run. In "GGAAAACC" base 0 pairs with 7, so row 1 ends at 6 and
            // holds just (1, 6); row 2 is empty. With the three intervals of row 0 that makes 4
            // records.
            if (Reference_Can_Pair(sequence[i - 1], sequence[j])) last = j - 1;
        }
        for (int32_t j = i + 5; j <= last; ++j) reached[{i, j}] = true;
    }
    return reached;
}

TEST(Get_NUM_Of_OPT_RNA_2nd_Struct, FastFillKeepsExactlyTheRecordsOfTheTracedRecursion) {
    // EXAMPLES_DIR must be defined as a string literal, since it is joined to the file name at
    // compile time.
    std::vector<std::string> sequences = {Read_File(EXAMPLES_DIR "/trna_CP001399_1388329.txt"),
                                          Read_File(EXAMPLES_DIR "/vault_BAAF04097857.txt")};
    std::mt19937 generator(20261222);
    // Length 6 is the shortest that has an interval to store.
    for (const std::size_t length : {6, 7, 11, 17, 23, 40, 64, 97, 130}) {
        sequences.push_back(Random_Sequence(generator, length));
    }
    sequences.push_back("GGGGGGGGGGGGGGGGGGGGAAAACCCCCCCCCCCCCCCCCCCC");
    sequences.push_back("AUAUAUAUAUAUAUAUAUAUAUAUAUAUAUAUAUAUAUAUAUAUAU");
    // Lower-case letters and letters other than A, C, G and U must leave both fills in agreement
    // too.
    sequences.push_back("GGGAAAUCCxxGGGaaaCCCNNNGGGAAACCCUUUU");

    for (std::string& sequence : sequences) {
        // Removes trailing newlines, which would otherwise count as bases. If nothing else is
        // there, npos + 1 wraps to 0 and the whole string is erased.
        sequence.erase(sequence.find_last_not_of('\n') + 1);
        SCOPED_TRACE(sequence);
        const auto n = static_cast<int32_t>(sequence.size());
        RNA traced(true);
        RNA fast(false);
        Load_Sequence(traced, sequence);
        Load_Sequence(fast, sequence);
        std::string trace;
        {
            const Console_Capture console;
            traced.Get_NUM_Of_OPT_RNA_2nd_Struct(0, n - 1);
            trace = console.Text();
        }
        // These records come from the printed text, not from the traced object's table, so that
        // table can be checked against them as well.
        const auto tracedRecords = Records_From_Trace(trace);
        EXPECT_EQ(fast.Get_NUM_Of_OPT_RNA_2nd_Struct(0, n - 1),
                  traced.Table().Max_Pairs_Matched(0, n - 1));
        EXPECT_EQ(All_Records(fast), tracedRecords);
        EXPECT_EQ(All_Records(traced), tracedRecords);
        EXPECT_EQ(fast.Table().Record_Count(), tracedRecords.size());

        std::map<Interval, bool> tracedIntervals;
        for (const auto& [interval, record] : tracedRecords) tracedIntervals[interval] = true;
        // Compares only which intervals were reached; their values were compared above.
        EXPECT_EQ(tracedIntervals, Runs_Of_Reached_Intervals(sequence));
    }
}

// A fill started at (i, j) must not record intervals that only a fill of the whole sequence would
// reach. The traced object again gives the expected records, here read from its table.
TEST(Get_NUM_Of_OPT_RNA_2nd_Struct, FillOfAnInnerIntervalKeepsOnlyWhatItReaches) {
    std::mt19937 generator(7);
    const std::string sequence = Random_Sequence(generator, 60);
    const struct {
        int32_t i;
        // (50, 55) is the smallest interval that can be stored, with j - i = 5.
        int32_t j;
    } intervals[] = {{0, 59}, {10, 59}, {0, 40}, {13, 37}, {50, 55}};
    for (const auto& interval : intervals) {
        SCOPED_TRACE(std::to_string(interval.i) + "," + std::to_string(interval.j));
        RNA traced(true);
        RNA fast(false);
        Load_Sequence(traced, sequence);
        Load_Sequence(fast, sequence);
        {
            const Console_Capture quiet;
            traced.Get_NUM_Of_OPT_RNA_2nd_Struct(interval.i, interval.j);
        }
        fast.Get_NUM_Of_OPT_RNA_2nd_Struct(interval.i, interval.j);
        EXPECT_EQ(All_Records(fast), All_Records(traced));
        // A second question about another interval adds its reach to what is there.
        {
            const Console_Capture quiet;
            traced.Get_NUM_Of_OPT_RNA_2nd_Struct(5, 45);
        }
        // The reach of (5, 45) may overlap what is stored already, and the two objects must still
        // agree on the union.
        fast.Get_NUM_Of_OPT_RNA_2nd_Struct(5, 45);
        EXPECT_EQ(All_Records(fast), All_Records(traced));
    }
}

// The longer sequence is filled first, so any record or size kept from its 300 bases would make
// the reused object differ from the fresh one on 45.
TEST(Get_NUM_Of_OPT_RNA_2nd_Struct, ReloadedObjectMatchesAFreshOne) {
    std::mt19937 generator(3);
    const std::string longer = Random_Sequence(generator, 300);
    const std::string shorter = Random_Sequence(generator, 45);
    RNA reused(false);
    Load_Sequence(reused, longer);
    reused.Get_NUM_Of_OPT_RNA_2nd_Struct(0, 299);
    Load_Sequence(reused, shorter);
    RNA fresh(false);
    Load_Sequence(fresh, shorter);

    EXPECT_EQ(reused.Get_NUM_Of_OPT_RNA_2nd_Struct(0, 44),
              fresh.Get_NUM_Of_OPT_RNA_2nd_Struct(0, 44));
    EXPECT_EQ(All_Records(reused), All_Records(fresh));
}

}  // namespace

namespace {

TEST(Subproblem_Table, LongSequencesFillExactlyAsTheRecurrenceSays) {
    std::mt19937 generator(42);
    std::vector<std::string> sequences = {Read_File(EXAMPLES_DIR "/rnasep_S_typhimurium.txt"),
                                          Random_Sequence(generator, 700)};
    std::string lowComplexity;
    // The repeated block gives 1440 bases, of which 1003 are kept, so the last block is cut short.
    for (int k = 0; k < 90; ++k) lowComplexity += "GGGGAAAACCCCUUUU";
    sequences.push_back(lowComplexity.substr(0, 1003));

    for (std::string& sequence : sequences) {
        sequence.erase(sequence.find_last_not_of('\n') + 1);
        SCOPED_TRACE(sequence.size());
        const auto n = static_cast<int32_t>(sequence.size());
        const Reference_Fold reference(sequence);
        const auto reached = Runs_Of_Reached_Intervals(sequence);
        Subproblem_Table oneThread;
        Subproblem_Table threeThreads;
        const struct {
            Subproblem_Table* table;
            int32_t threads;
        } fills[] = {{&oneThread, 1}, {&threeThreads, 3}};
        // The same checks run on a table filled by one thread and on one filled by three, as the
        // number of threads must not change the outcome.
        for (const auto& fill : fills) {
            SCOPED_TRACE(fill.threads);
            Subproblem_Table* table = fill.table;
            table->Reset(sequence);
            table->Fill_From(0, n - 1, {}, fill.threads);
            // Together with the Contains check on each interval below, this rules out surplus
            // records as well as lacking ones.
            EXPECT_EQ(table->Record_Count(), reached.size());
            for (int32_t i = 0; i < n; ++i) {
                for (int32_t j = i + 5; j < n; ++j) {
                    const bool isReached = reached.count({i, j}) > 0;
                    ASSERT_EQ(table->Contains(i, j), isReached) << i << "," << j;
                    if (isReached) {
                        ASSERT_EQ(table->Max_Pairs_Matched(i, j), reference.Opt(i, j))
                            << i << "," << j;
                    }
                }
            }
        }
        // Partner lists are compared on a sample of intervals only; the values were compared for
        // all reached ones above.
        for (int32_t i = 0; i + 5 < n; i += 7) {
            for (int32_t j = i + 5; j < n; j += 5) {
                const auto a = oneThread.Find(i, j);
                const auto b = threeThreads.Find(i, j);
                // Because this stops the test on a difference, the check of a below also covers
                // reading b.
                ASSERT_EQ(a.has_value(), b.has_value());
                if (a) {
                    EXPECT_EQ(a->optimalTs, reference.Optimal_Ts(i, j)) << i << "," << j;
                    EXPECT_EQ(b->optimalTs, reference.Optimal_Ts(i, j)) << i << "," << j;
                }
            }
        }
    }
}

}  // namespace

namespace {

// A quiet spell of zero makes progress appear in a fill of 400 bases, while an hour is far longer
// than the fill can take, so nothing may be written.
TEST(Get_NUM_Of_OPT_RNA_2nd_Struct, ProgressIsShownOnlyPastTheQuietSpellAndWipedAtTheEnd) {
    std::mt19937 generator(9);
    const std::string sequence = Random_Sequence(generator, 400);
    const struct {
        std::string name;
        std::chrono::milliseconds quietSpell;
        bool shown;
    } cases[] = {{"past the quiet spell", std::chrono::milliseconds(0), true},
                 {"within the quiet spell", std::chrono::hours(1), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RNA rna(false);
        Load_Sequence(rna, sequence);
        std::ostringstream progress;
        rna.Show_Progress_On(&progress, c.quietSpell);
        const Console_Capture console;
        rna.Get_NUM_Of_OPT_RNA_2nd_Struct(0, 399);
        EXPECT_EQ(console.Text(), "") << "progress must never reach standard output";
        const std::string shown = progress.str();
        if (!c.shown) {
            EXPECT_EQ(shown, "");
            continue;
        }
        EXPECT_NE(shown.find("\rFolding 400 bases: "), std::string::npos);
        EXPECT_NE(shown.find("100%"), std::string::npos);
        const std::size_t lastLine = shown.rfind("\rFolding");
        // The visible width lies between the last line's own carriage return and the next one,
        // which begins the wipe. For "\rabc" followed by "\r   \r" this gives 4 - 0 - 1 = 3.
        const std::size_t width = shown.find('\r', lastLine + 1) - lastLine - 1;
        // The wipe is a carriage return, spaces over the whole width and another carriage return,
        // hence width + 2 characters.
        std::string wipe(width + 2, ' ');
        wipe.front() = '\r';
        wipe.back() = '\r';
        EXPECT_EQ(shown.substr(shown.size() - wipe.size()), wipe) << "the last line must be wiped";
    }
}

TEST(Reserve_Table, RefusesAnAnalysisLargerThanTheMemoryOffered) {
    RNA rna(false);
    Load_Sequence(rna, std::string(2000, 'G'));
    const std::size_t needed = Least_Analysis_Bytes(2000);
    EXPECT_GE(needed, Subproblem_Table::Estimated_Bytes(2000));
    // One byte less than needed is refused and must leave the table empty; the exact amount is
    // then accepted on the same object, which can still fold afterwards.
    EXPECT_FALSE(rna.Reserve_Table(needed - 1));
    EXPECT_TRUE(rna.Table().Is_Empty());
    EXPECT_TRUE(rna.Reserve_Table(needed));
    // G does not pair with G, so the optimum is 0 for any length.
    EXPECT_EQ(rna.Get_NUM_Of_OPT_RNA_2nd_Struct(0, 1999), 0);
}

TEST(Subproblem_Table, EstimateGrowsWithTheSquareOfTheLength) {
    // The bounds fix the cost per squared length: 10 million bytes over 10000 squared is 0.1 byte,
    // and 250 billion over 2000000 squared is 0.0625 byte.
    EXPECT_LT(Subproblem_Table::Estimated_Bytes(10000), 10u * 1000 * 1000);
    EXPECT_LT(Subproblem_Table::Estimated_Bytes(100000, 15), 1000u * 1000 * 1000);
    EXPECT_GT(Subproblem_Table::Estimated_Bytes(2000000), 250ull * 1000 * 1000 * 1000);
    EXPECT_GT(Subproblem_Table::Estimated_Bytes(3000, 8),
              Subproblem_Table::Estimated_Bytes(3000, 1))
        << "each thread's buffers count";
    // The square of this length overflows, so the estimate must stay at the largest value instead
    // of wrapping to a small one that would seem to fit.
    EXPECT_EQ(Subproblem_Table::Estimated_Bytes(std::numeric_limits<std::size_t>::max()),
              std::numeric_limits<std::size_t>::max());
}

}  // namespace

namespace {

TEST(Subproblem_Table, InsertedRecordsReadBack) {
    for (const bool reservedFirst : {false, true}) {
        SCOPED_TRACE(reservedFirst);
        Subproblem_Table table;
        table.Reset("GGAAAACC");
        if (reservedFirst) {
            ASSERT_TRUE(table.Reserve());
        }
        // The partner lists are passed in empty, yet Find must give them filled: the table works
        // them out from the stored values and the sequence.
        table.Insert({0, 5, 0, {}});
        table.Insert({0, 6, 1, {}});
        table.Insert({1, 6, 1, {}});
        table.Insert({0, 7, 2, {}});
        // Inserting the same record again must not raise the count.
        table.Insert({0, 7, 2, {}});
        // This interval has j - i = 4, too short for a record, so it must be ignored.
        table.Insert({2, 6, 1, {}});
        EXPECT_EQ(table.Record_Count(), 4u);
        ASSERT_TRUE(table.Find(0, 7));
        EXPECT_EQ(table.Find(0, 7)->maxPairsMatched, 2);
        // Pairing 0 with 7 gives 1 plus the 1 stored for (1, 6), which makes 2; pairing 1 with 7
        // gives only 1, so 0 is the sole partner.
        EXPECT_EQ(table.Find(0, 7)->optimalTs, std::vector<int32_t>{0});
        EXPECT_EQ(table.Find(0, 6)->optimalTs, (std::vector<int32_t>{0, 1}));
        EXPECT_FALSE(table.Contains(2, 6));
        EXPECT_FALSE(table.Contains(1, 7));
    }
}

}  // namespace
