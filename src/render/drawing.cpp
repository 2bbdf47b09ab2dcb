/*
 * Draws a structure as text, one line per base, with nested pairs as brackets that reach further
 * right the higher they are. Write_Drawing walks the bases with two cursors, over the pairs sorted
 * by i and by j, and keeps the open pairs on a stack from which the bars are drawn. Heights must
 * be set beforehand, an enclosing pair higher than those inside it, or bars leave their columns.
 */
#include "render/drawing.h"

#include <algorithm>

namespace {

// The arm that ties a pair of height h to its base: columns 4 .. 2h + 2, then its bar.
void Append_Arm(std::string& line, int32_t height) {
    for (int32_t k = 1; k < height; ++k) line += "==";
    line += "=|";
}

// The bars of the open pairs, innermost first, each in column 2h + 3, starting right after
// the column of level.
void Append_Bars(std::string& line, const RNA_2nd_Struct& pairsInScope, int32_t level) {
    for (auto itr = pairsInScope.crbegin(); itr != pairsInScope.crend(); ++itr) {
        // With open heights 3 and 1 and level 0, the bar of 1 lands in column 5, and two more
        // blanks put that of 3 in column 9.
        for (int32_t k = 0; k < itr->height - level - 1; ++k) line += "  ";
        line += " |";
        level = itr->height;
    }
}

}  // namespace

void Write_Drawing(std::ostream& out, const std::string& sequence,
                   const RNA_2nd_Struct& thisStruct) {
    if (thisStruct.empty()) return;
    out << thisStruct.size() << " pairs in the following solution:" << std::endl;

    RNA_2nd_Struct orderByI = thisStruct;
    RNA_2nd_Struct orderByJ = thisStruct;
    std::sort(orderByI.begin(), orderByI.end(), Less_By_I());
    std::sort(orderByJ.begin(), orderByJ.end(), Less_By_J());
    auto itrByI = orderByI.cbegin();
    auto itrByJ = orderByJ.cbegin();
    bool openingNext = true;
    bool closingNext = false;
    RNA_2nd_Struct pairsInScope;
    std::string line;

    for (std::size_t p = 0; p < sequence.size(); ++p) {
        line.assign({static_cast<char>('0' + p % 10), ' ', sequence[p], ' '});
        const auto position = static_cast<int32_t>(p);
        if (openingNext && position == itrByI->i) {
            Append_Arm(line, itrByI->height);
            Append_Bars(line, pairsInScope, itrByI->height);
            // Pushed after the bars are drawn, because the arm already ends in this pair's own
            // bar.
            pairsInScope.push_back(*itrByI);
            ++itrByI;
        } else if (closingNext && position == itrByJ->j) {
            Append_Arm(line, itrByJ->height);
            // Pairs nest, so the one that closes is the last one opened; it goes before the bars
            // are drawn.
            if (!pairsInScope.empty()) pairsInScope.pop_back();
            Append_Bars(line, pairsInScope, itrByJ->height);
            ++itrByJ;
        } else {
            Append_Bars(line, pairsInScope, 0);
        }
        out << std::endl << line;
        openingNext =
            itrByI != orderByI.cend() && (itrByJ == orderByJ.cend() || itrByI->i < itrByJ->j);
        closingNext = !openingNext && itrByJ != orderByJ.cend();
    }
}

void Write_Answer_Text(std::ostream& out, const std::string& sequence,
                       const std::vector<RNA_2nd_Struct>& structures) {
    for (const RNA_2nd_Struct& structure : structures) {
        out << std::endl
            << std::endl
            << std::endl
            << "**************************************************" << std::endl;
        Write_Drawing(out, sequence, structure);
    }
}
