#pragma once

#include <pybind11/pybind11.h>

namespace py = pybind11;

// What rna_fold.fold_records asks for, each as the caller gave it: the records (an iterable of
// (header, sequence) pairs, read when path is None), the file otherwise (path as bytes the
// system names it by, shown as the str the messages name it by) and the options, named as the
// keyword arguments of fold_records are.
struct Batch_Request {
    py::handle records;
    py::handle path;
    py::handle shown;
    py::handle structures;
    py::handle seed;
    py::handle count;
    py::handle uniform;
    py::handle mea;
    py::handle gu;
    py::handle minLoop;
    py::handle maxSpan;
    py::handle format;
    py::handle noScore;
    py::handle threads;
    py::handle text;
    py::handle frequencies;
    py::handle lines;
    py::handle shard;
    // The type each record's result is made as, called with (header, sequence, pairs,
    // structures, count, frequencies, error).
    py::handle resultType;
};

// Folds the records as the command line folds a file of them (only the part shard names of a
// path, as --shard), on the threads asked, with the interpreter's lock released while they
// fold: gives the pair (a list of one result per
// record, in order, the command line's remarks about the input), or with text the pair (the
// text the command line writes on standard output, its messages for the records it could not
// fold and its remarks). Raises TypeError or ValueError for a bad
// argument as fold() does, and KeyboardInterrupt once the window of records being folded is
// done after an interrupt.
py::object Fold_Records(const Batch_Request& request);
