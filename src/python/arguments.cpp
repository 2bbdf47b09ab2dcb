/*
 * Turns what Python callers pass into C++ values, and failures into Python exceptions. Numbers
 * pass through Checked_Int first, which settles the type, and are then narrowed to 64 bits with a
 * range check. A sequence goes from Checked_Ascii to Fold_Letters, which hands its complaint back
 * as text so that a batch can keep it with the record, while Folded_Sequence throws it. Nearly
 * everything here touches Python objects, so callers must hold the interpreter's lock.
 */
#include "python/arguments.h"

#include <cstring>
#include <limits>

#include "input/sequence_reader.h"

std::string Type_Name(const py::handle& value) {
    return Py_TYPE(value.ptr())->tp_name;
}

py::int_ Checked_Int(const py::handle& value, const char* name) {
    // Python's bool is a subclass of int, so without the first test True would pass as 1.
    if (PyBool_Check(value.ptr()) || PyIndex_Check(value.ptr()) == 0) {
        throw py::type_error(std::string(name) + " must be an int, not " + Type_Name(value));
    }
    // PyNumber_Index gives a new reference, which number takes over, or null with the exception of
    // a failing __index__ set, which is passed on.
    auto number = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
    if (!number) throw py::error_already_set();
    return number;
}

std::string Range_Text(const char* name, const py::int_& number, const Whole_Range& range) {
    return std::string(name) + ": " +
           Not_In_Range_Text(py::repr(number).cast<std::string>(), range);
}

int64_t Checked_Whole(const py::handle& value, int64_t low, int64_t high, const char* name) {
    const py::int_ number = Checked_Int(value, name);
    int overflow = 0;
    // A number beyond 64 bits sets overflow and gives -1 without a Python exception, so whole
    // alone cannot tell 2**70 from a real -1.
    const long long whole = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    if (overflow != 0 || whole < low || whole > high) {
        throw py::value_error(Range_Text(
            name, number, Whole_Range{static_cast<uint64_t>(low), static_cast<uint64_t>(high)}));
    }
    return whole;
}

int64_t Checked_Whole(const py::handle& value, Fold_Field field, const char* name) {
    const Whole_Range range = Range_Of(field);
    return Checked_Whole(value, static_cast<int64_t>(range.low), static_cast<int64_t>(range.high),
                         name);
}

uint64_t Checked_Seed(const py::handle& value, const char* name) {
    const py::int_ number = Checked_Int(value, name);
    const unsigned long long seed = PyLong_AsUnsignedLongLong(number.ptr());
    // On failure the call returns 2^64 - 1, itself a valid seed, so only the pending exception
    // tells them apart. It is cleared before Range_Text calls repr, which must not run with an
    // exception set.
    if (PyErr_Occurred() != nullptr) {
        PyErr_Clear();
        throw py::value_error(Range_Text(name, number, Range_Of(Fold_Field::Seed)));
    }
    return seed;
}

bool Checked_Flag(const py::handle& value, const char* name) {
    py::detail::make_caster<bool> flag;
    // false turns conversion off; with it on, None would load as False.
    if (!flag.load(value, false)) {
        throw py::type_error(std::string(name) + " must be True or False, not " + Type_Name(value));
    }
    return py::detail::cast_op<bool>(flag);
}

std::string Checked_Text(const py::handle& value, const char* name) {
    if (!PyUnicode_Check(value.ptr())) {
        throw py::type_error(std::string(name) + " must be a str, not " + Type_Name(value));
    }
    const auto bytes = py::reinterpret_steal<py::bytes>(
        PyUnicode_AsEncodedString(value.ptr(), "utf-8", "surrogatepass"));
    if (!bytes) throw py::error_already_set();
    return bytes.cast<std::string>();
}

namespace {

// The last character of ASCII.
constexpr Py_UCS4 asciiLast = 0x7F;

}  // namespace

std::string Checked_Ascii(const py::handle& value, const char* name) {
    if (!PyUnicode_Check(value.ptr())) {
        throw py::type_error(std::string(name) + " must be a str, not " + Type_Name(value));
    }
    Py_ssize_t length = 0;
    // The bytes belong to the str, so they are copied out. A NUL falls through to the loop below,
    // which finds its position.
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
            // p counts characters, not bytes: "ACé" is refused at position 3.
            throw py::value_error("the " + std::string(name) + " holds " +
                                  Checked_Text(py::repr(character), name) + " at position " +
                                  std::to_string(p + 1) +
                                  "; only ASCII characters other than NUL are read");
        }
        text += static_cast<char>(c);
    }
    return text;
}

std::string Fold_Letters(const std::string& ascii, std::string& folded) {
    // Clearing first lets a buffer be reused, but folded must not be the same string as ascii.
    folded.clear();
    folded.reserve(ascii.size());
    for (const char c : ascii) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') continue;
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && c != '-' && c != '.') {
            const py::object character =
                py::reinterpret_steal<py::object>(PyUnicode_FromOrdinal(static_cast<int>(c)));
            // The position counts kept letters, not white space: in "AC G7" the 7 is at position
            // 4.
            return py::repr(character).cast<std::string>() + " at position " +
                   std::to_string(folded.size() + 1) +
                   " is not a base; a sequence holds letters, '-' and '.'";
        }
        folded += Folded_Base(c);
    }
    return {};
}

std::string Folded_Sequence(const py::handle& text) {
    std::string folded;
    const std::string problem = Fold_Letters(Checked_Ascii(text, "sequence"), folded);
    if (!problem.empty()) throw py::value_error(problem);
    return folded;
}

py::int_ Python_Int(const std::string& digits) {
    PyObject* number = PyLong_FromString(digits.c_str(), nullptr, 10);
    if (number == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::int_>(number);
}

void Throw_Too_Long(const std::string& message) {
    // The class lives in the Python package, so it is looked up when needed. error_already_set
    // then picks up the exception just set.
    const py::object error = py::module_::import("rna_fold").attr("Too_Long_Error");
    PyErr_SetString(error.ptr(), message.c_str());
    throw py::error_already_set();
}
