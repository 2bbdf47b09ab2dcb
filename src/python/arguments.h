#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "analysis/fold_options.h"

// How the module takes its arguments: the type checks (TypeError), the range checks
// (ValueError in the command line's words) and the letters, shared by every call.

namespace py = pybind11;

// Gives the name of value's type, for a message.
std::string Type_Name(const py::handle& value);

// Gives value as an int: TypeError unless it is an int (or has __index__) other than a bool.
py::int_ Checked_Int(const py::handle& value, const char* name);

// Gives the words of the command line for a value outside range, naming the argument.
std::string Range_Text(const char* name, const py::int_& number, const Whole_Range& range);

// Gives value as a whole number from low to high: TypeError as Checked_Int, ValueError in
// the command line's words when it lies outside.
int64_t Checked_Whole(const py::handle& value, int64_t low, int64_t high, const char* name);

// Gives value as a whole number within the range of field, as Checked_Whole.
int64_t Checked_Whole(const py::handle& value, Fold_Field field, const char* name);

// Gives value as a seed, a whole number from 0 to 2^64 - 1, as Checked_Whole.
uint64_t Checked_Seed(const py::handle& value, const char* name);

// Gives value as a flag: TypeError unless it is True or False (numpy's bool too).
bool Checked_Flag(const py::handle& value, const char* name);

// Gives value as UTF-8, its lone surrogates kept as their three bytes (which the pictures
// replace), or throws TypeError unless it is a str.
std::string Checked_Text(const py::handle& value, const char* name);

// Gives the characters of value, which must be a str of ASCII without NUL: TypeError for
// another type, ValueError naming the first other character and its position from 1.
std::string Checked_Ascii(const py::handle& value, const char* name);

// Gives the letters of ascii as the command line folds them (lower case as upper, T as U,
// white space dropped; a letter other than A, C, G, U and T, '-' and '.' keep their place and
// never pair) into folded, or gives the command line's words for its first character that is
// no base (a digit, punctuation), with folded then unspecified; empty when all are bases.
std::string Fold_Letters(const std::string& ascii, std::string& folded);

// Gives the letters of text as Fold_Letters does, or throws as Checked_Ascii, or ValueError
// for a character that is no base.
std::string Folded_Sequence(const py::handle& text);

// Gives the Python int written in decimal by digits.
py::int_ Python_Int(const std::string& digits);

// Raises rna_fold.Too_Long_Error, a ValueError and a MemoryError, with the message.
[[noreturn]] void Throw_Too_Long(const std::string& message);
