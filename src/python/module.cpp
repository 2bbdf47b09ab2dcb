// The Python module rna_fold: the analysis of the command line for scripts and notebooks.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "analysis/fold_options.h"
#include "analysis/fold_sequence.h"
#include "analysis/record_seed.h"
#include "analysis/sequence_fold.h"
#include "input/sequence_reader.h"
#include "model/hard_constraints.h"
#include "model/structure.h"
#include "render/radial_svg.h"
#include "render/structure_formats.h"
#include "render/svg.h"
#include "system/machine.h"
#include "system/progress.h"
#include "system/threads.h"

namespace py = pybind11;

namespace {

// The most threads, structures and listed structures one call may ask for, as on the command
// line; more would only exhaust the machine.
constexpr int64_t mostThreads = 1024;
constexpr int64_t mostStructures = 1000000;
constexpr int64_t mostMinLoop = 1000000;

// Sequences shorter than this fill on one thread and need too little memory to ask the
// machine first (a failed allocation still gives the too-long message): a script that folds
// thousands of short ones should not read the system's files for each.
constexpr std::size_t shortSequence = 1024;

// Gives the memory the analysis of an n-base sequence may take.
std::size_t Memory_For(std::size_t n) {
    return n < shortSequence ? std::numeric_limits<std::size_t>::max() : Available_Memory_Bytes();
}

// Gives value as a whole number from low to high, or throws ValueError in the command line's
// words, naming the argument.
int64_t Checked_Whole(const py::int_& value, int64_t low, int64_t high, const char* name) {
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow != 0 || number < low || number > high) {
        throw py::value_error(std::string(name) + ": " + py::repr(value).cast<std::string>() +
                              " is not a whole number from " + std::to_string(low) + " to " +
                              std::to_string(high));
    }
    return number;
}

// Gives the letters of text as they are folded (lower case as upper, T as U, blanks and line
// ends dropped), or throws ValueError for a character that is no base.
std::string Folded_Sequence(const std::string& text) {
    std::string folded;
    folded.reserve(text.size());
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && c != '-' && c != '.') {
            throw py::value_error("the sequence holds '" + std::string(1, c) +
                                  "', which is not a base");
        }
        folded += Folded_Base(c);
    }
    return folded;
}

