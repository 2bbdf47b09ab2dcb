#include <fstream>

#include "render/drawing.h"
#include "rna/rna.h"

bool RNA::Write_RNA_2nd_Structs(const char* fileName, std::size_t wantedCount) {
    std::ofstream fout(fileName);
    if (!fout) return false;

    while (structures.size() < wantedCount) Add_One_RNA_2nd_Struct();
    Write_Answer_Text(fout, rnaString, structures);
    return true;
}
