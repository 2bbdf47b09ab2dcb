/*
 * Turns one input record into the text and the files a run gives for it. Process_Record first
 * refuses what cannot be folded, then folds the record, builds its text in memory with
 * Write_Record and last writes the files asked for with Write_Picture_Files. Nothing here prints:
 * the text and the reason for a failure go back in the Record_Result, and the caller decides where
 * they end up. Text and files share Block_Title and the format writers, so a table in the output
 * and the same table in a file read alike.
 */
#include "cli/fold_record.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>

#include "render/dot_plot.h"
#include "render/drawing.h"
#include "render/heights.h"
#include "render/picture.h"
#include "render/structure_formats.h"

namespace {

// Gives the files of one structure: FOLDER/NAME_K with the extension.
std::filesystem::path Picture_Path(const std::string& folder, const std::string& name,
                                   std::size_t k, const char* extension) {
    // The callers pass k counted from 1 and an extension with its dot: folder "out", name "seq"
    // and k 2 with ".svg" give out/seq_2.svg.
    return std::filesystem::path(folder) / (name + "_" + std::to_string(k) + extension);
}

// Gives why a picture file was refused, for a message.
std::string Refusal_Text(const Atomic_Output_File& file) {
    switch (file.Refusal()) {
        case Output_Refusal::Link:
            return "it is a symbolic link, and pictures are never written through one";
        case Output_Refusal::Not_A_Regular_File:
            // An error number here means a system call failed, so its own text says more than the
            // fixed one.
            return file.Error() != 0 ? std::strerror(file.Error())
                                     : "it is not a regular file (a FIFO, a device or a socket)";
        case Output_Refusal::Kept_File:
            return "it is a file this run reads or writes";
        case Output_Refusal::Taken:
            return "the name is taken";
        case Output_Refusal::None:
        case Output_Refusal::Failed:
            break;
    }
    // EIO stands in when no error number was kept, since strerror(0) would report success in a
    // message about a failure.
    return std::strerror(file.Error() != 0 ? file.Error() : EIO);
}

}  // namespace

// Run_Records puts this figure into the fold options before it asks for the longest record that
// fits. Dot-bracket has one character per base, the tables a whole line per base: a structure of
// 1000 bases counts as 1000, 16000 or 32000 bytes. A format not named here gets the largest
// figure.
std::size_t Text_Bytes_Per_Base(Output_Format format) {
    constexpr std::size_t dotBracket = 1;
    constexpr std::size_t bpseqLine = 16;
    constexpr std::size_t ctLine = 32;
    return format == Output_Format::Dot_Bracket ? dotBracket
           : format == Output_Format::Bpseq     ? bpseqLine
                                                : ctLine;
}

// A headerless file of one line gives false: nothing is joined there, so there is nothing to tell
// the user.
bool Joins_Lines(const Sequence_Reader& reader, std::size_t lines, const Cli_Options& options) {
    return !options.lines && reader.Is_Headerless() && lines > 1;
}

std::string Joined_Lines_Note(const std::string& fileName, std::size_t lines) {
    return fileName + ": its " + std::to_string(lines) +
           " lines are folded as one sequence, as a file without '>' is read; --lines folds "
           "each line as a record";
}

// record.header holds only the start of the header, hence the dots after it; headerLength still
// tells the full size.
std::string Header_Too_Long_Message(const std::string& fileName, const Sequence_Record& record) {
    return fileName + ": record \"" + record.header + "...\": the header is too long to keep (" +
           std::to_string(record.headerLength) + " bytes); the record is not folded";
}

std::string Record_Name(const Input_Record& input) {
    // A header far longer than a line is named by its start, as the reader cuts one.
    constexpr std::size_t longestNamed = 1000;
    const std::string& header = input.record.header;
    // The limit and the length of the cut are two constants: a header of 1000 bytes is named
    // whole, one of 1001 is cut to its first namingHeaderBytes bytes.
    if (header.size() > longestNamed) {
        return input.fileName + ": record \"" + header.substr(0, namingHeaderBytes) + "...\"";
    }
    return input.fileName + ": record \"" + header + "\"";
}

