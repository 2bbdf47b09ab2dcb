#include "table/forced_pair_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "reference_limits.h"
#include "table/constrained_table.h"
#include "table/table_factory.h"
#include "traceback/count.h"

namespace {

// One sequence with forced pairs to fold both ways.
struct Forced_Case {
    std::string sequence;
    std::string marks;
    bool gu = false;
    int32_t minLoop = 4;
};

// Gives a seeded random case of n bases whose marks hold nested and side-by-side forced pairs
// (their bases made to pair, so that the forced pairs' table folds it), 'x' marks and '.'.
Forced_Case Random_Forced_Case(std::mt19937& generator, std::size_t n) {
    Forced_Case c;
    c.gu = generator() % 2 == 0;
    c.minLoop = static_cast<int32_t>(generator() % 5);
    c.sequence.assign(n, 'A');
    for (char& base : c.sequence) base = "ACGU"[generator() % 4];
    c.marks.assign(n, '.');
    const uint32_t opening = 2 + generator() % 6;
    std::vector<std::size_t> open;
    for (std::size_t p = 0; p < n; ++p) {
        const uint32_t draw = generator() % 16;
        const bool mayClose =
            !open.empty() && p - open.back() > static_cast<std::size_t>(c.minLoop);
        if (mayClose && (draw < 5 || n - p <= open.size())) {
            static constexpr const char* pairs[] = {"GC", "CG", "AU", "UA", "GU", "UG"};
            const char* pair = pairs[generator() % (c.gu ? 6 : 4)];
            c.sequence[open.back()] = pair[0];
            c.sequence[p] = pair[1];
            c.marks[open.back()] = '(';
            c.marks[p] = ')';
            open.pop_back();
        } else if (draw < 5 + opening && n - p > open.size() + 1) {
            open.push_back(p);
        } else if (draw == 15) {
            c.marks[p] = 'x';
        }
    }
    // A forced pair left open gives its opening up.
    for (std::size_t p : open) c.marks[p] = '.';
    if (c.marks.find('(') == std::string::npos) {
        c.marks[0] = '(';
        c.marks[n - 1] = ')';
        c.sequence[0] = 'G';
        c.sequence[n - 1] = 'C';
    }
    return c;
}

// Gives the tables of a case: the one the factory makes, and the constrained table.
struct Both_Tables {
    std::unique_ptr<Opt_Table> made;
    std::unique_ptr<Constrained_Table> plain;
};

Both_Tables Fill_Both(const Forced_Case& c, int32_t threads) {
    std::string error;
    const auto constraints = Hard_Constraints::Parse(c.marks, c.sequence.size(), error);
    EXPECT_TRUE(constraints) << error;
    const Pairing_Model model(c.gu, c.minLoop);
    Both_Tables tables{
        Make_Table(c.sequence, model, *constraints),
        std::make_unique<Constrained_Table>(Pair_Rule(c.sequence, model, *constraints))};
    EXPECT_TRUE(tables.made->Reserve());
    EXPECT_TRUE(tables.plain->Reserve());
    tables.made->Fill({}, threads);
    tables.plain->Fill({}, 1);
    return tables;
}

// Reads from made, at every interval that the optimal structures' decomposition reaches from
// the whole sequence, what the walk and the count read there, and expects what plain gives:
// OPT, OPT leaving j unpaired, the optimal partners, and for every position whose letter
// pairs with j's (the count reads them all at once) whether its candidate is optimal.
void Read_What_The_Walk_And_Count_Read(const Opt_Table& made, const Opt_Table& plain,
                                       const Forced_Case& c) {
    const Pair_Rule& rule = made.Rule();
    const auto n = static_cast<int32_t>(c.sequence.size());
    std::vector<bool> seen(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    std::vector<std::pair<int32_t, int32_t>> toVisit{{0, n - 1}};
    std::vector<int32_t> madeTs;
    std::vector<int32_t> plainTs;
    while (!toVisit.empty()) {
        const auto [i, j] = toVisit.back();
        toVisit.pop_back();
        if (j - i <= c.minLoop) continue;
        const std::size_t at =
            static_cast<std::size_t>(i) * static_cast<std::size_t>(n) + static_cast<std::size_t>(j);
        if (seen[at]) continue;
        seen[at] = true;
        SCOPED_TRACE(std::to_string(i) + ".." + std::to_string(j));
        const int32_t best = made.Opt(i, j);
        ASSERT_EQ(best, plain.Opt(i, j));
        if (best <= 0) continue;
        made.Optimal_Ts(i, j, madeTs);
        plain.Optimal_Ts(i, j, plainTs);
        ASSERT_EQ(madeTs, plainTs);
        if (rule.May_Stay_Unpaired(j)) {
            const int32_t unpaired = made.Opt(i, j - 1);
            ASSERT_EQ(unpaired, plain.Opt(i, j - 1));
            if (unpaired == best) toVisit.emplace_back(i, j - 1);
        }
        std::vector<int32_t> ts;
        for (int32_t t = i; t < j - c.minLoop; ++t) {
            if (rule.Model().Codes_Pair(rule.Code(t), rule.Code(j))) ts.push_back(t);
        }
        std::vector<int32_t> left(ts.size());
        std::vector<int32_t> inside(ts.size());
        made.Left_Opts(i, ts.data(), ts.size(), left.data());
        made.Inside_Opts(j, ts.data(), ts.size(), inside.data());
        for (std::size_t k = 0; k < ts.size(); ++k) {
            if (!rule.May_Pair(ts[k], j)) continue;
            const bool optimal = plain.Opt(i, ts[k] - 1) + 1 + plain.Opt(ts[k] + 1, j - 1) == best;
            ASSERT_EQ(left[k] + 1 + inside[k] == best, optimal) << "pairing " << ts[k];
            if (!optimal) continue;
            toVisit.emplace_back(i, ts[k] - 1);
            toVisit.emplace_back(ts[k] + 1, j - 1);
        }
    }
}

// The forced pairs' table, which the factory gives forced pairs and unpaired marks, answers
// what the walk and the count read as the constrained table does, from its parts alone, and
// then every interval, which the constrained table holds: OPT (impossible where the interval
// holds one end of a forced pair alone, 0 when empty) and the optimal partners; so does it
// on a record long enough for parts filled on several threads.
TEST(Forced_Pair_Table, AnswersEveryIntervalAsTheConstrainedTableDoes) {
    std::mt19937 generator(4096);
    std::vector<Forced_Case> cases;
    for (int k = 0; k < 150; ++k) {
        cases.push_back(Random_Forced_Case(generator, 6 + generator() % 35));
    }
    cases.push_back(Random_Forced_Case(generator, 1400));
    for (const Forced_Case& c : cases) {
        SCOPED_TRACE(c.sequence + (c.gu ? " gu" : "") + " min-loop " + std::to_string(c.minLoop) +
                     " marks " + c.marks);
        const Both_Tables tables = Fill_Both(c, c.sequence.size() > 1000 ? 4 : 1);
        ASSERT_NE(dynamic_cast<const Forced_Pair_Table*>(tables.made.get()), nullptr)
            << "the factory made another kind of table";
        const Opt_Table& made = *tables.made;
        const Opt_Table& plain = *tables.plain;
        EXPECT_EQ(made.Rule().Constraints().Mark(0), c.marks[0]);
        const auto n = static_cast<int32_t>(c.sequence.size());
        Read_What_The_Walk_And_Count_Read(made, plain, c);
        EXPECT_FALSE(dynamic_cast<const Forced_Pair_Table&>(made).Plain_Table_Filled())
            << "the walk and the count needed the constrained table";
        // Every interval of the short ones, one in 200 of the long one past OPT.
        const uint32_t every = n > 1000 ? 200 : 1;
        std::vector<int32_t> madeTs;
        std::vector<int32_t> plainTs;
        for (int32_t i = 0; i < n; ++i) {
            for (int32_t j = i - 1; j < n; ++j) {
                ASSERT_EQ(made.Opt(i, j), plain.Opt(i, j)) << i << ".." << j;
                if (generator() % every != 0) continue;
                made.Optimal_Ts(i, j, madeTs);
                plain.Optimal_Ts(i, j, plainTs);
                ASSERT_EQ(madeTs, plainTs) << i << ".." << j;
            }
        }
    }
}

// The optimal structures that the counts find in the forced pairs' table, ranked one by one,
// are those that the independent enumeration finds among every structure meeting the marks.
TEST(Forced_Pair_Table, ItsOptimalStructuresAreTheEnumeratedOnesThatMeetTheMarks) {
    std::mt19937 generator(1229);
    for (int k = 0; k < 150; ++k) {
        const Forced_Case c = Random_Forced_Case(generator, 8 + generator() % 11);
        SCOPED_TRACE(c.sequence + (c.gu ? " gu" : "") + " min-loop " + std::to_string(c.minLoop) +
                     " marks " + c.marks);
        const Both_Tables tables = Fill_Both(c, 1);
        ASSERT_NE(dynamic_cast<const Forced_Pair_Table*>(tables.made.get()), nullptr);
        OPT_Struct_Counts counts;
        ASSERT_TRUE(counts.Count(*tables.made, c.sequence));
        std::vector<Reference_Pairs> found;
        for (Exact_Count rank = 0; rank < counts.Total(); ++rank) {
            RNA_2nd_Struct structure;
            counts.Unrank(rank, structure);
            Reference_Pairs pairs;
            for (const Base_Pair& pair : structure) pairs.emplace_back(pair.i, pair.j);
            std::sort(pairs.begin(), pairs.end());
            found.push_back(pairs);
        }
        std::vector<Reference_Pairs> expected =
            Reference_Optimal_Meeting(c.sequence, Reference_Rule{c.gu, c.minLoop}, c.marks);
        for (Reference_Pairs& pairs : expected) std::sort(pairs.begin(), pairs.end());
        std::sort(found.begin(), found.end());
        std::sort(expected.begin(), expected.end());
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(tables.made->Opt(0, static_cast<int32_t>(c.sequence.size()) - 1),
                  static_cast<int32_t>(expected.front().size()));
        EXPECT_EQ(found, expected);
    }
}

// Marks the split cannot fold exactly keep the constrained table: '|', '<' and '>', a forced
// pair the letters or the least hairpin do not allow, a largest span that keeps a pair out.
TEST(Forced_Pair_Table, MarksTheSplitCannotFoldKeepTheConstrainedTable) {
    struct Kept_Case {
        const char* what;
        std::string sequence;
        std::string marks;
        int32_t maxSpan;
    };
    const Kept_Case cases[] = {
        {"a '|'", "GGGAAAACCCCAAGC", "(....|....)....", 0},
        {"a '<'", "GGGAAAACCCCAAGC", "(.........)..<.", 0},
        {"a '>'", "GGGAAAACCCCAAGC", ".>(.......)....", 0},
        {"letters that do not pair", "GGGAAAACCCAAAGA", "....(.........)", 0},
        {"too short a hairpin", "GGGAACCCAAAAAAA", "..(..)...(....)", 0},
        {"a limiting span", "GGGAAAACCCCAAGC", "(.........)....", 12},
    };
    for (const Kept_Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        const auto constraints = Hard_Constraints::Parse(c.marks, c.sequence.size(), error);
        ASSERT_TRUE(constraints) << error;
        const auto table = Make_Table(c.sequence, Pairing_Model(false, 4, c.maxSpan), *constraints);
        EXPECT_NE(dynamic_cast<const Constrained_Table*>(table.get()), nullptr);
    }
}

}  // namespace
