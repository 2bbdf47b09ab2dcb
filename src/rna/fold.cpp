#include <functional>
#include <iostream>

#include "rna/rna.h"
#include "system/progress.h"
#include "system/threads.h"

// OPT(i, j), the largest number of pairs inside i..j:
//     OPT(i, j) = 0 when i..j is not a valid interval (fewer than six positions, or outside);
//     OPT(i, j) = max(OPT(i, j - 1),
//                     max over t in i..j-5 that can pair with j of
//                         OPT(i, t - 1) + OPT(t + 1, j - 1) + 1).
// A record lists the partners t of j only when pairing j strictly beats leaving it unpaired.
int32_t RNA::Get_NUM_Of_OPT_RNA_2nd_Struct(int32_t i, int32_t j) {
    if (verbose) {
        std::cout << "\tGet_NUM_Of_OPT_RNA_2nd_Struct(" << i << "," << j << ")" << std::endl;
    }
    const auto n = static_cast<int32_t>(rnaString.size());
    Subproblem_Table& table = IJ_Pair_To_Subproblem.Table();
    if (!table.Model().Is_Valid_Interval(i, j, n)) return 0;
    if (table.Contains(i, j)) return table.Max_Pairs_Matched(i, j);

    // The trace follows the recursion call by call, and a table that already holds records
    // grows by the same recursion; an empty table, the program's only case, is filled
    // bottom-up without recursing.
    if (verbose || !table.Is_Empty()) return Compute_By_Recursion(i, j);
    Fill_Progress progress(progressOut, progressQuietSpell, rnaString.size());
    if (i == 0 && j == n - 1) {
        IJ_Pair_To_Subproblem.Fill(std::ref(progress), Thread_Count());
    } else {
        table.Fill_From(i, j, std::ref(progress), Thread_Count());
    }
    return table.Max_Pairs_Matched(i, j);
}

int32_t RNA::Compute_By_Recursion(int32_t i, int32_t j) {
    const Pairing_Model& model = IJ_Pair_To_Subproblem.Table().Model();
    const int32_t minHairpin = model.Min_Hairpin();
    int32_t best = Get_NUM_Of_OPT_RNA_2nd_Struct(i, j - 1);
    int32_t improved = -1;
    for (int32_t t = i; t < j - minHairpin; ++t) {
        if (!model.Can_Pair(rnaString[t], rnaString[j])) continue;
        const int32_t left = Get_NUM_Of_OPT_RNA_2nd_Struct(i, t - 1);
        const int32_t inside = Get_NUM_Of_OPT_RNA_2nd_Struct(t + 1, j - 1);
        if (left + inside + 1 > best) {
            best = left + inside + 1;
            improved = t;
        }
    }

    Subproblem mySubproblem_IJ{i, j, best, {}};
    if (improved >= 0) {
        for (int32_t t = i; t < j - minHairpin; ++t) {
            if (!model.Can_Pair(rnaString[t], rnaString[j])) continue;
            const int32_t left = Get_NUM_Of_OPT_RNA_2nd_Struct(i, t - 1);
            const int32_t inside = Get_NUM_Of_OPT_RNA_2nd_Struct(t + 1, j - 1);
            if (left + inside + 1 == best) mySubproblem_IJ.optimalTs.push_back(t);
        }
    }

    if (verbose) {
        std::cout << "Complete: Get_NUM_Of_OPT_RNA_2nd_Struct(" << i << "," << j << ")"
                  << std::endl;
        std::cout << "\t Max number of pairs matched =" << best << std::endl;
        for (const int32_t t : mySubproblem_IJ.optimalTs) {
            std::cout << " (" << t << ", " << j << ")" << std::endl;
        }
        std::cout << std::endl;
    }
    IJ_Pair_To_Subproblem.Table().Insert(mySubproblem_IJ);
    return best;
}