std::string Block_Title(const Input_Record& input, const Fold_Result& folded, std::size_t k,
                        Output_Format format, const Cli_Options& options) {
    // Viewers read any line of a connect table whose first and fifth words are numbers as a
    // base, so its title holds one word of the header, never the numbers of the rest.
    const std::string& header = input.record.header;
    // Without a blank find_first_of gives npos and substr keeps the whole header. "seq1 12 34"
    // becomes "seq1" for a connect table and stays as it is for the other formats.
    std::string title =
        format == Output_Format::Ct ? header.substr(0, header.find_first_of(" \t")) : header;
    title += " structure " + std::to_string(k) + " of " + std::to_string(folded.structures.size());
    if (options.fold.count) title += ", optimal structures: " + folded.optimalCount;
    return title;
}

// Gives an empty string when every file was written, otherwise the reason for the first failure.
// It stops there, and files committed before it stay in place.
std::string Write_Picture_Files(const Input_Record& input, const Fold_Result& folded,
                                const Cli_Options& options, const Picture_Run& run) {
    const std::string& header = input.record.header;
    const std::string& sequence = input.record.sequence;
    // What an earlier run left at a name is replaced, whole, by a move; a link at the name is
    // never written through, and a file of the run itself never replaced.
    Output_Rules rules;
    rules.followLinks = false;
    rules.replaceFile = true;
    rules.keptFiles = run.keptFiles;
    // A picture lost to a crash of the machine is drawn again; syncing each of thousands
    // would make them cost several times the fold.
    rules.sync = false;
    std::string failed;
    // Writes one file under the rules, its content from write; gives false, with failed
    // saying why, when it could not be written whole.
    const auto writeFile = [&](const std::filesystem::path& path,
                               const std::function<void(std::ostream&)>& write) {
        Atomic_Output_File file(path.string(), Temporary_Kind::Unnamed_If_Possible, rules);
        if (file.Is_Open()) {
            // The stream's state is not looked at after writing; Commit() alone decides whether
            // the file counts as written. A failed open and a failed commit both end in the
            // message below.
            write(file.Stream());
            if (file.Commit()) return true;
        }
        failed = "cannot write " + path.string() + ": " + Refusal_Text(file);
        return false;
    };

    const std::string& name = input.pictureName;
    for (std::size_t k = 0; k < folded.structures.size(); ++k) {
        const RNA_2nd_Struct& thisStruct = folded.structures[k];
        // An empty folder name means that kind of file was not asked for, and && then skips the
        // write. The same holds for the other folders below.
        if (!options.svgFolder.empty() &&
            !writeFile(Picture_Path(options.svgFolder, name, k + 1, ".svg"),
                       [&](std::ostream& out) {
                           Write_Picture(out, options.layout, header, sequence, thisStruct);
                       })) {
            return failed;
        }
        if (!options.drawingFolder.empty() &&
            !writeFile(Picture_Path(options.drawingFolder, name, k + 1, ".txt"),
                       [&](std::ostream& out) {
                           // The heights go onto a copy, because folded is const and the writers
                           // after this one, and the caller, still use the structure without them.
                           RNA_2nd_Struct withHeights = thisStruct;
                           Assign_Heights(withHeights, sequence, nullptr);
                           Write_Answer_Text(out, sequence, {withHeights});
                       })) {
            return failed;
        }
        if (!options.ctFolder.empty() &&
            !writeFile(Picture_Path(options.ctFolder, name, k + 1, ".ct"), [&](std::ostream& out) {
                // The format is fixed by the folder, not taken from options.format: a connect
                // table may be asked for while the output itself is dot-bracket.
                Write_Ct(out, Block_Title(input, folded, k + 1, Output_Format::Ct, options),
                         sequence, thisStruct);
            })) {
            return failed;
        }
        if (!options.bpseqFolder.empty() &&
            !writeFile(
                Picture_Path(options.bpseqFolder, name, k + 1, ".bpseq"), [&](std::ostream& out) {
                    Write_Bpseq(out,
                                Block_Title(input, folded, k + 1, Output_Format::Bpseq, options),
                                sequence, thisStruct);
                })) {
            return failed;
        }
    }
    if (!options.dotPlotFolder.empty()) {
        // "_dp" keeps NAME_dp.txt apart from the NAME_1.txt of a drawing when both go to one
        // folder. The extensions are appended to a string, so a dot within the name is kept.
        const std::string stem =
            (std::filesystem::path(options.dotPlotFolder) / (name + "_dp")).string();
        if (!writeFile(stem + ".txt",
                       [&](std::ostream& out) { Write_Dot_Plot_Text(out, folded.frequencies); })) {
            return failed;
        }
        // The record's structure is the first one written.
        const RNA_2nd_Struct none;
        // front() of an empty list is undefined, so an empty structure takes its place when no
        // structure was listed.
        if (!writeFile(stem + ".svg", [&](std::ostream& out) {
                Write_Dot_Plot_Svg(out, header, sequence, folded.optimalCount, folded.frequencies,
                                   folded.structures.empty() ? none : folded.structures.front());
            })) {
            return failed;
        }
    }
    return {};
}

