#include "table/opt_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "reference.h"
#include "reference_limits.h"
#include "table/band_table.h"
#include "table/constrained_table.h"
#include "table/full_table.h"
#include "table/table_factory.h"

namespace {

// One table to check: its sequence, its rule and, for the reference, the sequence with 'N'
// at every position marked unpaired.
struct Contract_Case {
    std::string sequence;
    bool gu = false;
    int32_t minLoop = 4;
    // The largest span; 0 for none.
    int32_t maxSpan = 0;
    // The line of constraints, '.' and 'x' only; empty for none.
    std::string marks;
};

// Gives a seeded random sequence of n bases.
std::string Random_Sequence(std::mt19937& generator, std::size_t n) {
    std::string sequence(n, 'A');
    for (char& base : sequence) base = "ACGU"[generator() % 4];
    return sequence;
}

// Gives the case with unpaired marks: one at least, or the constraints are none, and about
// one position in six.
Contract_Case With_Unpaired_Marks(Contract_Case c, std::mt19937& generator) {
    c.marks.assign(c.sequence.size(), '.');
    c.marks[generator() % c.marks.size()] = 'x';
    for (char& mark : c.marks) {
        if (generator() % 6 == 0) mark = 'x';
    }
    return c;
}

// Gives a largest span for the case that keeps some pair of it out.
int32_t Limiting_Span(const Contract_Case& c, std::mt19937& generator) {
    const auto n = static_cast<int32_t>(c.sequence.size());
    const int32_t least = c.minLoop + 1;
    return least +
           static_cast<int32_t>(generator() % static_cast<uint32_t>(std::max(1, n - 2 - least)));
}

// Gives the table the factory makes for the case.
std::unique_ptr<Opt_Table> Made_By_Factory(const Contract_Case& c, const Pairing_Model& model,
                                           const Hard_Constraints& constraints) {
    return Make_Table(c.sequence, model, constraints);
}

// How each kind of table is set up for a case, and made: by the factory, the full table
// without span or constraints and with unpaired marks only, the band under a span that keeps
// a pair out, with or without unpaired marks; the constrained table (which the factory gives
// marks that ask for pairs) under unpaired marks, built directly.
struct Full_Kind {
    using Table = Full_Table;
    static Contract_Case Shape(Contract_Case c, std::mt19937& /*generator*/) {
        c.maxSpan = 0;
        return c;
    }
    static constexpr auto Make = Made_By_Factory;
};
struct Band_Kind {
    using Table = Band_Table;
    static Contract_Case Shape(Contract_Case c, std::mt19937& generator) {
        c.maxSpan = Limiting_Span(c, generator);
        return c;
    }
    static constexpr auto Make = Made_By_Factory;
};
struct Unpaired_Full_Kind {
    using Table = Full_Table;
    static Contract_Case Shape(Contract_Case c, std::mt19937& generator) {
        c.maxSpan = 0;
        return With_Unpaired_Marks(c, generator);
    }
    static constexpr auto Make = Made_By_Factory;
};
struct Unpaired_Band_Kind {
    using Table = Band_Table;
    static Contract_Case Shape(Contract_Case c, std::mt19937& generator) {
        c.maxSpan = Limiting_Span(c, generator);
        return With_Unpaired_Marks(c, generator);
    }
    static constexpr auto Make = Made_By_Factory;
};
struct Constrained_Kind {
    using Table = Constrained_Table;
    static Contract_Case Shape(Contract_Case c, std::mt19937& generator) {
        c = With_Unpaired_Marks(c, generator);
        if (generator() % 2 == 0)
            c.maxSpan = c.minLoop + 1 + static_cast<int32_t>(generator() % 30);
        return c;
    }
    static std::unique_ptr<Opt_Table> Make(const Contract_Case& c, const Pairing_Model& model,
                                           const Hard_Constraints& constraints) {
        return std::make_unique<Constrained_Table>(Pair_Rule(c.sequence, model, constraints));
    }
};

// Gives the reference OPT of the case, the 'N' standing for the unpaired marks.
class Reference_Of {
  public:
    explicit Reference_Of(const Contract_Case& c) : span(c.maxSpan), rule{c.gu, c.minLoop} {
        masked = c.sequence;
        for (std::size_t p = 0; p < c.marks.size(); ++p) {
            if (c.marks[p] == 'x') masked[p] = 'N';
        }
        const auto n = static_cast<int32_t>(masked.size());
        if (span > 0 && span < n) band = std::make_unique<Reference_Band_Fold>(masked, rule, span);
        full = std::make_unique<Reference_Fold>(masked, rule);
    }

    int32_t Opt(int32_t i, int32_t j) const {
        if (j < i) return 0;
        return band ? band->Opt(i, j) : full->Opt(i, j);
    }

    // Gives true when t and j may pair: letters, least hairpin and span.
    bool May_Pair(int32_t t, int32_t j) const {
        return full->Can_Pair_At(t, j) && (span == 0 || j - t <= span);
    }

    // Gives the partners t of j that an optimal structure of i..j pairs with j, by the
    // recurrence; none when leaving j unpaired is optimal.
    std::vector<int32_t> Optimal_Ts(int32_t i, int32_t j) const {
        std::vector<int32_t> ts;
        const int32_t best = Opt(i, j);
        if (best == Opt(i, j - 1)) return ts;
        for (int32_t t = i; t < j; ++t) {
            if (May_Pair(t, j) && Opt(i, t - 1) + 1 + Opt(t + 1, j - 1) == best) ts.push_back(t);
        }
        return ts;
    }

