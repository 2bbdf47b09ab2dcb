#include "rna/rna.h"

#include <array>
#include <iostream>
#include <locale>
#include <new>

#include "render/drawing.h"
#include "render/heights.h"
#include "render/listing.h"
#include "rna/analysis_cost.h"
#include "system/input_file.h"
#include "system/machine.h"

RNA::RNA(bool verbose) : verbose(verbose) {}

RNA::~RNA() = default;

bool RNA::Read_RNA_From_File(const char* fileName) {
    Regular_File_Buffer file(fileName);
    if (!file.Is_Open()) return false;
    std::istream in(&file);
    Read_RNA_From_Stream(in);
    return true;
}

void RNA::Read_RNA_From_Stream(std::istream& in) {
    // The old analysis goes first, so that its memory serves the new sequence.
    std::string().swap(rnaString);
    structures = {};
    IJ_Pair_To_Subproblem.Reset(rnaString);
    sequenceLength = 0;
    sequenceKept = true;
    // Asking the machine costs more than a short load, and a short sequence is always kept.
    constexpr std::size_t alwaysKept = std::size_t{1} << 16;
    std::optional<std::size_t> keptAtMost;

    // The words are joined as operator>> would split them, but read in chunks and echoed as
    // they come, so that a word longer than memory is never held whole.
    const auto& letters = std::use_facet<std::ctype<char>>(in.getloc());
    // Left uninitialised: each read fills what it uses.
    std::array<char, std::size_t{1} << 13> chunk;
    std::cout << "RNA=";
    std::streambuf* source = in.rdbuf();
    std::streamsize got = 0;
    while (source != nullptr && (got = source->sgetn(chunk.data(), chunk.size())) > 0) {
        const char* end = chunk.data() + got;
        const char* word = letters.scan_not(std::ctype_base::space, chunk.data(), end);
        while (word < end) {
            const char* wordEnd = letters.scan_is(std::ctype_base::space, word, end);
            const auto length = static_cast<std::size_t>(wordEnd - word);
            std::cout.write(word, static_cast<std::streamsize>(length));
            sequenceLength += length;
            if (sequenceLength > alwaysKept && !keptAtMost) {
                keptAtMost =
                    Longest_Analysable_Length(memoryLimit.value_or(Available_Memory_Bytes()), 1);
            }
            if (keptAtMost && sequenceLength > *keptAtMost) sequenceKept = false;
            if (sequenceKept) {
                try {
                    rnaString.append(word, length);
                } catch (const std::bad_alloc&) {
                    sequenceKept = false;
                }
            }
            if (!sequenceKept) std::string().swap(rnaString);
            word = letters.scan_not(std::ctype_base::space, wordEnd, end);
        }
    }
    in.setstate(std::ios::eofbit);
    std::cout << std::endl;
    IJ_Pair_To_Subproblem.Reset(rnaString);
}

void RNA::Forget_Analysis() {
    structures = {};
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
    if (!sequenceKept) return false;
    if (Least_Analysis_Bytes(rnaString.size()) > availableBytes) return false;
    return IJ_Pair_To_Subproblem.Reserve();
}

void RNA::Show_Progress_On(std::ostream* progressStream, std::chrono::milliseconds quietSpell) {
    progressOut = progressStream;
    progressQuietSpell = quietSpell;
}
