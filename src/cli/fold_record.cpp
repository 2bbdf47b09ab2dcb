#include "cli/fold_record.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "render/drawing.h"
#include "render/heights.h"
#include "render/structure_formats.h"
#include "render/svg.h"

namespace {

// Gives the files of one structure: FOLDER/NAME_K with the extension.
std::filesystem::path Picture_Path(const std::string& folder, const Input_Record& input,
                                   std::size_t k, const char* extension) {
    return std::filesystem::path(folder) /
           (input.pictureName + "_" + std::to_string(k) + extension);
}

// Writes text into the file at path, replacing it; gives what went wrong, empty when written.
std::string Write_Text_File(const std::filesystem::path& path, const std::string& text) {
    errno = 0;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file) file << text;
    if (file) file.close();
    if (!file) {
        const int error = errno;
        return "cannot write " + path.string() +
               (error != 0 ? ": " + std::string(std::strerror(error)) : "");
    }
    return {};
}

}  // namespace

std::string Record_Name(const Input_Record& input) {
    return input.fileName + ": record \"" + input.record.header + "\"";
}

std::string Block_Title(const Input_Record& input, const Fold_Result& folded, std::size_t k,
                        Output_Format format, const Cli_Options& options) {
    // Viewers read any line of a connect table whose first and fifth words are numbers as a
    // base, so its title holds one word of the header, never the numbers of the rest.
    const std::string& header = input.record.header;
    std::string title =
        format == Output_Format::Ct ? header.substr(0, header.find_first_of(" \t")) : header;
    title += " structure " + std::to_string(k) + " of " + std::to_string(folded.structures.size());
    if (options.fold.count) title += ", optimal structures: " + folded.optimalCount;
    return title;
}

std::string Write_Picture_Files(const Input_Record& input, const Fold_Result& folded,
                                const Cli_Options& options) {
    const std::string& header = input.record.header;
    const std::string& sequence = input.record.sequence;
    for (std::size_t k = 0; k < folded.structures.size(); ++k) {
        const RNA_2nd_Struct& thisStruct = folded.structures[k];
        if (!options.svgFolder.empty()) {
            std::ostringstream picture;
            Write_Svg(picture, header, sequence, thisStruct);
            std::string failed = Write_Text_File(
                Picture_Path(options.svgFolder, input, k + 1, ".svg"), std::move(picture).str());
            if (!failed.empty()) return failed;
        }
        if (!options.drawingFolder.empty()) {
            RNA_2nd_Struct withHeights = thisStruct;
            Assign_Heights(withHeights, sequence, nullptr);
            std::ostringstream drawing;
            Write_Answer_Text(drawing, sequence, {withHeights});
            std::string failed =
                Write_Text_File(Picture_Path(options.drawingFolder, input, k + 1, ".txt"),
                                std::move(drawing).str());
            if (!failed.empty()) return failed;
        }
        if (!options.ctFolder.empty()) {
            std::ostringstream table;
            Write_Ct(table, Block_Title(input, folded, k + 1, Output_Format::Ct, options), sequence,
                     thisStruct);
            std::string failed = Write_Text_File(
                Picture_Path(options.ctFolder, input, k + 1, ".ct"), std::move(table).str());
            if (!failed.empty()) return failed;
        }
        if (!options.bpseqFolder.empty()) {
            std::ostringstream table;
            Write_Bpseq(table, Block_Title(input, folded, k + 1, Output_Format::Bpseq, options),
                        sequence, thisStruct);
            std::string failed = Write_Text_File(
                Picture_Path(options.bpseqFolder, input, k + 1, ".bpseq"), std::move(table).str());
            if (!failed.empty()) return failed;
        }
    }
    return {};
}

void Write_Record(std::ostream& out, const Input_Record& input, const Fold_Result& folded,
                  const Cli_Options& options) {
    const std::string& header = input.record.header;
    const std::string& sequence = input.record.sequence;
    if (options.format == Output_Format::Dot_Bracket) {
        // Without scores every line after the sequence is a structure, as viewers read the
        // format, so the count goes into the header line.
        out << '>' << header;
        if (options.fold.count && options.noScore) {
            out << ", optimal structures: " << folded.optimalCount;
        }
        out << '\n' << sequence << '\n';
        if (options.fold.count && !options.noScore) {
            out << "optimal structures: " << folded.optimalCount << '\n';
        }
    }
    for (std::size_t k = 0; k < folded.structures.size(); ++k) {
        const RNA_2nd_Struct& thisStruct = folded.structures[k];
        switch (options.format) {
            case Output_Format::Dot_Bracket:
                if (options.noScore) {
                    out << Dot_Bracket(thisStruct, sequence.size()) << '\n';
                } else {
                    Write_Dot_Bracket(out, sequence, thisStruct);
                }
                break;
            case Output_Format::Ct:
                Write_Ct(out, Block_Title(input, folded, k + 1, options.format, options), sequence,
                         thisStruct);
                break;
            case Output_Format::Bpseq:
                Write_Bpseq(out, Block_Title(input, folded, k + 1, options.format, options),
                            sequence, thisStruct);
                break;
        }
    }
}

Record_Result Process_Record(const Input_Record& input, const Cli_Options& options, int32_t threads,
                             std::size_t availableBytes,
                             const std::function<void(double)>& progress) {
    Record_Result result;
    if (!input.record.problem.empty()) {
        result.message = Record_Name(input) + ": " + input.record.problem;
        return result;
    }
    if (input.record.constraintLine != 0 && !options.fold.constraint) {
        result.message = Record_Name(input) + ": line " +
                         std::to_string(input.record.constraintLine) +
                         " is a line of hard constraints, which only --constraint folds with";
        return result;
    }
    if (!input.record.Is_Whole()) {
        result.message =
            Record_Name(input) + ": " + Too_Long_Text(input.record.length, options.fold);
        return result;
    }
    const Fold_Result folded =
        Fold_Sequence({input.record.header, input.record.sequence, input.record.constraint},
                      options.fold, threads, availableBytes, progress);
    if (!folded.Folded()) {
        result.message = Record_Name(input) + ": " + folded.message;
        return result;
    }
    result.moreThanListed = options.fold.all && folded.moreThanListed;
    std::ostringstream out;
    Write_Record(out, input, folded, options);
    result.output = std::move(out).str();
    result.folded = true;
    if (!input.pictureName.empty()) {
        const std::string failed = Write_Picture_Files(input, folded, options);
        if (!failed.empty()) {
            result.folded = false;
            result.message = Record_Name(input) + ": " + failed;
        }
    }
    return result;
}
