#include "map_table_fold.h"

#include "reference.h"

namespace {

// The dialogue's rule, by the tests' reference.
constexpr Reference_Rule rule;

// OPT(i, j) evaluated literally: look the interval up, else take the larger of leaving j
// unpaired and every pairing (t, j); a second pass lists the partners only when some
// pairing strictly beat leaving j unpaired.
class Map_Evaluator {
  public:
    // Gives an evaluator that records into table; needs both to outlive it.
    Map_Evaluator(const std::string& rnaString, Map_Table& table)
        : rnaString(rnaString), n(static_cast<int32_t>(rnaString.size())), table(table) {}

    // Gives OPT(i, j), recording every valid interval it reaches; 0 for an invalid one.
    int32_t Max_Pairs(int32_t i, int32_t j) {
        if (i < 0 || j >= n || i >= j - rule.minHairpin) return 0;
        const std::pair<int32_t, int32_t> key{i, j};
        if (const auto found = table.find(key); found != table.end()) {
            return found->second.maxPairsMatched;
        }

        int32_t best = Max_Pairs(i, j - 1);
        bool improved = false;
        for (int32_t t = i; t < j - rule.minHairpin; ++t) {
            if (!Reference_Can_Pair(rnaString[t], rnaString[j], rule.guPairs)) continue;
            // Separate statements keep the left call before the enclosed one, as the
            // recurrence orders them.
            const int32_t left = Max_Pairs(i, t - 1);
            const int32_t inside = Max_Pairs(t + 1, j - 1);
            if (left + inside + 1 > best) {
                best = left + inside + 1;
                improved = true;
            }
        }

        Subproblem record{i, j, best, {}};
        if (improved) {
            for (int32_t t = i; t < j - rule.minHairpin; ++t) {
                if (!Reference_Can_Pair(rnaString[t], rnaString[j], rule.guPairs)) continue;
                const int32_t left = Max_Pairs(i, t - 1);
                const int32_t inside = Max_Pairs(t + 1, j - 1);
                if (left + inside + 1 == best) record.optimalTs.push_back(t);
            }
        }
        table.emplace(key, std::move(record));
        return best;
    }

  private:
    const std::string& rnaString;
    int32_t n;
    Map_Table& table;
};

}  // namespace

Map_Fold_Result Fold_With_Map(const std::string& rnaString) {
    Map_Fold_Result result;
    Map_Evaluator evaluator(rnaString, result.table);
    result.maxPairsMatched = evaluator.Max_Pairs(0, static_cast<int32_t>(rnaString.size()) - 1);
    return result;
}
