// The Python module rna_fold: the analysis of the command line for scripts and notebooks.
#include <fcntl.h>
#include <pybind11/eval.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
#include "analysis/kept_fold.h"
#include "analysis/record_seed.h"
#include "input/sequence_reader.h"
#include "model/hard_constraints.h"
#include "model/structure.h"
#include "render/picture.h"
#include "render/structure_formats.h"
#include "system/machine.h"
#include "system/progress.h"
#include "system/threads.h"

namespace py = pybind11;

namespace {

// How the module's messages name the fields of Fold_Options: by the arguments and methods
// that set them.
constexpr Field_Names pythonFieldNames = {"k",        "seed",       "gu",      "min_loop",
                                          "max_span", "constraint", "count()", "uniform=True",
                                          "all()",    "max",        "mea()",   "frequencies()"};

// Sequences shorter than this fill on one thread and need too little memory to ask the
// machine first (a failed allocation still gives the too-long message): a script that folds
// thousands of short ones should not read the system's files for each.
constexpr std::size_t shortSequence = 1024;

// Structures that take less than this are given without asking the machine for its memory
// first, as short sequences are folded.
constexpr std::size_t askedFreely = std::size_t{64} << 20U;

// Gives the memory the analysis of an n-base sequence may take.
std::size_t Memory_For(std::size_t n) {
    return n < shortSequence ? std::numeric_limits<std::size_t>::max() : Available_Memory_Bytes();
}

// Gives the name of value's type, for a message.
std::string Type_Name(const py::handle& value) {
    return Py_TYPE(value.ptr())->tp_name;
}

// Gives value as an int: TypeError unless it is an int (or has __index__) other than a bool.
py::int_ Checked_Int(const py::handle& value, const char* name) {
    if (PyBool_Check(value.ptr()) || PyIndex_Check(value.ptr()) == 0) {
        throw py::type_error(std::string(name) + " must be an int, not " + Type_Name(value));
    }
    auto number = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
    if (!number) throw py::error_already_set();
    return number;
}

// Gives the words of the command line for a value outside low to high, naming the argument.
std::string Range_Text(const char* name, const py::int_& number, const Whole_Range& range) {
    return std::string(name) + ": " +
           Not_In_Range_Text(py::repr(number).cast<std::string>(), range);
}

// Gives value as a whole number from low to high: TypeError as Checked_Int, ValueError in
// the command line's words when it lies outside.
int64_t Checked_Whole(const py::handle& value, int64_t low, int64_t high, const char* name) {
    const py::int_ number = Checked_Int(value, name);
    int overflow = 0;
    const long long whole = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    if (overflow != 0 || whole < low || whole > high) {
        throw py::value_error(Range_Text(
            name, number, Whole_Range{static_cast<uint64_t>(low), static_cast<uint64_t>(high)}));
    }
    return whole;
}

// Gives value as a whole number within the range of field, as Checked_Whole.
int64_t Checked_Whole(const py::handle& value, Fold_Field field, const char* name) {
    const Whole_Range range = Range_Of(field);
    return Checked_Whole(value, static_cast<int64_t>(range.low), static_cast<int64_t>(range.high),
                         name);
}

// Gives value as a flag: TypeError unless it is True or False (numpy's bool too).
bool Checked_Flag(const py::handle& value, const char* name) {
    py::detail::make_caster<bool> flag;
    if (!flag.load(value, false)) {
        throw py::type_error(std::string(name) + " must be True or False, not " + Type_Name(value));
    }
    return py::detail::cast_op<bool>(flag);
}

// Gives value as UTF-8, its lone surrogates kept as their three bytes (which the pictures
// replace), or throws TypeError unless it is a str.
std::string Checked_Text(const py::handle& value, const char* name) {
    if (!PyUnicode_Check(value.ptr())) {
        throw py::type_error(std::string(name) + " must be a str, not " + Type_Name(value));
    }
    const auto bytes = py::reinterpret_steal<py::bytes>(
        PyUnicode_AsEncodedString(value.ptr(), "utf-8", "surrogatepass"));
    if (!bytes) throw py::error_already_set();
    return bytes.cast<std::string>();
}

// The last character of ASCII.
constexpr Py_UCS4 asciiLast = 0x7F;

// Gives the characters of value, which must be a str of ASCII without NUL: TypeError for
// another type, ValueError naming the first other character and its position from 1.
std::string Checked_Ascii(const py::handle& value, const char* name) {
    if (!PyUnicode_Check(value.ptr())) {
        throw py::type_error(std::string(name) + " must be a str, not " + Type_Name(value));
    }
    Py_ssize_t length = 0;
    if (PyUnicode_IS_ASCII(value.ptr()) != 0) {
        const char* ascii = PyUnicode_AsUTF8AndSize(value.ptr(), &length);
        if (ascii == nullptr) throw py::error_already_set();
        if (std::memchr(ascii, 0, static_cast<std::size_t>(length)) == nullptr) {
            return {ascii, static_cast<std::size_t>(length)};
        }
    }
    length = PyUnicode_GetLength(value.ptr());
    std::string text;
    text.reserve(static_cast<std::size_t>(length));
    for (Py_ssize_t p = 0; p < length; ++p) {
        const Py_UCS4 c = PyUnicode_ReadChar(value.ptr(), p);
        if (c == 0 || c > asciiLast) {
            const py::str character(
                py::reinterpret_steal<py::object>(PyUnicode_FromOrdinal(static_cast<int>(c))));
            throw py::value_error("the " + std::string(name) + " holds " +
                                  Checked_Text(py::repr(character), name) + " at position " +
                                  std::to_string(p + 1) +
                                  "; only ASCII characters other than NUL are read");
        }
        text += static_cast<char>(c);
    }
    return text;
}

// Gives the letters of text as the command line folds them (lower case as upper, T as U,
// white space dropped; a letter other than A, C, G, U and T, '-' and '.' keep their place
// and never pair), or throws as Checked_Ascii, or ValueError in the command line's words for
// a character that is no base (a digit, punctuation).
std::string Folded_Sequence(const py::handle& text) {
    const std::string ascii = Checked_Ascii(text, "sequence");
    std::string folded;
    folded.reserve(ascii.size());
    for (const char c : ascii) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') continue;
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && c != '-' && c != '.') {
            const py::object character =
                py::reinterpret_steal<py::object>(PyUnicode_FromOrdinal(static_cast<int>(c)));
            throw py::value_error(py::repr(character).cast<std::string>() + " at position " +
                                  std::to_string(folded.size() + 1) +
                                  " is not a base; a sequence holds letters, '-' and '.'");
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

// Gives the picture of pairs over sequence in the layout as SVG text.
std::string Svg_Text(const std::string& sequence, const RNA_2nd_Struct& pairs,
                     const std::string& title, Picture_Layout layout = Picture_Layout::Arc) {
    std::ostringstream out;
    Write_Picture(out, layout, title, sequence, pairs);
    if (!out) throw std::bad_alloc();
    return out.str();
}

// One sequence folded and kept, with the lock that lets several Python threads ask it at once.
class Python_Fold {
  public:
    Python_Fold(const py::handle& text, const py::handle& gu, const py::handle& minLoop,
                const py::handle& maxSpan, const py::handle& threadsAsked,
                const py::handle& constraintAsked, const py::handle& headerAsked) {
        options.guPairs = Checked_Flag(gu, "gu");
        options.minLoop =
            static_cast<int32_t>(Checked_Whole(minLoop, Fold_Field::Min_Loop, "min_loop"));
        if (!maxSpan.is_none()) {
            options.maxSpan =
                static_cast<int32_t>(Checked_Whole(maxSpan, Fold_Field::Max_Span, "max_span"));
        }
        if (const std::optional<Fold_Options_Problem> problem = Check_Fold_Options(options)) {
            throw py::value_error(Problem_Text(*problem, options, pythonFieldNames));
        }
        if (!threadsAsked.is_none()) {
            threads = static_cast<int32_t>(Checked_Whole(threadsAsked, 1, mostThreads, "threads"));
        }
        header = Checked_Text(headerAsked, "header");
        sequence = Folded_Sequence(text);
        if (threadsAsked.is_none()) threads = sequence.size() < shortSequence ? 1 : Thread_Count();
        std::optional<Hard_Constraints> constraints = Hard_Constraints();
        std::string message;
        if (!constraintAsked.is_none()) {
            constraints = Hard_Constraints::Parse(Checked_Ascii(constraintAsked, "constraint"),
                                                  sequence.size(), message);
            if (!constraints) throw py::value_error(message);
            constrained = !constraints->Is_Empty();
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

    // Gives k structures by the walk, or drawn uniformly, from a generator seeded by seed, the
    // header and the sequence alone, as the command line draws them.
    std::vector<std::string> Structures(const py::handle& kAsked, const py::handle& seedAsked,
                                        const py::handle& uniformAsked) {
        const auto k = static_cast<std::size_t>(
            Checked_Whole(kAsked, 0, static_cast<int64_t>(mostStructures), "k"));
        const py::int_ seedNumber = Checked_Int(seedAsked, "seed");
        const unsigned long long seed = PyLong_AsUnsignedLongLong(seedNumber.ptr());
        if (PyErr_Occurred() != nullptr) {
            PyErr_Clear();
            throw py::value_error(Range_Text("seed", seedNumber, Range_Of(Fold_Field::Seed)));
        }
        const bool uniform = Checked_Flag(uniformAsked, "uniform");
        Fold_Options asked = options;
        asked.structures = k;
        asked.uniform = uniform;
        Check_Fits(asked);
        if (uniform) Ensure_Counted();
        std::vector<RNA_2nd_Struct> drawn;
        {
            py::gil_scoped_release unlocked;
            std::mt19937_64 generator(Record_Seed(seed, header, sequence));
            drawn = uniform ? fold.Draw_Uniform(k, generator) : fold.Walk(k, generator);
        }
        return Dot_Brackets(drawn);
    }

    // Gives the first most optimal structures in dot-bracket order.
    std::vector<std::string> All(const py::handle& mostAsked) {
        const auto most =
            static_cast<std::size_t>(Checked_Whole(mostAsked, Fold_Field::Most_Listed, "max"));
        Fold_Options asked = options;
        asked.all = true;
        asked.mostListed = most;
        Check_Fits(asked);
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
            std::mt19937_64 generator(Record_Seed(defaultSeed, header, sequence));
            first = fold.Walk(1, generator);
        }
        return Svg_Text(sequence, first.front(), header);
    }

    // Gives the sequence as folded.
    const std::string& Sequence() const { return sequence; }

  private:
    // Throws ValueError with the command line's too-long message when the structures asked
    // would not fit into the memory left beside the table, which already holds its own.
    void Check_Fits(const Fold_Options& asked) const {
        Fold_Options none = options;
        none.structures = 0;
        const std::size_t held = Needed_Bytes(sequence.size(), none, constrained);
        const std::size_t needed = Needed_Bytes(sequence.size(), asked, constrained);
        const std::size_t more = needed > held ? needed - held : 0;
        if (more >= askedFreely && more > Available_Memory_Bytes()) {
            throw py::value_error(
                Too_Long_Text(sequence.size(), asked, pythonFieldNames, "about", constrained));
        }
    }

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
    bool constrained = false;
    std::string header;
    std::string sequence;
    Kept_Fold fold{pythonFieldNames};
    std::mutex counting;
};

// Gives bytes read from a file as a str, any byte that is not UTF-8 as U+FFFD.
py::str Decoded(const std::string& bytes) {
    auto text = py::reinterpret_steal<py::str>(
        PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "replace"));
    if (!text) throw py::error_already_set();
    return text;
}

// The records of a sequence file, one by one, as the command line reads them; one thread at a
// time reads, whichever threads ask.
class Record_Iterator {
  public:
    // Opens the file named by path (bytes as the system names it), "-" for standard input.
    Record_Iterator(const std::string& path, std::string shownPath)
        : name(std::move(shownPath)), reader(std::make_unique<Sequence_Reader>(path)) {}

    // Gives the next (header, sequence), or stops; throws ValueError when the file cannot be
    // read or is no sequence file.
    py::tuple Next() {
        Sequence_Record record;
        Sequence_Reader::Outcome outcome = Sequence_Reader::Outcome::End;
        std::string error;
        {
            py::gil_scoped_release unlocked;
            const std::lock_guard<std::mutex> lock(reading);
            if (reader) {
                outcome = reader->Next(record);
                if (outcome != Sequence_Reader::Outcome::Record) {
                    error = reader->Error_Text();
                    reader.reset();
                }
            }
        }
        if (outcome == Sequence_Reader::Outcome::Record) {
            return py::make_tuple(Decoded(record.header), Decoded(record.sequence));
        }
        if (outcome == Sequence_Reader::Outcome::Error) throw py::value_error(name + ": " + error);
        throw py::stop_iteration();
    }

  private:
    std::string name;
    std::mutex reading;
    std::unique_ptr<Sequence_Reader> reader;
};

// Refuses to make an object of the module's classes other than by the module's calls: one
// made by __new__ alone would have nothing inside to answer with.
PyObject* Refused_New(PyTypeObject* type, PyObject* /*args*/, PyObject* /*keywords*/) {
    PyErr_Format(PyExc_TypeError, "%s objects are made by the rna_fold module's calls",
                 type->tp_name);
    return nullptr;
}

// Makes the class's objects only by the module's calls.
void Refuse_New(const py::handle& madeClass) {
    auto* type = reinterpret_cast<PyTypeObject*>(madeClass.ptr());
    type->tp_new = Refused_New;
    PyType_Modified(type);
}

// Makes the exception for a file that cannot be opened: the OSError of its errno (so
// FileNotFoundError for a missing file), which is also a ValueError as every error of the
// module's values; the classes are made once per kind, in the module.
const char* const openErrorCode = R"(
def _open_error(number, path):
    import os
    base = type(OSError(number, ""))
    made = _open_errors.get(base)
    if made is None:
        made = type(base.__name__, (base, ValueError), {"__module__": "rna_fold"})
        _open_errors[base] = made
    return made(number, os.strerror(number), path)
_open_errors = {}
)";

// Throws the module's open error for path when the file cannot be opened for reading or is a
// folder.
void Check_Openable(const std::string& path, const py::object& shown) {
    if (path == "-") return;
    int error = 0;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
    } else {
        struct stat status {};
        if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) error = EISDIR;
        close(fd);
    }
    if (error == 0) return;
    const py::object raised = py::module_::import("rna_fold").attr("_open_error")(error, shown);
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(raised.ptr())), raised.ptr());
    throw py::error_already_set();
}

}  // namespace

