#include "cli/fold_record.h"

#include <exception>
#include <new>
#include <random>
#include <sstream>

#include "cli/record_seed.h"
#include "render/structure_formats.h"
#include "system/machine.h"
#include "traceback/walk.h"

namespace {

// The dialogue's words for a table that does not fit, said of one record.
std::string Too_Long_Message(const Input_Record& input) {
    const std::size_t bases = input.record.length;
    return Record_Name(input) +
           ": The sequence is too long to analyse here: " + std::to_string(bases) +
           " bases need about " + Rounded_Size(Subproblem_Table::Estimated_Bytes(bases)) + ".";
}

}  // namespace

std::string Record_Name(const Input_Record& input) {
    return input.fileName + ": record \"" + input.record.header + "\"";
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
    if (!input.record.Is_Whole() ||
        Subproblem_Table::Estimated_Bytes(sequence.size()) > availableBytes) {
        result.message = Too_Long_Message(input);
        return result;
    }
    try {
        Subproblem_Table table;
        table.Reset(sequence, options.Model());
        if (!table.Reserve()) {
            result.message = Too_Long_Message(input);
            return result;
        }
        const auto n = static_cast<int32_t>(sequence.size());
        if (options.Model().Is_Valid_Interval(0, n - 1, n)) {
            table.Fill_From(0, n - 1, progress, threads);
        }
        Folded_Record folded;
        folded.maxPairs = table.Max_Pairs_Matched(0, n - 1);
        Draw_Structures(table, input, options, folded);
        std::ostringstream out;
        Write_Record(out, input, folded, options);
        result.output = std::move(out).str();
        result.folded = true;
    } catch (const std::bad_alloc&) {
        result.output.clear();
        result.message = Too_Long_Message(input);
    } catch (const std::exception& error) {
        result.output.clear();
        result.message = Record_Name(input) + ": could not be folded: " + error.what();
    }
    return result;
}
