/*
 * Tops up the stored structures to the wanted number, then writes each as a separated block to the
 * named file.
 */
#include <fstream>

#include "rna/rna.h"

bool RNA::Write_RNA_2nd_Structs(const char* fileName, std::size_t wantedCount) {
    std::ofstream fout(fileName);
    if (!fout) return false;

    while (structures.size() < wantedCount) Add_One_RNA_2nd_Struct();
    // Goes over all stored structures, so more than wantedCount are written when more were already
    // held.
    for (const RNA_2nd_Struct& structure : structures) {
        fout << std::endl
             << std::endl
             << std::endl
             << "**************************************************" << std::endl;
        const RNA_2nd_Struct thisStructure = structure;
        Draw_RNA_2nd_Struct(thisStructure, fout);
    }
    return true;
}