// Gives the Python int written in decimal by digits.
py::int_ Python_Int(const std::string& digits) {
    PyObject* number = PyLong_FromString(digits.c_str(), nullptr, 10);
    if (number == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::int_>(number);
}

// Gives the pairs of a dot-bracket string for a sequence of n bases, or throws ValueError.
RNA_2nd_Struct Parsed_Dot_Bracket(const std::string& dotBracket, std::size_t n) {
    if (dotBracket.size() != n) {
        throw py::value_error("the structure has " + std::to_string(dotBracket.size()) +
                              " characters for a sequence of " + std::to_string(n) + " bases");
    }
    RNA_2nd_Struct pairs;
    std::vector<int32_t> open;
    for (std::size_t p = 0; p < n; ++p) {
        const char c = dotBracket[p];
        if (c == '(') {
            open.push_back(static_cast<int32_t>(p));
        } else if (c == ')') {
            if (open.empty()) {
                throw py::value_error("the ')' at position " + std::to_string(p + 1) +
                                      " closes no '('");
            }
            pairs.push_back(Base_Pair{open.back(), static_cast<int32_t>(p), 0});
            open.pop_back();
        } else if (c != '.') {
            throw py::value_error("the structure holds '" + std::string(1, c) +
                                  "'; only '(', ')' and '.' are allowed");
        }
    }
    if (!open.empty()) {
        throw py::value_error("the '(' at position " + std::to_string(open.back() + 1) +
                              " is never closed");
    }
    std::sort(pairs.begin(), pairs.end(), Less_By_I());
    return pairs;
}

// Gives the arc diagram of pairs over sequence, or with radial its 2D drawing, as SVG text.
std::string Svg_Text(const std::string& sequence, const RNA_2nd_Struct& pairs,
                     const std::string& title, bool radial = false) {
    std::ostringstream out;
    if (radial) {
        Write_Radial_Svg(out, title, sequence, pairs);
    } else {
        Write_Svg(out, title, sequence, pairs);
    }
    if (!out) throw std::bad_alloc();
    return out.str();
}

// One sequence folded and kept, with the lock that lets several Python threads ask it at once.
class Python_Fold {
  public:
    Python_Fold(const std::string& text, bool gu, const py::int_& minLoop,
                const py::object& maxSpan, const py::object& threadsAsked,
                const py::object& constraintAsked) {
        options.guPairs = gu;
        options.minLoop = static_cast<int32_t>(Checked_Whole(minLoop, 0, mostMinLoop, "min_loop"));
        if (!maxSpan.is_none()) {
            if (!py::isinstance<py::int_>(maxSpan) || py::isinstance<py::bool_>(maxSpan)) {
                throw py::type_error("max_span must be an int or None");
            }
            options.maxSpan = static_cast<int32_t>(
                Checked_Whole(maxSpan.cast<py::int_>(), options.minLoop + 1,
                              std::numeric_limits<int32_t>::max(), "max_span"));
        }
        sequence = Folded_Sequence(text);
        threads = sequence.size() < shortSequence ? 1 : Thread_Count();
        if (!threadsAsked.is_none()) {
            if (!py::isinstance<py::int_>(threadsAsked) ||
                py::isinstance<py::bool_>(threadsAsked)) {
                throw py::type_error("threads must be an int or None");
            }
            threads = static_cast<int32_t>(
                Checked_Whole(threadsAsked.cast<py::int_>(), 1, mostThreads, "threads"));
        }
        std::optional<Hard_Constraints> constraints = Hard_Constraints();
        std::string message;
        if (!constraintAsked.is_none()) {
            if (!py::isinstance<py::str>(constraintAsked)) {
                throw py::type_error("constraint must be a str or None");
            }
            constraints = Hard_Constraints::Parse(constraintAsked.cast<std::string>(),
                                                  sequence.size(), message);
            if (!constraints) throw py::value_error(message);
        }
        bool filled = false;
        {
            py::gil_scoped_release unlocked;
            // Shows nothing; a test may hold the fill under way through the environment.
            Fill_Progress progress(nullptr, std::chrono::milliseconds(0), sequence.size());
            filled = fold.Fill(sequence, options, threads, Memory_For(sequence.size()),
                               std::ref(progress), message, std::move(*constraints));
        }
        if (!filled) throw py::value_error(message);
        if (fold.Max_Pairs() < 0) throw py::value_error("no structure meets the constraint");
    }

    // Gives the largest number of pairs.
    int32_t Pairs() const { return fold.Max_Pairs(); }

    // Gives the exact number of optimal structures.
    py::int_ Count() {
        Ensure_Counted();
        return Python_Int(fold.Counts().Total().get_str());
    }

    // Gives k structures by the walk, or drawn uniformly, from a generator seeded by seed and
    // the sequence alone.
    std::vector<std::string> Structures(const py::int_& kAsked, const py::int_& seedAsked,
                                        bool uniform) {
        const auto k = static_cast<std::size_t>(Checked_Whole(kAsked, 0, mostStructures, "k"));
        const unsigned long long seed = PyLong_AsUnsignedLongLong(seedAsked.ptr());
        if (PyErr_Occurred() != nullptr) {
            PyErr_Clear();
            throw py::value_error("seed: " + py::repr(seedAsked).cast<std::string>() +
                                  " is not a whole number from 0 to " +
                                  std::to_string(std::numeric_limits<uint64_t>::max()));
        }
        if (uniform) Ensure_Counted();
        std::vector<RNA_2nd_Struct> drawn;
        {
            py::gil_scoped_release unlocked;
            std::mt19937_64 generator(Record_Seed(seed, "", sequence));
            drawn = uniform ? fold.Draw_Uniform(k, generator) : fold.Walk(k, generator);
        }
        return Dot_Brackets(drawn);
    }

    // Gives the first most optimal structures in dot-bracket order.
    std::vector<std::string> All(const py::int_& mostAsked) {
        const auto most =
            static_cast<std::size_t>(Checked_Whole(mostAsked, 1, mostStructures, "max"));
        Ensure_Counted();
        std::vector<RNA_2nd_Struct> listed;
        {
            py::gil_scoped_release unlocked;
            listed = fold.List(most);
        }
        return Dot_Brackets(listed);
    }

    // Gives the most representative optimal structure, as --mea.
    std::string Mea() {
        std::string message;
        RNA_2nd_Struct best;
        bool found = false;
        {
            py::gil_scoped_release unlocked;
            const std::lock_guard<std::mutex> lock(counting);
            found = fold.Most_Representative(Memory_For(sequence.size()), best, message);
        }
        if (!found) throw py::value_error(message);
        return Dot_Bracket(best, sequence.size());
    }

    // Gives {(i, j): p} for every pair held by an optimal structure, positions from 0.
    py::dict Frequencies() {
        std::string message;
        bool found = false;
        std::vector<Pair_Frequency> pairs;
        {
            py::gil_scoped_release unlocked;
            const std::lock_guard<std::mutex> lock(counting);
            found = fold.Find_Frequencies(Memory_For(sequence.size()), message);
            if (found) pairs = fold.Frequencies();
        }
        if (!found) throw py::value_error(message);
        py::dict frequencies;
        for (const Pair_Frequency& pair : pairs) {
            frequencies[py::make_tuple(pair.i, pair.j)] = pair.frequency;
        }
        return frequencies;
    }

    // Gives the arc diagram of the first structure of the walk, for notebooks.
    std::string Svg() {
        std::vector<RNA_2nd_Struct> first;
        {
            py::gil_scoped_release unlocked;
            std::mt19937_64 generator(Record_Seed(defaultSeed, "", sequence));
            first = fold.Walk(1, generator);
        }
        return Svg_Text(sequence, first.front(), "");
    }

    // Gives the sequence as folded.
    const std::string& Sequence() const { return sequence; }

  private:
    // Counts the optimal structures once, with the lock of this fold and without the
    // interpreter's; throws ValueError with the too-long message when they do not fit.
    void Ensure_Counted() {
        std::string message;
        bool counted = false;
        {
            py::gil_scoped_release unlocked;
            const std::lock_guard<std::mutex> lock(counting);
            counted = fold.Count(Memory_For(sequence.size()), message);
        }
        if (!counted) throw py::value_error(message);
    }

    std::vector<std::string> Dot_Brackets(const std::vector<RNA_2nd_Struct>& structures) const {
        std::vector<std::string> texts;
        texts.reserve(structures.size());
        for (const RNA_2nd_Struct& thisStruct : structures) {
            texts.push_back(Dot_Bracket(thisStruct, sequence.size()));
        }
        return texts;
    }

    Fold_Options options;
    int32_t threads = 1;
    std::string sequence;
    Sequence_Fold fold;
    std::mutex counting;
};

// The records of a sequence file, one by one, as the command line reads them.
class Record_Iterator {
  public:
    explicit Record_Iterator(const std::string& path)
        : reader(std::make_unique<Sequence_Reader>(path)) {}

    // Gives the next (header, sequence), or stops; throws ValueError when the file cannot be
    // read or is no sequence file.
    py::tuple Next() {
        if (!reader) throw py::stop_iteration();
        Sequence_Record record;
        Sequence_Reader::Outcome outcome = Sequence_Reader::Outcome::End;
        {
            py::gil_scoped_release unlocked;
            outcome = reader->Next(record);
        }
        if (outcome == Sequence_Reader::Outcome::Record) {
            return py::make_tuple(record.header, record.sequence);
        }
        const std::string error = reader->Error_Text();
        reader.reset();
        if (outcome == Sequence_Reader::Outcome::Error) throw py::value_error(error);
        throw py::stop_iteration();
    }

  private:
    std::unique_ptr<Sequence_Reader> reader;
};

}  // namespace

