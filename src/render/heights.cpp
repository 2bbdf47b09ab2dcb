/*
 * Computes the nesting height of each pair in one sweep over the pair ends, from left to right.
 * Two sorted copies of the structure supply the openings by i and the closings by j, while a map
 * holds the pairs open at the moment. An opening raises the counts of the pairs around it, and a
 * closing turns the deepest count into a height.
 */
#include "render/heights.h"

#include <algorithm>
#include <map>
#include <utility>

#include "render/listing.h"

void Assign_Heights(RNA_2nd_Struct& thisStruct, const std::string& sequence, std::ostream* trace) {
    if (thisStruct.empty()) return;
    RNA_2nd_Struct orderByI = thisStruct;
    RNA_2nd_Struct orderByJ = thisStruct;
    // Refilled below as pairs close, which is what leaves the result ordered by j.
    thisStruct.clear();
    std::sort(orderByI.begin(), orderByI.end(), Less_By_I());
    std::sort(orderByJ.begin(), orderByJ.end(), Less_By_J());
    if (trace != nullptr) {
        *trace << std::endl << "orderByI: Add_Drawing_Info_For_RNA_2nd_Struct" << std::endl;
        Write_Pair_Listing(*trace, sequence, orderByI);
        *trace << std::endl << "orderByJ: Add_Drawing_Info_For_RNA_2nd_Struct" << std::endl;
        Write_Pair_Listing(*trace, sequence, orderByJ);
    }

    // For every open pair: the height so far (the deepest count reached) and the count (the
    // pairs opened after it that are still open).
    std::map<std::pair<int32_t, int32_t>, std::pair<int32_t, int32_t>> IJ_Pair_To_ITs_Height_Count;
    auto itrByI = orderByI.cbegin();
    auto itrByJ = orderByJ.cbegin();
    bool openingNext = true;
    bool closingNext = false;
    while (itrByI != orderByI.cend() || itrByJ != orderByJ.cend()) {
        if (openingNext) {
            const Base_Pair& pair = *itrByI;
            if (trace != nullptr) {
                *trace << "New base pair to be examined: " << pair.i << ", " << pair.j << ")"
                       << std::endl;
            }
            for (auto itr = IJ_Pair_To_ITs_Height_Count.begin();
                 itr != IJ_Pair_To_ITs_Height_Count.end(); ++itr) {
                auto& [heightSoFar, count] = itr->second;
                // In a nested structure every pair still open encloses the new one. The new pair
                // is entered after this loop so that it does not count itself.
                ++count;
                heightSoFar = std::max(heightSoFar, count);
            }
            IJ_Pair_To_ITs_Height_Count[{pair.i, pair.j}] = {0, 0};
            ++itrByI;
        }
        if (closingNext) {
            const Base_Pair& pair = *itrByJ;
            const auto found = IJ_Pair_To_ITs_Height_Count.find({pair.i, pair.j});
            const int32_t heightSoFar =
                found == IJ_Pair_To_ITs_Height_Count.end() ? 0 : found->second.first;
            // For (0,9), (1,4), (2,3), (5,8), the counts of (0,9) run 1, 2, 1, 0, 1, 0; the
            // deepest is 2, so its height is 3, while (1,4) gets 2 and the others 1.
            const Base_Pair myPair{pair.i, pair.j, heightSoFar + 1};
            thisStruct.push_back(myPair);
            if (trace != nullptr) {
                *trace << "A base pair finished: " << pair.i << ", " << pair.j << ")"
                       << " Height = " << myPair.height << std::endl;
                *trace << "Update Graphics Information " << std::endl;
                Write_Pair_Listing(*trace, sequence, thisStruct);
            }
            if (found != IJ_Pair_To_ITs_Height_Count.end())
                IJ_Pair_To_ITs_Height_Count.erase(found);
            for (auto itr = IJ_Pair_To_ITs_Height_Count.begin();
                 itr != IJ_Pair_To_ITs_Height_Count.end(); ++itr) {
                // The closed pair is already erased, so just the pairs around it lose one; their
                // deepest count stays.
                --itr->second.second;
            }
            ++itrByJ;
        }
        // Always one event while a cursor remains, so even a malformed list ends.
        openingNext =
            itrByI != orderByI.cend() && (itrByJ == orderByJ.cend() || itrByI->i < itrByJ->j);
        closingNext = !openingNext && itrByJ != orderByJ.cend();
    }
}
