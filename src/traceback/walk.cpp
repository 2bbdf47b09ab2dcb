#include "traceback/walk.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

template <typename Table>
void Walk(const Table& table, int32_t minHairpin, int32_t i, int32_t j, RNA_2nd_Struct& thisStruct,
          const Pick_Index& pick) {
    thisStruct.clear();
    // Intervals still to walk, the next on top. After the draw at (a, b) the walk goes on
    // with the left part (a, t - 1) at once and leaves the enclosed part (t + 1, b - 1) on
    // the stack, so the draws happen in the recursion's depth-first order and every pick
    // goes to the same interval as it would there.
    std::vector<std::pair<int32_t, int32_t>> toWalk{{i, j}};
    std::vector<int32_t> optimalTs;
    while (!toWalk.empty()) {
        int32_t a = toWalk.back().first;
        int32_t b = toWalk.back().second;
        toWalk.pop_back();
        while (a >= 0 && a < b - minHairpin) {
            table.Optimal_Ts(a, b, optimalTs);
            if (optimalTs.empty()) {
                --b;
                continue;
            }
            const int32_t t = optimalTs[pick(optimalTs.size())];
            thisStruct.push_back(Base_Pair{t, b, 0});
            toWalk.emplace_back(t + 1, b - 1);
            b = t - 1;
        }
    }
    std::sort(thisStruct.begin(), thisStruct.end(), Less_By_I());
}

}  // namespace

void Walk_One_OPT_Struct(const Opt_Table& table, int32_t i, int32_t j, RNA_2nd_Struct& thisStruct,
                         const Pick_Index& pick) {
    Walk(table, table.Rule().Model().Min_Hairpin(), i, j, thisStruct, pick);
}