    // Gives every interval holding a pair that the recurrence reaches from the whole
    // sequence, by increasing i, then j: i..j reaches i..j-1 and, for every t that may pair
    // with j, i..t-1 and t+1..j-1.
    std::vector<std::pair<int32_t, int32_t>> Reached() const {
        const auto n = static_cast<int32_t>(masked.size());
        std::vector<bool> seen(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
        std::vector<std::pair<int32_t, int32_t>> reached;
        std::vector<std::pair<int32_t, int32_t>> toVisit{{0, n - 1}};
        while (!toVisit.empty()) {
            const auto [i, j] = toVisit.back();
            toVisit.pop_back();
            if (i < 0 || j - i <= rule.minHairpin) continue;
            const std::size_t at = static_cast<std::size_t>(i) * static_cast<std::size_t>(n) +
                                   static_cast<std::size_t>(j);
            if (seen[at]) continue;
            seen[at] = true;
            reached.emplace_back(i, j);
            toVisit.emplace_back(i, j - 1);
            for (int32_t t = i; t < j; ++t) {
                if (!May_Pair(t, j)) continue;
                toVisit.emplace_back(i, t - 1);
                toVisit.emplace_back(t + 1, j - 1);
            }
        }
        std::sort(reached.begin(), reached.end());
        return reached;
    }

  private:
    int32_t span;
    Reference_Rule rule;
    std::string masked;
    std::unique_ptr<Reference_Fold> full;
    std::unique_ptr<Reference_Band_Fold> band;
};

template <typename Kind>
class Opt_Table_Contract : public testing::Test {};

using Table_Kinds =
    testing::Types<Full_Kind, Band_Kind, Unpaired_Full_Kind, Unpaired_Band_Kind, Constrained_Kind>;
TYPED_TEST_SUITE(Opt_Table_Contract, Table_Kinds);

// Every table, made as its kind is and built through the interface, holds the reference's
// OPT at every interval the recurrence reaches, lists the reference's split points there, and
// reads the parts of its candidates alike one by one and all at once.
TYPED_TEST(Opt_Table_Contract, HoldsTheReferencesOptAndSplitPointsWhereverTheWalkReaches) {
    std::mt19937 generator(2025);
    std::vector<Contract_Case> cases;
    for (int k = 0; k < 60; ++k) {
        Contract_Case c;
        c.sequence = Random_Sequence(generator, 8 + generator() % 90);
        c.gu = generator() % 2 == 0;
        c.minLoop = static_cast<int32_t>(generator() % 5);
        cases.push_back(TypeParam::Shape(c, generator));
    }
    // Long enough for the fills' batches and pieces on several threads.
    Contract_Case longer;
    longer.sequence = Random_Sequence(generator, 700);
    cases.push_back(TypeParam::Shape(longer, generator));
    for (const Contract_Case& c : cases) {
        SCOPED_TRACE(c.sequence + (c.gu ? " gu" : "") + " min-loop " + std::to_string(c.minLoop) +
                     " span " + std::to_string(c.maxSpan) + " marks " + c.marks);
        std::string error;
        const auto constraints = c.marks.empty()
                                     ? std::optional<Hard_Constraints>(Hard_Constraints())
                                     : Hard_Constraints::Parse(c.marks, c.sequence.size(), error);
        ASSERT_TRUE(constraints) << error;
        const Pairing_Model model(c.gu, c.minLoop, c.maxSpan);
        const std::unique_ptr<Opt_Table> table = TypeParam::Make(c, model, *constraints);
        ASSERT_NE(dynamic_cast<const typename TypeParam::Table*>(table.get()), nullptr)
            << "the factory made another kind of table";
        EXPECT_EQ(table->Rule().Constraints().Is_Empty(), c.marks.empty());
        ASSERT_TRUE(table->Reserve());
        table->Fill({}, c.sequence.size() > 300 ? 4 : 1);
        const Reference_Of reference(c);
        std::vector<int32_t> optimalTs;
        // Every reached interval of the short ones, one in sixteen of the long one.
        const uint32_t every = c.sequence.size() > 300 ? 16 : 1;
        for (const auto& [i, j] : reference.Reached()) {
            if (generator() % every != 0) continue;
            ASSERT_EQ(table->Opt(i, j), reference.Opt(i, j)) << i << ".." << j;
            table->Optimal_Ts(i, j, optimalTs);
            ASSERT_EQ(optimalTs, reference.Optimal_Ts(i, j)) << i << ".." << j;
            std::vector<int32_t> ts;
            for (int32_t t = std::max(i, table->Rule().First_Partner(j)); t < j - c.minLoop; ++t) {
                if (table->Rule().May_Pair(t, j)) ts.push_back(t);
            }
            std::vector<int32_t> left(ts.size());
            std::vector<int32_t> inside(ts.size());
            table->Left_Opts(i, ts.data(), ts.size(), left.data());
            table->Inside_Opts(j, ts.data(), ts.size(), inside.data());
            for (std::size_t k = 0; k < ts.size(); ++k) {
                ASSERT_EQ(left[k], reference.Opt(i, ts[k] - 1)) << i << ".." << ts[k] - 1;
                ASSERT_EQ(inside[k], reference.Opt(ts[k] + 1, j - 1)) << ts[k] + 1 << ".." << j - 1;
            }
        }
    }
}

}  // namespace
