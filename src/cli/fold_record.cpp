#include "cli/fold_record.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <random>
#include <sstream>

#include "cli/record_seed.h"
#include "render/drawing.h"
#include "render/heights.h"
#include "render/radial_svg.h"
#include "render/structure_formats.h"
#include "render/svg.h"
#include "system/machine.h"
#include "traceback/list_all.h"
#include "traceback/walk.h"

namespace {

// The dialogue's words for a table that does not fit, said of one record, naming the options
// that count when they are given; about says how sure the figure of bytes is.
std::string Too_Long_Message(const Input_Record& input, const Cli_Options& options,
                             const char* about = "about") {
    const std::size_t bases = input.record.length;
    const std::string with = options.Counting() ? " with " + options.Counting_Options() : "";
    return Record_Name(input) + ": The sequence is too long to analyse here" + with + ": " +
           std::to_string(bases) + " bases need " + about + " " +
           Rounded_Size(Needed_Bytes(bases, options)) + ".";
}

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

std::size_t Needed_Bytes(std::size_t n, const Cli_Options& options) {
    const std::size_t table = Subproblem_Table::Estimated_Bytes(n);
    if (!options.Counting()) return table;
    const std::size_t counts = OPT_Struct_Counts::Estimated_Bytes(n);
    return table > std::numeric_limits<std::size_t>::max() - counts
               ? std::numeric_limits<std::size_t>::max()
               : table + counts;
}

void Draw_Counted_Structures(const OPT_Struct_Counts& counts, const Input_Record& input,
                             const Cli_Options& options, Folded_Record& folded) {
    folded.structures.clear();
    if (options.all) {
        OPT_Struct_Lister lister(counts);
        RNA_2nd_Struct thisStruct;
        while (folded.structures.size() < options.mostListed && lister.Next(thisStruct)) {
            folded.structures.push_back(thisStruct);
        }
        return;
    }
    std::mt19937_64 generator(
        Record_Seed(options.seed, input.record.header, input.record.sequence));
    folded.structures.resize(options.structures);
    for (RNA_2nd_Struct& thisStruct : folded.structures) counts.Draw_Uniform(generator, thisStruct);
}

std::string Write_Picture_Files(const Input_Record& input, const Folded_Record& folded,
                                const Cli_Options& options) {
    const std::string& header = input.record.header;
    const std::string& sequence = input.record.sequence;
    for (std::size_t k = 0; k < folded.structures.size(); ++k) {
        const RNA_2nd_Struct& thisStruct = folded.structures[k];
        if (!options.svgFolder.empty()) {
            std::ostringstream picture;
            if (options.layout == Picture_Layout::Radial) {
                Write_Radial_Svg(picture, header, sequence, thisStruct);
            } else {
                Write_Svg(picture, header, sequence, thisStruct);
            }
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
    return {};
}

void Draw_Structures(const Subproblem_Table& table, const Input_Record& input,
                     const Cli_Options& options, Folded_Record& folded) {
    const std::string& sequence = input.record.sequence;
    const auto n = static_cast<int32_t>(sequence.size());
    std::mt19937_64 generator(Record_Seed(options.seed, input.record.header, sequence));
    const Pick_Index pick = [&generator](std::size_t size) { return Index_Below(generator, size); };
    folded.structures.resize(options.structures);
    for (RNA_2nd_Struct& thisStruct : folded.structures) {
        Walk_One_OPT_Struct(table, 0, n - 1, thisStruct, pick);
    }
}

void Write_Record(std::ostream& out, const Input_Record& input, const Folded_Record& folded,
                  const Cli_Options& options) {
    const std::string& header = input.record.header;
    const std::string& sequence = input.record.sequence;
    if (options.format == Output_Format::Dot_Bracket) {
        out << '>' << header << '\n' << sequence << '\n';
        if (!folded.optimalCount.empty()) {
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
    const std::string& sequence = input.record.sequence;
    if (!input.record.Is_Whole() || Needed_Bytes(sequence.size(), options) > availableBytes) {
        result.message = Too_Long_Message(input, options);
        return result;
    }
    try {
        Subproblem_Table table;
        table.Reset(sequence, options.Model());
        if (!table.Reserve()) {
            result.message = Too_Long_Message(input, options);
            return result;
        }
        const auto n = static_cast<int32_t>(sequence.size());
        if (options.Model().Is_Valid_Interval(0, n - 1, n)) {
            table.Fill_From(0, n - 1, progress, threads);
        }
        Folded_Record folded;
        folded.maxPairs = table.Max_Pairs_Matched(0, n - 1);
        if (options.Counting()) {
            const std::size_t tableBytes = Subproblem_Table::Estimated_Bytes(sequence.size());
            const std::size_t budget =
                std::max(OPT_Struct_Counts::Estimated_Bytes(sequence.size()),
                         availableBytes > tableBytes ? availableBytes - tableBytes : 0);
            OPT_Struct_Counts counts;
            if (!counts.Count(table, sequence, budget)) {
                result.message = Too_Long_Message(input, options, "more than");
                return result;
            }
            folded.optimalCount = options.count ? counts.Total().get_str() : "";
            Draw_Counted_Structures(counts, input, options, folded);
            if (options.all && counts.Total() > folded.structures.size()) {
                result.message = Record_Name(input) + ": " + counts.Total().get_str() +
                                 " optimal structures, the first " +
                                 std::to_string(folded.structures.size()) +
                                 " listed (--max sets how many)";
            }
        } else {
            Draw_Structures(table, input, options, folded);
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
    } catch (const std::bad_alloc&) {
        result.output.clear();
        result.message = Too_Long_Message(input, options);
    } catch (const std::exception& error) {
        result.output.clear();
        result.message = Record_Name(input) + ": could not be folded: " + error.what();
    }
    return result;
}
