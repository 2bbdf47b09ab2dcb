/*
 * Writes the drawn structures to a file, opened first so that a failure to create it costs no
 * table fill.
 */
#include "render/drawing.h"
#include "rna/rna.h"
#include "system/output_file.h"

bool RNA::Write_RNA_2nd_Structs(const char* fileName, std::size_t wantedCount) {
    Atomic_Output_File answer(fileName);
    if (!answer.Is_Open()) return false;

    while (structures.size() < wantedCount) Add_One_RNA_2nd_Struct();
    Write_Answer_Text(answer.Stream(), rnaString, structures);
    return answer.Commit();
}
