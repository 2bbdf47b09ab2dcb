#include "rna/rna.h"

#include <filesystem>
#include <fstream>
#include <iostream>

#include "render/drawing.h"
#include "render/heights.h"
#include "render/listing.h"

RNA::RNA(bool verbose) : verbose(verbose) {}

RNA::~RNA() = default;

bool RNA::Read_RNA_From_File(const char* fileName) {
    // A folder opens as a stream here, and reading it would pass for an empty sequence.
    std::error_code error;
    if (std::filesystem::is_directory(fileName, error)) return false;
    std::ifstream fin(fileName);
    if (!fin) return false;

    Read_RNA_From_Stream(fin);
    return true;
}

void RNA::Read_RNA_From_Stream(std::istream& in) {
    rnaString.clear();
    std::string oneMoreString;
    while (in >> oneMoreString) rnaString += oneMoreString;

    std::cout << "RNA=" << rnaString << std::endl;
    structures.clear();
    IJ_Pair_To_Subproblem.Reset(rnaString);
}

void RNA::Print_Base_Pairs(const RNA_2nd_Struct& structure) const {
    Write_Pair_Listing(std::cout, rnaString, structure);
}

void RNA::Add_Drawing_Info_For_RNA_2nd_Struct(RNA_2nd_Struct& thisStruct) const {
    if (thisStruct.empty()) return;
    Assign_Heights(thisStruct, rnaString, verbose ? &std::cout : nullptr);
    Print_Base_Pairs(thisStruct);
}

void RNA::Draw_RNA_2nd_Struct(const RNA_2nd_Struct& thisStruct, std::ostream& out) const {
    Write_Drawing(out, rnaString, thisStruct);
}

bool RNA::Reserve_Table(std::size_t availableBytes) {
    if (Subproblem_Table::Estimated_Bytes(rnaString.size()) > availableBytes) return false;
    return IJ_Pair_To_Subproblem.Reserve();
}

void RNA::Show_Progress_On(std::ostream* progressStream, std::chrono::milliseconds quietSpell) {
    progressOut = progressStream;
    progressQuietSpell = quietSpell;
}
