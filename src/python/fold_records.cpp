#include "python/fold_records.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/fold_record.h"
#include "cli/options.h"
#include "cli/record_loop.h"
#include "cli/shard.h"
#include "input/sequence_reader.h"
#include "python/arguments.h"
#include "render/structure_formats.h"
#include "system/machine.h"
#include "system/message_text.h"
#include "system/threads.h"

namespace {

// How fold_records's messages name the fields of Fold_Options: by its arguments.
constexpr Field_Names batchFieldNames = {"structures", "seed", "gu",    "min_loop",
                                         "max_span",   "",     "count", "uniform",
                                         "",           "",     "mea",   "frequencies"};

// How many records are given back between two looks for an interrupt.
constexpr std::size_t recordsBetweenLooks = 256;

// The name the messages give records that came as pairs, taken off again.
const std::string pairsName = "records";

// What the batch keeps of a record until it is given to Python.
struct Kept_Result {
    std::string header;
    std::string sequence;
    bool folded = false;
    int32_t pairs = 0;
    std::vector<std::string> structures;
    std::string count;
    std::vector<Pair_Frequency> frequencies;
    std::string error;
};

// Gives the part that shard names, (K, N) or "K/N" as --shard K/N, or throws TypeError or
// ValueError in the command line's words.
Shard Checked_Shard(const py::handle& value) {
    Shard shard;
    if (PyUnicode_Check(value.ptr())) {
        if (!Parse_Shard(Checked_Text(value, "shard"), shard)) {
            throw py::value_error("shard: " + py::repr(value).cast<std::string>() +
                                  Shard_Rule_Text("K/N"));
        }
        return shard;
    }
    const bool pair =
        (PyTuple_Check(value.ptr()) || PyList_Check(value.ptr())) && py::len(value) == 2;
    if (!pair) {
        throw py::type_error("shard must be a pair (K, N) or a str 'K/N', not " + Type_Name(value));
    }
    const py::int_ index = Checked_Int(value[py::int_(0)], "shard");
    const py::int_ count = Checked_Int(value[py::int_(1)], "shard");
    int overflow = 0;
    const long long k = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    const long long n = overflow != 0 ? 0 : PyLong_AsLongLongAndOverflow(count.ptr(), &overflow);
    if (overflow != 0 || k < 1 || k > n || n > mostShards) {
        throw py::value_error("shard: " + py::repr(value).cast<std::string>() +
                              Shard_Rule_Text("(K, N)"));
    }
    return Shard{static_cast<uint32_t>(k), static_cast<uint32_t>(n)};
}

// Gives the options of the command line that the request asks for, or throws TypeError or
// ValueError naming the argument.
Cli_Options Options_Of(const Batch_Request& request) {
    Cli_Options options;
    Fold_Options& fold = options.fold;
    fold.structures = static_cast<std::size_t>(
        Checked_Whole(request.structures, Fold_Field::Structures, "structures"));
    fold.seed = Checked_Seed(request.seed, "seed");
    fold.count = Checked_Flag(request.count, "count");
    fold.uniform = Checked_Flag(request.uniform, "uniform");
    fold.mea = Checked_Flag(request.mea, "mea");
    fold.guPairs = Checked_Flag(request.gu, "gu");
    fold.minLoop =
        static_cast<int32_t>(Checked_Whole(request.minLoop, Fold_Field::Min_Loop, "min_loop"));
    if (!request.maxSpan.is_none()) {
        fold.maxSpan =
            static_cast<int32_t>(Checked_Whole(request.maxSpan, Fold_Field::Max_Span, "max_span"));
    }
    fold.frequencies = Checked_Flag(request.frequencies, "frequencies");
    if (const std::optional<Fold_Options_Problem> problem = Check_Fold_Options(fold)) {
        throw py::value_error(Problem_Text(*problem, fold, batchFieldNames));
    }
    const std::string format = Checked_Text(request.format, "format");
    if (format == "db") {
        options.format = Output_Format::Dot_Bracket;
    } else if (format == "ct") {
        options.format = Output_Format::Ct;
    } else if (format == "bpseq") {
        options.format = Output_Format::Bpseq;
    } else {
        throw py::value_error("format: " + py::repr(request.format).cast<std::string>() +
                              " is not one of 'db', 'ct', 'bpseq'");
    }
    fold.textBytesPerBase = Text_Bytes_Per_Base(options.format);
    options.noScore = Checked_Flag(request.noScore, "no_score");
    options.lines = Checked_Flag(request.lines, "lines");
    options.threads =
        request.threads.is_none()
            ? Thread_Count()
            : static_cast<int32_t>(Checked_Whole(request.threads, 1, mostThreads, "threads"));
    options.keepFolds = !Checked_Flag(request.text, "text");
    if (!request.shard.is_none()) options.shard = Checked_Shard(request.shard);
    return options;
}

// Replaces record with the (header, sequence) pair item, the letters read as fold() reads
// them; a sequence that cannot be folded keeps its text and gets its problem. Throws
// TypeError unless item is a pair of str.
void Take_Pair(const py::handle& item, Sequence_Record& record) {
    const bool pair = (PyTuple_Check(item.ptr()) || PyList_Check(item.ptr())) && py::len(item) == 2;
    if (!pair) {
        throw py::type_error("records must be (header, sequence) pairs, not " + Type_Name(item));
    }
    const py::object first = item[py::int_(0)];
    const py::object second = item[py::int_(1)];
    record = Sequence_Record{};
    record.header = Checked_Text(first, "header");
    record.headerLength = record.header.size();
    if (!PyUnicode_Check(second.ptr())) {
        throw py::type_error("sequence must be a str, not " + Type_Name(second));
    }
    if (record.header.find_first_of("\r\n") != std::string::npos) {
        record.problem = "the header holds a line end, which no FASTA header can";
    }
    std::string ascii;
    try {
        ascii = Checked_Ascii(second, "sequence");
    } catch (const py::value_error& error) {
        if (record.problem.empty()) record.problem = error.what();
    }
    if (record.problem.empty()) record.problem = Fold_Letters(ascii, record.sequence);
    if (!record.problem.empty()) record.sequence = ascii;
    record.length = record.sequence.size();
}

// Gives bytes as a str, any byte that is not UTF-8 as U+FFFD.
py::str Replaced(const std::string& bytes) {
    auto text = py::reinterpret_steal<py::str>(
        PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "replace"));
    if (!text) throw py::error_already_set();
    return text;
}

