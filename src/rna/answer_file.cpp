/*
 * Writes the structures to the answer file, opening it before any are drawn so that an unusable
 * name costs no table fill.
 */
#include <cstring>

#include "render/drawing.h"
#include "rna/rna.h"
#include "system/output_file.h"

namespace {

// Gives why the answer file could not be had or committed.
std::string Problem_Of(const Atomic_Output_File& answer) {
    // Error 0 marks a file refused for its kind, for which strerror has no words.
    if (answer.Error() != 0) return std::strerror(answer.Error());
    return "it is not a regular file (a FIFO, a device or a socket)";
}

}  // namespace

bool RNA::Write_RNA_2nd_Structs(const char* fileName, std::size_t wantedCount) {
    answerFileProblem.clear();
    Atomic_Output_File answer(fileName);
    if (!answer.Is_Open()) {
        answerFileProblem = Problem_Of(answer);
        return false;
    }

    while (structures.size() < wantedCount) Add_One_RNA_2nd_Struct();
    // Structures already held count: with 3 held and 5 wanted, two are drawn; with 5 held and 3
    // wanted, all 5 are written.
    Write_Answer_Text(answer.Stream(), rnaString, structures);
    if (answer.Commit()) return true;
    answerFileProblem = Problem_Of(answer);
    return false;
}
