// The compiled part of the Python package rna_fold, rna_fold._rna_fold: the analysis of the
// command line for scripts and notebooks. The package over it gives the public calls.
#include <fcntl.h>
#include <pybind11/numpy.h>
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
#include "cli/fold_record.h"
#include "input/sequence_reader.h"
#include "model/hard_constraints.h"
#include "model/structure.h"
#include "python/arguments.h"
#include "python/fold_records.h"
#include "render/picture.h"
#include "render/structure_formats.h"
#include "system/machine.h"
#include "system/message_text.h"
#include "system/progress.h"
#include "system/threads.h"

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
            throw py::value_error("the structure holds '" +
                                  Escape_Control_Characters(std::string(1, c)) +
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

// Gives the layout named, or throws TypeError or ValueError for another.
Picture_Layout Checked_Layout(const py::handle& layout) {
    const std::optional<Picture_Layout> named = Layout_Named(Checked_Text(layout, "layout"));
    if (!named) {
        throw py::value_error("layout: " + py::repr(layout).cast<std::string>() +
                              " is not one of 'arc', 'radial'");
    }
    return *named;
}

// Gives the picture of pairs over sequence in the layout as SVG text.
std::string Svg_Text(const std::string& sequence, const RNA_2nd_Struct& pairs,
                     const std::string& title, Picture_Layout layout = Picture_Layout::Arc) {
    std::ostringstream out;
    Write_Picture(out, layout, title, sequence, pairs);
    if (!out) throw std::bad_alloc();
    return out.str();
}

// Tells a Python callable how far a fill has come, with the interpreter's lock, whenever the
// percentage done changes, from whichever thread reports; keeps the first exception it
// raises, after which it is called no more. Also waits at the test's hold, as every fill does.
class Python_Progress {
  public:
    // Gives a reporter to callback, which may be None, for a fill of the given bases.
    Python_Progress(py::object callback, std::size_t bases)
        : callback(std::move(callback)), hold(nullptr, std::chrono::milliseconds(0), bases) {}

    void operator()(double done) {
        const std::lock_guard<std::mutex> lock(guard);
        hold(done);
        if (callback.is_none() || raised) return;
        const int percent = static_cast<int>(done * 100);
        if (percent == lastPercent) return;
        lastPercent = percent;
        Call(done);
    }

    // Tells the callback that the fill is done, unless it already knows; needs the
    // interpreter's lock and the fill ended. Throws what the callback raised.
    void Finish() {
        if (!callback.is_none() && !raised && lastPercent < 100) Call(1.0);
        if (raised) throw std::move(*raised);
    }

  private:
    // Calls the callback, with the interpreter's lock taken when it is not held.
    void Call(double done) {
        const py::gil_scoped_acquire locked;
        try {
            callback(done);
        } catch (py::error_already_set& error) {
            raised = std::move(error);
        }
    }

    py::object callback;
    Fill_Progress hold;
    std::mutex guard;
    int lastPercent = -1;
    std::optional<py::error_already_set> raised;
};

// One sequence folded and kept, with the lock that lets several Python threads ask it at once.
class Python_Fold {
  public:
    Python_Fold(const py::handle& text, const py::handle& gu, const py::handle& minLoop,
                const py::handle& maxSpan, const py::handle& threadsAsked,
                const py::handle& constraintAsked, const py::handle& headerAsked,
                const py::handle& progressAsked) {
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
        if (!progressAsked.is_none() && PyCallable_Check(progressAsked.ptr()) == 0) {
            throw py::type_error("progress must be callable or None, not " +
                                 Type_Name(progressAsked));
        }
        header = Checked_Text(headerAsked, "header");
        sequence = Folded_Sequence(text);
        if (threadsAsked.is_none()) threads = sequence.size() < shortSequence ? 1 : Thread_Count();
        std::optional<Hard_Constraints> constraints = Hard_Constraints();
        std::string message;
        if (!constraintAsked.is_none()) {
            constraintText = Checked_Ascii(constraintAsked, "constraint");
            constraints = Hard_Constraints::Parse(constraintText, sequence.size(), message);
            if (!constraints) throw py::value_error(Escape_Control_Characters(message));
            constrained = !constraints->Is_Empty();
            pairsAsked = !constraints->Only_Unpaired();
        }
        Python_Progress progress(py::reinterpret_borrow<py::object>(progressAsked),
                                 sequence.size());
        bool filled = false;
        {
            const py::gil_scoped_release unlocked;
            filled = fold.Fill(sequence, options, threads, Memory_For(sequence.size()),
                               std::ref(progress), message, std::move(*constraints));
        }
        if (!filled) Throw_Too_Long(message);
        progress.Finish();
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
        return Dot_Brackets(Drawn(kAsked, 0, seedAsked, uniformAsked));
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
            const py::gil_scoped_release unlocked;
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
            const py::gil_scoped_release unlocked;
            const std::lock_guard<std::mutex> lock(counting);
            found = fold.Most_Representative(Memory_For(sequence.size()), best, message);
        }
        if (!found) Throw_Too_Long(message);
        return Dot_Bracket(best, sequence.size());
    }

    // Gives {(i, j): p} for every pair held by an optimal structure, positions from 0.
    py::dict Frequencies() {
        py::dict frequencies;
        for (const Pair_Frequency& pair : Pair_Frequencies()) {
            frequencies[py::make_tuple(pair.i, pair.j)] = pair.frequency;
        }
        return frequencies;
    }

    // Gives the frequencies as an n by n NumPy array, [i, j] and [j, i] the frequency of the
    // pair i, j (positions from 0), 0 where no optimal structure pairs them.
    py::array_t<double> Frequency_Matrix() {
        const std::vector<Pair_Frequency> pairs = Pair_Frequencies();
        const auto n = static_cast<py::ssize_t>(sequence.size());
        py::array_t<double> matrix({n, n});
        auto cells = matrix.mutable_unchecked<2>();
        std::fill(matrix.mutable_data(), matrix.mutable_data() + matrix.size(), 0.0);
        for (const Pair_Frequency& pair : pairs) {
            cells(pair.i, pair.j) = pair.frequency;
            cells(pair.j, pair.i) = pair.frequency;
        }
        return matrix;
    }

    // Gives the picture of the k-th structure (from 1) of structures(k, seed, uniform), as the
    // command line's --svg draws it for -n k.
    std::string Picture(const py::handle& kAsked, const py::handle& seedAsked,
                        const py::handle& uniformAsked, const py::handle& layout) {
        const Picture_Layout drawn = Checked_Layout(layout);
        return Svg_Text(sequence, Drawn(kAsked, 1, seedAsked, uniformAsked).back(), header, drawn);
    }

    // Gives the connect table, or with bpseq the BPSEQ text, of the k-th structure (from 1)
    // of structures(k, seed, uniform), as the command line's --ct or --bpseq writes it for
    // -n k.
    std::string Table_Text(const py::handle& kAsked, const py::handle& seedAsked,
                           const py::handle& uniformAsked, Output_Format format) {
        std::vector<RNA_2nd_Struct> drawn = Drawn(kAsked, 1, seedAsked, uniformAsked);
        Input_Record input;
        input.record.header = header;
        Fold_Result folded;
        folded.structures.resize(drawn.size());
        const std::string title = Block_Title(input, folded, drawn.size(), format, Cli_Options());
        std::ostringstream out;
        if (format == Output_Format::Ct) {
            Write_Ct(out, title, sequence, drawn.back());
        } else {
            Write_Bpseq(out, title, sequence, drawn.back());
        }
        if (!out) throw std::bad_alloc();
        return out.str();
    }

    // Gives the arc diagram of the first structure of the walk, without an XML declaration,
    // so that a notebook can embed it in its page.
    std::string Inline_Svg() {
        std::vector<RNA_2nd_Struct> first;
        {
            const py::gil_scoped_release unlocked;
            std::mt19937_64 generator(Record_Seed(defaultSeed, header, sequence));
            first = fold.Walk(1, generator);
        }
        std::string picture = Svg_Text(sequence, first.front(), header);
        if (picture.starts_with("<?xml")) picture.erase(0, picture.find('\n') + 1);
        return picture;
    }

    // Gives what folds the same sequence again, for pickling: the arguments of fold() but the
    // threads, which the other side chooses.
    py::tuple Arguments() const {
        const py::object maxSpan =
            options.maxSpan > 0 ? py::object(py::int_(options.maxSpan)) : py::none();
        const py::object constraint = constrained || !constraintText.empty()
                                          ? py::object(py::str(constraintText))
                                          : py::none();
        return py::make_tuple(sequence, options.guPairs, options.minLoop, maxSpan, constraint,
                              Header_Text());
    }

    // Gives the header as a str, as it was given.
    py::str Header_Text() const {
        auto text = py::reinterpret_steal<py::str>(PyUnicode_DecodeUTF8(
            header.data(), static_cast<Py_ssize_t>(header.size()), "surrogatepass"));
        if (!text) throw py::error_already_set();
        return text;
    }

    // Gives the sequence as folded.
    const std::string& Sequence() const { return sequence; }

  private:
    // Gives k structures (k at least least) by the walk or drawn uniformly, as Structures.
    std::vector<RNA_2nd_Struct> Drawn(const py::handle& kAsked, int64_t least,
                                      const py::handle& seedAsked, const py::handle& uniformAsked) {
        const auto k = static_cast<std::size_t>(
            Checked_Whole(kAsked, least, static_cast<int64_t>(mostStructures), "k"));
        const uint64_t seed = Checked_Seed(seedAsked, "seed");
        const bool uniform = Checked_Flag(uniformAsked, "uniform");
        Fold_Options asked = options;
        asked.structures = k;
        asked.uniform = uniform;
        Check_Fits(asked);
        if (uniform) Ensure_Counted();
        std::vector<RNA_2nd_Struct> drawn;
        {
            const py::gil_scoped_release unlocked;
            std::mt19937_64 generator(Record_Seed(seed, header, sequence));
            drawn = uniform ? fold.Draw_Uniform(k, generator) : fold.Walk(k, generator);
        }
        return drawn;
    }

    // Gives every pair held by an optimal structure with its frequency, finding them once.
    std::vector<Pair_Frequency> Pair_Frequencies() {
        std::string message;
        bool found = false;
        std::vector<Pair_Frequency> pairs;
        {
            const py::gil_scoped_release unlocked;
            const std::lock_guard<std::mutex> lock(counting);
            found = fold.Find_Frequencies(Memory_For(sequence.size()), message);
            if (found) pairs = fold.Frequencies();
        }
        if (!found) Throw_Too_Long(message);
        return pairs;
    }

    // Throws Too_Long_Error with the command line's too-long message when the structures
    // asked would not fit into the memory left beside the table, which already holds its own.
    void Check_Fits(const Fold_Options& asked) const {
        Fold_Options none = options;
        none.structures = 0;
        const std::size_t held = Needed_Bytes(sequence.size(), none, pairsAsked);
        const std::size_t needed = Needed_Bytes(sequence.size(), asked, pairsAsked);
        const std::size_t more = needed > held ? needed - held : 0;
        if (more >= askedFreely && more > Available_Memory_Bytes()) {
            Throw_Too_Long(
                Too_Long_Text(sequence.size(), asked, pythonFieldNames, "about", pairsAsked));
        }
    }

    // Counts the optimal structures once, with the lock of this fold and without the
    // interpreter's; throws Too_Long_Error with the too-long message when they do not fit.
    void Ensure_Counted() {
        std::string message;
        bool counted = false;
        {
            const py::gil_scoped_release unlocked;
            const std::lock_guard<std::mutex> lock(counting);
            counted = fold.Count(Memory_For(sequence.size()), message);
        }
        if (!counted) Throw_Too_Long(message);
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
    // The constraints ask for pairs, which only the constrained table keeps.
    bool pairsAsked = false;
    std::string constraintText;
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
    // Opens the file named by path (bytes as the system names it), "-" for standard input,
    // shown in messages as shownPath; lines reads a file without headers line by line.
    Record_Iterator(const std::string& path, std::string shownPath, bool lines)
        : name(std::move(shownPath)),
          path(path),
          lines(lines),
          reader(std::make_unique<Sequence_Reader>(path, std::numeric_limits<std::size_t>::max(),
                                                   defaultKeptHeaderBytes, lines)) {}

    // Gives the next (header, sequence), or stops; throws ValueError when the file cannot be
    // read or is no sequence file, and for a record that cannot be given whole (its header
    // too long to keep, or Too_Long_Error when its sequence does not fit into memory), after
    // which the next call gives the next record.
    py::tuple Next() {
        Sequence_Record record;
        Sequence_Reader::Outcome outcome = Sequence_Reader::Outcome::End;
        std::string error;
        {
            const py::gil_scoped_release unlocked;
            const std::lock_guard<std::mutex> lock(reading);
            if (reader) {
                outcome = reader->Next(record);
                if (outcome != Sequence_Reader::Outcome::Record) {
                    error = reader->Error_Text();
                    reader.reset();
                } else {
                    ++given;
                }
            }
        }
        if (outcome == Sequence_Reader::Outcome::Record) {
            // The file's name and the header may hold what would drive a terminal.
            if (!record.Header_Is_Whole()) {
                throw py::value_error(
                    Escape_Control_Characters(Header_Too_Long_Message(name, record)));
            }
            if (!record.Is_Whole()) {
                Input_Record input{name, std::move(record), {}};
                Throw_Too_Long(Escape_Control_Characters(
                    Record_Name(input) + ": " +
                    Too_Long_Text(input.record.length, Fold_Options(), pythonFieldNames)));
            }
            return py::make_tuple(Decoded(record.header), Decoded(record.sequence));
        }
        if (outcome == Sequence_Reader::Outcome::Error) {
            throw py::value_error(Escape_Control_Characters(name + ": " + error));
        }
        throw py::stop_iteration();
    }

    // Gives what reopens the file at the same record, for pickling: the path, lines and the
    // records given so far; TypeError for standard input, which cannot be read again.
    py::tuple Place() {
        if (path == "-") {
            throw py::type_error("records read from standard input cannot be pickled");
        }
        const std::lock_guard<std::mutex> lock(reading);
        return py::make_tuple(py::bytes(path), lines, given);
    }

  private:
    std::string name;
    std::string path;
    bool lines;
    std::mutex reading;
    std::unique_ptr<Sequence_Reader> reader;
    std::size_t given = 0;
};

// Refuses to make an object of the module's classes other than by the module's calls: one
// made by __new__ alone would have nothing inside to answer with.
PyObject* Refused_New(PyTypeObject* type, PyObject* /*args*/, PyObject* /*keywords*/) {
    PyErr_Format(PyExc_TypeError, "%s objects are made by the rna_fold module's calls",
                 type->tp_name);
    return nullptr;
}

// Makes the class's objects only by the module's calls, and has it named as the package's.
void Refuse_New(const py::handle& madeClass) {
    auto* type = reinterpret_cast<PyTypeObject*>(madeClass.ptr());
    type->tp_new = Refused_New;
    PyType_Modified(type);
    madeClass.attr("__module__") = "rna_fold";
}

// Throws the package's open error for path when the file cannot be opened for reading or is a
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

// The package rna_fold documents the calls; their arguments come as the package was given them.
PYBIND11_MODULE(_rna_fold, module) {
    module.doc() = "The compiled part of rna_fold; use the package rna_fold.";
    module.attr("__version__") = RNA_FOLD_VERSION;
    py::options options;
    options.disable_function_signatures();

    const auto foldClass =
        py::class_<Python_Fold>(module, "Fold",
                                "A sequence folded by rna_fold.fold(): its table is kept, so its "
                                "structures can be asked for again and again. It pickles as what "
                                "folds it again: the other side fills its own table.")
            .def_property_readonly(
                "pairs", [](Python_Fold* self) { return self->Pairs(); },
                "The largest number of base pairs of a secondary structure.")
            .def_property_readonly(
                "sequence", [](Python_Fold* self) { return self->Sequence(); },
                "The sequence as folded: upper case, T read as U, white space dropped.")
            .def_property_readonly(
                "header", [](Python_Fold* self) { return self->Header_Text(); },
                "The header the sequence was folded with.")
            .def(
                "__len__", [](Python_Fold* self) { return self->Sequence().size(); },
                "The length of the sequence as folded.")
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
                "(and --uniform). count() never changes them.")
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
                "A dict {(i, j): p} of every pair held by at least one optimal structure, i < j "
                "positions counted from 0 as Python indexes the sequence (the command line's "
                "--dot-plot files count them from 1), p the exact fraction of the optimal "
                "structures that hold it.")
            .def(
                "frequency_matrix", [](Python_Fold* self) { return self->Frequency_Matrix(); },
                "frequency_matrix(self, /)\n--\n\n"
                "The frequencies() as an n by n NumPy array of float64 (n = len(self), n * n * 8 "
                "bytes): m[i, j] and m[j, i] hold the frequency of the pair i, j, positions "
                "counted from 0 as in frequencies(), and 0 where no optimal structure pairs "
                "them. Needs NumPy.")
            .def(
                "svg",
                [](Python_Fold* self, const py::handle& k, const py::handle& seed,
                   const py::handle& uniform,
                   const py::handle& layout) { return self->Picture(k, seed, uniform, layout); },
                py::arg("k") = 1, py::arg("seed") = defaultSeed, py::arg("uniform") = false,
                py::arg("layout") = "arc",
                "svg(self, /, k=1, seed=1, uniform=False, layout='arc')\n--\n\n"
                "The SVG picture of the k-th structure (from 1) of structures(k, seed, uniform), "
                "byte for byte the file NAME_k.svg that rna_fold -n k -s seed --svg DIR draws for "
                "the record: layout 'arc' (an arc diagram) or 'radial' (the 2D drawing of stems "
                "and loops, as --layout radial).")
            .def(
                "ct",
                [](Python_Fold* self, const py::handle& k, const py::handle& seed,
                   const py::handle& uniform) {
                    return self->Table_Text(k, seed, uniform, Output_Format::Ct);
                },
                py::arg("k") = 1, py::arg("seed") = defaultSeed, py::arg("uniform") = false,
                "ct(self, /, k=1, seed=1, uniform=False)\n--\n\n"
                "The connect table of the k-th structure (from 1) of structures(k, seed, "
                "uniform), byte for byte the file NAME_k.ct that rna_fold -n k -s seed --ct DIR "
                "writes for the record: positions counted from 1, as the format has them.")
            .def(
                "bpseq",
                [](Python_Fold* self, const py::handle& k, const py::handle& seed,
                   const py::handle& uniform) {
                    return self->Table_Text(k, seed, uniform, Output_Format::Bpseq);
                },
                py::arg("k") = 1, py::arg("seed") = defaultSeed, py::arg("uniform") = false,
                "bpseq(self, /, k=1, seed=1, uniform=False)\n--\n\n"
                "The BPSEQ text of the k-th structure (from 1) of structures(k, seed, uniform), "
                "byte for byte the file NAME_k.bpseq that rna_fold -n k -s seed --bpseq DIR "
                "writes for the record: positions counted from 1, as the format has them.")
            .def(
                "_repr_svg_", [](Python_Fold* self) { return self->Inline_Svg(); },
                "_repr_svg_(self, /)\n--\n\n"
                "The arc diagram of the first structure of structures(), titled with the header, "
                "without the XML declaration, shown inline by Jupyter.")
            .def(
                "__reduce__",
                [](Python_Fold* self) {
                    return py::make_tuple(py::module_::import("rna_fold").attr("_refolded"),
                                          self->Arguments());
                },
                "Pickles the fold as the arguments that fold it again.")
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
           const py::handle& header, const py::handle& progress) {
            return std::make_unique<Python_Fold>(seq, gu, minLoop, maxSpan, threads, constraint,
                                                 header, progress);
        },
        py::arg("seq"), py::arg("gu"), py::arg("min_loop"), py::arg("max_span"), py::arg("threads"),
        py::arg("constraint"), py::arg("header"), py::arg("progress"));

    module.def(
        "svg",
        [](const py::handle& seq, const py::handle& dotBracket, const py::handle& layout,
           const py::handle& title) {
            const std::string folded = Folded_Sequence(seq);
            const RNA_2nd_Struct pairs =
                Parsed_Dot_Bracket(Checked_Ascii(dotBracket, "dot_bracket"), folded.size());
            const Picture_Layout drawn = Checked_Layout(layout);
            return Svg_Text(folded, pairs, Checked_Text(title, "title"), drawn);
        },
        py::arg("seq"), py::arg("dot_bracket"), py::arg("layout"), py::arg("title"));

    const auto recordsClass =
        py::class_<Record_Iterator>(module, "_Records")
            .def("__iter__", [](Record_Iterator* records) -> Record_Iterator& { return *records; })
            .def("__next__", [](Record_Iterator* records) { return records->Next(); })
            .def("__reduce__", [](Record_Iterator* records) {
                return py::make_tuple(py::module_::import("rna_fold").attr("_reread"),
                                      records->Place());
            });
    Refuse_New(recordsClass);

    module.def(
        "read_fasta",
        [](const py::handle& path, const py::handle& lines) {
            const bool lineByLine = Checked_Flag(lines, "lines");
            const py::object raw = py::module_::import("os").attr("fsencode")(path);
            std::string bytes = raw.cast<std::string>();
            if (bytes.find('\0') != std::string::npos) {
                throw py::value_error("the path holds a NUL character");
            }
            const py::object shown = py::module_::import("os").attr("fsdecode")(raw);
            Check_Openable(bytes, shown);
            return std::make_unique<Record_Iterator>(bytes, Checked_Text(shown, "path"),
                                                     lineByLine);
        },
        py::arg("path"), py::arg("lines"));

    module.def(
        "fold_records",
        [](const py::handle& records, const py::handle& path, const py::handle& shown,
           const py::handle& structures, const py::handle& seed, const py::handle& count,
           const py::handle& uniform, const py::handle& mea, const py::handle& gu,
           const py::handle& minLoop, const py::handle& maxSpan, const py::handle& format,
           const py::handle& noScore, const py::handle& threads, const py::handle& text,
           const py::handle& frequencies, const py::handle& lines, const py::handle& shard,
           const py::handle& resultType) {
            if (!path.is_none())
                Check_Openable(path.cast<std::string>(), py::reinterpret_borrow<py::object>(shown));
            return Fold_Records(Batch_Request{
                records, path, shown, structures, seed, count, uniform, mea, gu, minLoop, maxSpan,
                format, noScore, threads, text, frequencies, lines, shard, resultType});
        },
        py::arg("records"), py::arg("path"), py::arg("shown"), py::arg("structures"),
        py::arg("seed"), py::arg("count"), py::arg("uniform"), py::arg("mea"), py::arg("gu"),
        py::arg("min_loop"), py::arg("max_span"), py::arg("format"), py::arg("no_score"),
        py::arg("threads"), py::arg("text"), py::arg("frequencies"), py::arg("lines"),
        py::arg("shard"), py::arg("result_type"));
}