// Gives the result of one record as Python gets it, made as the request's result type.
py::object Python_Result(const Batch_Request& request, const Kept_Result& kept,
                         const Cli_Options& options) {
    if (!kept.folded) {
        return request.resultType(Replaced(kept.header), Replaced(kept.sequence), py::none(),
                                  py::list(), py::none(), py::none(), Replaced(kept.error));
    }
    py::list structures;
    for (const std::string& structure : kept.structures) structures.append(py::str(structure));
    py::object frequencies = py::none();
    if (options.fold.frequencies) {
        py::dict shares;
        for (const Pair_Frequency& pair : kept.frequencies) {
            shares[py::make_tuple(pair.i, pair.j)] = pair.frequency;
        }
        frequencies = shares;
    }
    const py::object count = options.fold.count ? py::object(Python_Int(kept.count)) : py::none();
    return request.resultType(Replaced(kept.header), py::str(kept.sequence), kept.pairs, structures,
                              count, frequencies, py::none());
}

}  // namespace

py::object Fold_Records(const Batch_Request& request) {
    const Cli_Options options = Options_Of(request);
    const bool fromPairs = request.path.is_none();
    if (fromPairs && !request.shard.is_none()) {
        throw py::type_error(
            "shard cuts a file: give its path, or slice the (header, sequence) pairs");
    }
    const bool text = !options.keepFolds;
    const std::string fileName = fromPairs ? pairsName : Checked_Text(request.shown, "path");
    const std::string path = fromPairs ? std::string() : request.path.cast<std::string>();

    std::string output;
    std::vector<std::string> messages;
    std::vector<Kept_Result> kept;
    std::optional<py::error_already_set> interrupt;
    std::size_t given = 0;
    const Record_Sink sink = [&](const Input_Record* input, Record_Result&& result) {
        if (++given % recordsBetweenLooks == 0) {
            const py::gil_scoped_acquire locked;
            if (PyErr_CheckSignals() != 0) {
                interrupt.emplace();
                return false;
            }
        }
        std::string message = std::move(result.message);
        // Records that came as pairs are named by their header alone.
        if (fromPairs && message.starts_with(pairsName + ": ")) {
            message.erase(0, pairsName.size() + 2);
        }
        // A header or a file name may hold what would drive a terminal that shows the warning.
        message = Escape_Control_Characters(message);
        if (text) {
            output += result.output;
            if (!message.empty()) messages.push_back(std::move(message));
            return true;
        }
        // A remark about the input, which is no record's result.
        if (input == nullptr && result.folded) {
            messages.push_back(std::move(message));
            return true;
        }
        Kept_Result one;
        one.error = std::move(message);
        if (input != nullptr) {
            one.header = input->record.header;
            one.sequence = input->record.sequence;
        }
        if (result.folded && result.fold) {
            const Fold_Result& fold = *result.fold;
            one.folded = true;
            one.pairs = fold.maxPairs;
            for (const RNA_2nd_Struct& structure : fold.structures) {
                one.structures.push_back(Dot_Bracket(structure, one.sequence.size()));
            }
            one.count = fold.optimalCount;
            one.frequencies = fold.frequencies;
        }
        kept.push_back(std::move(one));
        return true;
    };
    // Nothing is said at the end of a batch without --all.
    std::ostringstream said;
    Record_Loop loop(options, options.threads, sink, said);
    if (fromPairs) {
        bool going = true;
        for (const py::handle item : py::iter(request.records)) {
            Input_Record input{fileName, {}, {}};
            Take_Pair(item, input.record);
            {
                const py::gil_scoped_release unlocked;
                going = loop.Add(std::move(input));
            }
            if (!going) break;
        }
        if (going) {
            const py::gil_scoped_release unlocked;
            loop.Finish();
        }
    } else {
        std::string failed;
        {
            const py::gil_scoped_release unlocked;
            const std::size_t keptBases =
                Longest_Foldable(Available_Memory_Bytes(), options.fold) + 1;
            Sharded_Input input;
            // No picture takes the names of the records before the part.
            failed = input.Prepare({path}, options.shard, options.lines, true);
            if (failed.empty() && Add_Shard_Records(input, {fileName}, options, keptBases, loop)) {
                loop.Finish();
            }
        }
        if (!failed.empty()) throw py::value_error(Escape_Control_Characters(failed));
    }
    if (interrupt) throw std::move(*interrupt);
    if (text) {
        auto written = py::reinterpret_steal<py::str>(PyUnicode_DecodeUTF8(
            output.data(), static_cast<Py_ssize_t>(output.size()), "surrogateescape"));
        if (!written) throw py::error_already_set();
        py::list shownMessages;
        for (const std::string& message : messages) shownMessages.append(Replaced(message));
        return py::make_tuple(written, shownMessages);
    }
    py::list results;
    for (const Kept_Result& one : kept) results.append(Python_Result(request, one, options));
    py::list remarks;
    for (const std::string& message : messages) remarks.append(Replaced(message));
    return py::make_tuple(results, remarks);
}
