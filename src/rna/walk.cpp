/*
 * Records one optimal structure of the whole sequence for drawing, picked by a walk whose random
 * choices come from std::rand.
 */
#include "traceback/walk.h"

#include <cstdlib>
#include <iostream>

#include "rna/rna.h"

void RNA::Get_One_OPT_RNA_2nd_Struct(int32_t i, int32_t j, RNA_2nd_Struct& thisStruct) {
    Walk_One_OPT_Struct(IJ_Pair_To_Subproblem, i, j, thisStruct, [](std::size_t size) {
        // The remainder keeps the index within 0 to size - 1, so size must not be zero.
        return static_cast<std::size_t>(std::rand()) % size;
    });
}

void RNA::Add_One_RNA_2nd_Struct() {
    const auto n = static_cast<int32_t>(rnaString.size());
    // Later calls find the table filled and skip this.
    if (Table().Is_Empty()) Get_NUM_Of_OPT_RNA_2nd_Struct(0, n - 1);

    RNA_2nd_Struct myStruct;
    Get_One_OPT_RNA_2nd_Struct(0, n - 1, myStruct);
    if (verbose) {
        std::cout << std::endl << std::endl << "************  Base pairs ************" << std::endl;
        Print_Base_Pairs(myStruct);
    }
    Add_Drawing_Info_For_RNA_2nd_Struct(myStruct);
    structures.push_back(myStruct);
}