// Only dot-bracket has a head for the whole record, written even when no structure follows; the
// table formats repeat a title on each block instead.
void Write_Record(std::ostream& out, const Input_Record& input, const Fold_Result& folded,
                  const Cli_Options& options) {
    const std::string& header = input.record.header;
    const std::string& sequence = input.record.sequence;
    if (options.format == Output_Format::Dot_Bracket) {
        // Without scores every line after the sequence is a structure, as viewers read the
        // format, so the count goes into the header line.
        out << '>' << header;
        // Gives for example ">seq1, optimal structures: 4"; with scores the count gets a line of
        // its own after the sequence.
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

// The checks run from the cheapest on, and each one that fails returns with a message and no
// output. threads, availableBytes and progress are only passed on to the fold.
Record_Result Process_Record(const Input_Record& input, const Cli_Options& options, int32_t threads,
                             std::size_t availableBytes, const Picture_Run& run,
                             const std::function<void(double)>& progress) {
    Record_Result result;
    if (!input.record.problem.empty()) {
        result.message = Record_Name(input) + ": " + input.record.problem;
        return result;
    }
    // A constraintLine of 0 means the record has none. Folding without the constraint would give
    // an answer to another question than the input asks, so the record is refused.
    if (input.record.constraintLine != 0 && !options.fold.constraint) {
        result.message = Record_Name(input) + ": line " +
                         std::to_string(input.record.constraintLine) +
                         " is a line of hard constraints, which only --constraint folds with";
        return result;
    }
    // A record beyond the bases the reader keeps is only counted, so its sequence must not reach
    // the fold; its length is still known and goes into the message.
    if (!input.record.Is_Whole()) {
        result.tooLong = true;
        result.message = Record_Name(input) + ": " +
                         Too_Long_Text(input.record.length, options.fold, cliFieldNames);
        return result;
    }
    Fold_Result folded =
        Fold_Sequence({input.record.header, input.record.sequence, input.record.constraint},
                      options.fold, cliFieldNames, threads, availableBytes, progress);
    if (!folded.Folded()) {
        // A fold can fail for reasons other than length; those leave tooLong alone and give only
        // their message.
        result.tooLong = folded.outcome == Fold_Result::Outcome::Too_Long;
        result.message = Record_Name(input) + ": " + folded.message;
        return result;
    }
    result.moreThanListed = options.fold.all && folded.moreThanListed;
    // The text is complete before any of it is handed on, so a failure halfway leaves no part of a
    // record in the output.
    std::ostringstream out;
    Write_Record(out, input, folded, options);
    // A stream that could not grow only goes bad: its text is cut, never to be written.
    if (!out) {
        result.message =
            Record_Name(input) + ": its output could not be built: " + std::strerror(ENOMEM);
        return result;
    }
    // Calling str() on an rvalue lets a C++20 library hand over the buffer instead of copying it,
    // which counts when many structures are listed.
    result.output = std::move(out).str();
    result.folded = true;
    if (!input.pictureName.empty()) {
        const std::string failed = Write_Picture_Files(input, folded, options, run);
        if (!failed.empty()) {
            // A file that fails takes back folded, while output keeps the text already built, so
            // the caller gets both the text and the message.
            result.folded = false;
            result.message = Record_Name(input) + ": " + failed;
        }
    }
    // The move comes last because the steps above still read folded; without keepFolds the fold is
    // freed on return.
    if (options.keepFolds && result.folded) result.fold = std::move(folded);
    return result;
}