PYBIND11_MODULE(rna_fold, module) {
    module.doc() =
        "Secondary structures of RNA by maximum base pairing, exactly: the largest number of "
        "pairs, the exact number of optimal structures, draws and listings of them, and "
        "pictures.";
    module.attr("__version__") = RNA_FOLD_VERSION;

    py::class_<Python_Fold>(module, "Fold",
                            "A sequence folded by rna_fold.fold(): its table is kept, so its "
                            "structures can be asked for again and again.")
        .def_property_readonly("pairs", &Python_Fold::Pairs,
                               "The largest number of base pairs of a secondary structure.")
        .def_property_readonly("sequence", &Python_Fold::Sequence,
                               "The sequence as folded: upper case, T read as U.")
        .def("count", &Python_Fold::Count,
             "The exact number of optimal structures, as a Python int (counted once).")
        .def("structures", &Python_Fold::Structures, py::arg("k") = 1, py::arg("seed") = 1,
             py::arg("uniform") = false,
             "A list of k optimal structures in dot-bracket: by the random walk back through "
             "the table, or drawn uniformly among all optimal structures when uniform is True. "
             "The same seed gives the same structures on every run.")
        .def("all", &Python_Fold::All, py::arg("max") = 1000,
             "The first max optimal structures in dot-bracket order ('(' before ')' before "
             "'.'), as the command line's --all lists them.")
        .def("mea", &Python_Fold::Mea,
             "The most representative optimal structure in dot-bracket, as the command line's "
             "--mea: the optimal structure whose pairs' frequencies have the greatest sum, the "
             "first in the order of all() among equal sums. The same on every run.")
        .def("frequencies", &Python_Fold::Frequencies,
             "A dict {(i, j): p} of every pair held by at least one optimal structure, positions "
             "from 0, p the exact fraction of the optimal structures that hold it, as the "
             "command line's --dot-plot.")
        .def("_repr_svg_", &Python_Fold::Svg,
             "The arc diagram of the first structure, shown inline by Jupyter.");

    module.def(
        "fold",
        [](const py::object& sequence, bool gu, const py::int_& minLoop, const py::object& maxSpan,
           const py::object& threads, const py::object& constraint) {
            if (!py::isinstance<py::str>(sequence)) {
                throw py::type_error("the sequence must be a str");
            }
            return std::make_unique<Python_Fold>(sequence.cast<std::string>(), gu, minLoop, maxSpan,
                                                 threads, constraint);
        },
        py::arg("seq"), py::kw_only(), py::arg("gu") = false,
        py::arg("min_loop") = Pairing_Model::defaultMinHairpin, py::arg("max_span") = py::none(),
        py::arg("threads") = py::none(), py::arg("constraint") = py::none(),
        "Folds seq (letters as the command line reads them: lower case as upper, T as U; any "
        "letter other than A, C, G, U keeps its place and never pairs) and gives a Fold. gu "
        "lets G-U pair too, min_loop is the least number of unpaired bases inside a hairpin, "
        "max_span the largest j - i of a pair (None: no limit), threads the threads of the fill "
        "(None: RNA_FOLD_THREADS, else every usable core), constraint a line of hard constraints "
        "as RNAfold writes them, one mark per base (. none, x unpaired, ( and ) paired with each "
        "other, | paired, < with a later base, > with an earlier one; None: none), which every "
        "structure, count and frequency then meets. Raises ValueError for a bad value, a "
        "constraint that is wrong or that no structure meets, "
        "or a sequence too long for the memory left. The fill releases the interpreter's lock.");

    module.def(
        "svg",
        [](const py::object& sequence, const py::object& dotBracket, const std::string& layout,
           const std::string& title) {
            if (!py::isinstance<py::str>(sequence) || !py::isinstance<py::str>(dotBracket)) {
                throw py::type_error("the sequence and the structure must be str");
            }
            const std::string folded = Folded_Sequence(sequence.cast<std::string>());
            const RNA_2nd_Struct pairs =
                Parsed_Dot_Bracket(dotBracket.cast<std::string>(), folded.size());
            if (layout != "arc" && layout != "radial") {
                throw py::value_error("layout: " + layout + " is not one of arc, radial");
            }
            return Svg_Text(folded, pairs, title, layout == "radial");
        },
        py::arg("seq"), py::arg("dot_bracket"), py::arg("layout") = "arc", py::arg("title") = "",
        "The SVG picture of a structure of seq given in dot-bracket, as the command line's "
        "--svg draws it, as a str: layout 'arc' (an arc diagram) or 'radial' (the 2D drawing "
        "of stems and loops, as --layout radial).");

    py::class_<Record_Iterator>(module, "_Records")
        .def("__iter__", [](Record_Iterator& records) -> Record_Iterator& { return records; })
        .def("__next__", &Record_Iterator::Next);

    module.def(
        "read_fasta",
        [](const py::object& path) {
            const py::object text = py::module_::import("os").attr("fsdecode")(path);
            if (!py::isinstance<py::str>(text)) throw py::type_error("the path must be a str");
            return Record_Iterator(text.cast<std::string>());
        },
        py::arg("path"),
        "An iterator of (header, sequence) over the records of a file, FASTA or plain (one "
        "record named after the file), gzip-compressed or not, read as the command line reads "
        "it; streamed, so a file of any size can be read. Raises ValueError when the file "
        "cannot be read or is not a sequence file.");
}
