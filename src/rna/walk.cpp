#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <utility>
#include <vector>

#include "rna/rna.h"

void RNA::Get_One_OPT_RNA_2nd_Struct(int32_t i, int32_t j, RNA_2nd_Struct& thisStruct) {
    thisStruct.clear();
    // Intervals still to walk, the next on top. After the draw at (a, b) the walk goes on
    // with the left part (a, t - 1) at once and leaves the enclosed part (t + 1, b - 1) on
    // the stack, so the draws happen in the recursion's depth-first order and every rand()
    // value goes to the same interval as it would there.
    std::vector<std::pair<int32_t, int32_t>> toWalk{{i, j}};
    std::vector<int32_t> optimalTs;
    while (!toWalk.empty()) {
        auto [a, b] = toWalk.back();
        toWalk.pop_back();
        while (b >= 5 && a >= 0 && a < b - 4) {
            IJ_Pair_To_Subproblem.Optimal_Ts(a, b, optimalTs);
            if (optimalTs.empty()) {
                --b;
                continue;
            }
            const std::size_t k = static_cast<std::size_t>(rand()) % optimalTs.size();
            const int32_t t = optimalTs[k];
            thisStruct.push_back(Base_Pair{t, b, 0});
            toWalk.emplace_back(t + 1, b - 1);
            b = t - 1;
        }
    }
    std::sort(thisStruct.begin(), thisStruct.end(), Less_By_I());
}

void RNA::Add_One_RNA_2nd_Struct() {
    const auto n = static_cast<int32_t>(rnaString.size());
    if (IJ_Pair_To_Subproblem.Is_Empty()) Get_NUM_Of_OPT_RNA_2nd_Struct(0, n - 1);

    RNA_2nd_Struct myStruct;
    Get_One_OPT_RNA_2nd_Struct(0, n - 1, myStruct);
    if (verbose) {
        std::cout << std::endl << std::endl << "************  Base pairs ************" << std::endl;
        Print_Base_Pairs(myStruct);
    }
    Add_Drawing_Info_For_RNA_2nd_Struct(myStruct);
    structures.push_back(myStruct);
}
