#include "cli/fold_record.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "render/dot_plot.h"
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
    }
    if (!options.dotPlotFolder.empty()) {
        const std::filesystem::path stem =
            std::filesystem::path(options.dotPlotFolder) / (input.pictureName + "_dp");
        std::ostringstream text;
        Write_Dot_Plot_Text(text, folded.frequencies);
        std::string failed = Write_Text_File(stem.string() + ".txt", std::move(text).str());
        if (!failed.empty()) return failed;
        // The record's structure is the first one written.
        const RNA_2nd_Struct none;
        std::ostringstream picture;
        Write_Dot_Plot_Svg(picture, header, sequence, folded.optimalCount, folded.frequencies,
                           folded.structures.empty() ? none : folded.structures.front());
        failed = Write_Text_File(stem.string() + ".svg", std::move(picture).str());
        if (!failed.empty()) return failed;
    }
    return {};
}

void Write_Record(std::ostream& out, const Input_Record& input, const Fold_Result& folded,
                  const Cli_Options& options) {
    const std::string& header = input.record.header;
    const std::string& sequence = input.record.sequence;
    if (options.format == Output_Format::Dot_Bracket) {
        out << '>' << header << '\n' << sequence << '\n';
        if (options.fold.count) {
            out << "optimal structures: " << folded.optimalCount << '\n';
        }
    }
    for (const RNA_2nd_Struct& thisStruct : folded.structures) {
        switch (options.format) {
            case Output_Format::Dot_Bracket:
                Write_Dot_Bracket(out, sequence, thisStruct);
                break;
            case Output_Format::Ct:
                Write_Ct(out, header, sequence, thisStruct);
                break;
            case Output_Format::Bpseq:
                Write_Bpseq(out, header, sequence, thisStruct);
                break;
        }
    }
}

Record_Result Process_Record(const Input_Record& input, const Cli_Options& options, int32_t threads,
                             std::size_t availableBytes,
                             const std::function<void(double)>& progress) {
    Record_Result result;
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
    if (options.fold.all && folded.moreThanListed) {
        result.message = Record_Name(input) + ": " + folded.optimalCount +
                         " optimal structures, the first " +
                         std::to_string(folded.structures.size()) + " listed (--max sets how many)";
    }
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