PYBIND11_MODULE(rna_fold, module) {
    module.doc() =
        "Secondary structures of RNA by maximum base pairing, exactly: the largest number of "
        "pairs, the exact number of optimal structures, draws and listings of them, and "
        "pictures.";
    module.attr("__version__") = RNA_FOLD_VERSION;
    // Each docstring starts with its own signature, which inspect.signature() reads too.
    py::options options;
    options.disable_function_signatures();

    py::exec(openErrorCode, module.attr("__dict__"));

    const auto foldClass =
        py::class_<Python_Fold>(module, "Fold",
                                "A sequence folded by rna_fold.fold(): its table is kept, so its "
                                "structures can be asked for again and again.")
            .def_property_readonly(
                "pairs", [](Python_Fold* self) { return self->Pairs(); },
                "The largest number of base pairs of a secondary structure.")
            .def_property_readonly(
                "sequence", [](Python_Fold* self) { return self->Sequence(); },
                "The sequence as folded: upper case, T read as U, white space dropped.")
            .def(
                "count", [](Python_Fold* self) { return self->Count(); },
                "count(self, /)\n--\n\n"
                "The exact number of optimal structures, as a Python int (counted once).")
            .def(
                "structures",
                [](Python_Fold* self, const py::handle& k, const py::handle& seed,
                   const py::handle& uniform) { return self->Structures(k, seed, uniform); },
                py::arg("k") = 1, py::arg("seed") = defaultSeed, py::arg("uniform") = false,
                "structures(self, /, k=1, seed=1, uniform=False)\n--\n\n"
                "A list of k optimal structures in dot-bracket: by the random walk back through "
                "the table, or drawn uniformly among all optimal structures when uniform is True. "
                "The same seed gives the same structures on every run; with fold(..., header=H) "
                "they are those the command line draws for a record of header H with --seed seed "
                "(and --uniform).")
            .def(
                "all", [](Python_Fold* self, const py::handle& most) { return self->All(most); },
                py::arg("max") = 1000,
                "all(self, /, max=1000)\n--\n\n"
                "The first max optimal structures in dot-bracket order ('(' before ')' before "
                "'.'), as the command line's --all lists them.")
            .def(
                "mea", [](Python_Fold* self) { return self->Mea(); },
                "mea(self, /)\n--\n\n"
                "The most representative optimal structure in dot-bracket, as the command line's "
                "--mea: the optimal structure whose pairs' frequencies have the greatest sum, the "
                "first in the order of all() among equal sums. The same on every run.")
            .def(
                "frequencies", [](Python_Fold* self) { return self->Frequencies(); },
                "frequencies(self, /)\n--\n\n"
                "A dict {(i, j): p} of every pair held by at least one optimal structure, "
                "positions "
                "from 0, p the exact fraction of the optimal structures that hold it, as the "
                "command line's --dot-plot.")
            .def(
                "_repr_svg_", [](Python_Fold* self) { return self->Svg(); },
                "_repr_svg_(self, /)\n--\n\n"
                "The arc diagram of the first structure of structures(), titled with the header, "
                "shown inline by Jupyter.")
            .def("__repr__", [](Python_Fold* self) {
                const Python_Fold& folded = (*self);
                return "<rna_fold.Fold of " + std::to_string(folded.Sequence().size()) +
                       " bases, " + std::to_string(folded.Pairs()) + " pairs>";
            });
    Refuse_New(foldClass);

    module.def(
        "fold",
        [](const py::handle& seq, const py::handle& gu, const py::handle& minLoop,
           const py::handle& maxSpan, const py::handle& threads, const py::handle& constraint,
           const py::handle& header) {
            return std::make_unique<Python_Fold>(seq, gu, minLoop, maxSpan, threads, constraint,
                                                 header);
        },
        py::arg("seq"), py::arg("gu") = false,
        py::arg("min_loop") = Pairing_Model::defaultMinHairpin, py::arg("max_span") = py::none(),
        py::arg("threads") = py::none(), py::kw_only(), py::arg("constraint") = py::none(),
        py::arg("header") = "",
        "fold(seq, gu=False, min_loop=4, max_span=None, threads=None, *, constraint=None, "
        "header='')\n--\n\n"
        "Folds seq, a str, and gives a Fold. Letters are read as the command line reads them: "
        "lower case as upper, T as U, white space dropped; other letters, '-' and '.' keep "
        "their place and never pair, and any other character (a digit, punctuation) is no "
        "base and raises ValueError. gu lets G-U pair too, min_loop is the least number of "
        "unpaired "
        "bases inside a hairpin, max_span the largest j - i of a pair (None: no limit), "
        "threads the threads of the fill (None: RNA_FOLD_THREADS, else every usable core), "
        "constraint a line of hard constraints as RNAfold writes them, one mark per base (. "
        "none, x unpaired, ( and ) paired with each other, | paired, < with a later base, > "
        "with an earlier one; None: none), which every structure, count and frequency then "
        "meets, and header the record's header, which seeds the draws and titles the picture "
        "as on the command line. Raises TypeError for an argument of the wrong type (a bool "
        "is no int, an int no bool), ValueError for a bad value (a character that is not "
        "ASCII, a number out of range, a constraint that is wrong or that no structure "
        "meets) or a sequence too long for the memory left. The fill releases the "
        "interpreter's lock.");

    module.def(
        "svg",
        [](const py::handle& seq, const py::handle& dotBracket, const py::handle& layoutAsked,
           const py::handle& title) {
            const std::string folded = Folded_Sequence(seq);
            const RNA_2nd_Struct pairs =
                Parsed_Dot_Bracket(Checked_Ascii(dotBracket, "dot_bracket"), folded.size());
            const std::optional<Picture_Layout> layout =
                Layout_Named(Checked_Text(layoutAsked, "layout"));
            if (!layout) {
                throw py::value_error("layout: " + py::repr(layoutAsked).cast<std::string>() +
                                      " is not one of 'arc', 'radial'");
            }
            return Svg_Text(folded, pairs, Checked_Text(title, "title"), *layout);
        },
        py::arg("seq"), py::arg("dot_bracket"), py::arg("layout") = "arc", py::arg("title") = "",
        "svg(seq, dot_bracket, layout='arc', title='')\n--\n\n"
        "The SVG picture of a structure of seq given in dot-bracket, as a str, byte for byte "
        "what the command line's --svg draws for a record of header title: layout 'arc' (an "
        "arc diagram) or 'radial' (the 2D drawing of stems and loops, as --layout radial). "
        "Raises TypeError for an argument that is not a str, ValueError for a structure that "
        "does not fit seq or an unknown layout.");

    const auto recordsClass =
        py::class_<Record_Iterator>(module, "_Records")
            .def("__iter__", [](Record_Iterator* records) -> Record_Iterator& { return *records; })
            .def("__next__", [](Record_Iterator* records) { return records->Next(); });
    Refuse_New(recordsClass);

    module.def(
        "read_fasta",
        [](const py::handle& path) {
            const py::object raw = py::module_::import("os").attr("fsencode")(path);
            std::string bytes = raw.cast<std::string>();
            if (bytes.find('\0') != std::string::npos) {
                throw py::value_error("the path holds a NUL character");
            }
            const py::object shown = py::module_::import("os").attr("fsdecode")(raw);
            Check_Openable(bytes, shown);
            return std::make_unique<Record_Iterator>(bytes, Checked_Text(shown, "path"));
        },
        py::arg("path"),
        "read_fasta(path)\n--\n\n"
        "An iterator of (header, sequence) over the records of a file, FASTA or plain (one "
        "record named after the file), gzip-compressed or not, read as the command line reads "
        "it; path is a str, bytes or os.PathLike, '-' standard input. Streamed, so a file of "
        "any size can be read. Raises the OSError of the system (FileNotFoundError, ...), "
        "which is also a ValueError, when the file cannot be opened, and ValueError when it "
        "cannot be read or is not a sequence file.");
}
