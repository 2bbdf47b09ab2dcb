/*
 * Turns the JSON body of a request into a Fold_Request, or into one message for the person who
 * sent it. The body is first parsed under a nesting limit, then its fields are walked by name;
 * small helpers check and convert numbers, truth values, positions and pairs. A refusal at any
 * depth is thrown as Bad_Request, which Parse_Fold_Request catches and turns into error and false,
 * so the first problem met ends the reading. Rules that join several fields run after the walk,
 * when the whole request is known.
 */
#include "api/api_request.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <utility>

namespace {

using Json = nlohmann::json;

// A request is one object of plain values: anything nested deeper is refused while it is
// read, before it can take memory.
constexpr int mostDepth = 1;

// The longest a value is quoted in a message.
constexpr std::size_t quotedLength = 40;

// Gives value as JSON text for a message, cut short when long.
std::string Quoted(const Json& value) {
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    // The cut counts bytes, so it can split a multi-byte character; Error_Body later dumps the
    // message with the replacing handler, which tolerates the broken piece. A text of 41 bytes
    // becomes its first 40 and "...".
    if (text.size() > quotedLength) text = text.substr(0, quotedLength) + "...";
    return text;
}

// Thrown for a request that is not as asked; its text is the message.
struct Bad_Request : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Gives the whole number value holds within the range of field; throws Bad_Request
// otherwise.
uint64_t Whole_Number(Fold_Field field, const Json& value) {
    const Whole_Range range = Range_Of(field);
    // The unsigned test comes first because a number above the int64_t maximum would read as
    // negative through get<int64_t>(). A number written with a fraction, such as 3.0, is stored as
    // floating point and refused.
    const bool whole =
        value.is_number_unsigned() || (value.is_number_integer() && value.get<int64_t>() >= 0);
    if (whole) {
        const auto number = value.get<uint64_t>();
        if (number >= range.low && number <= range.high) return number;
    }
    throw Bad_Request(std::string(Name_Of(field, apiFieldNames)) + ": " +
                      Not_In_Range_Text(Quoted(value), range));
}

// Gives the truth value holds; throws Bad_Request when it is not true or false.
bool Truth(const std::string& name, const Json& value) {
    if (!value.is_boolean())
        throw Bad_Request(name + ": " + Quoted(value) + " is not true or false");
    return value.get<bool>();
}

// Gives the 0-based place of the 1-based whole number value, which may be null when
// nullAllowed (then -1); throws Bad_Request otherwise.
int64_t Position(const std::string& name, const Json& value, bool nullAllowed = false) {
    // Null without nullAllowed falls through to the throw below, quoted like any other wrong
    // value.
    if (nullAllowed && value.is_null()) return -1;
    // The upper bound keeps the 0-based result within int32_t, which callers rely on when they
    // cast it. Since 1 becomes 0, the lowest real place, -1 is left free to mean null.
    const Whole_Range range{1, static_cast<uint64_t>(std::numeric_limits<int32_t>::max())};
    if (value.is_number_unsigned() || (value.is_number_integer() && value.get<int64_t>() >= 0)) {
        const auto number = value.get<uint64_t>();
        if (number >= range.low && number <= range.high) return static_cast<int64_t>(number) - 1;
    }
    throw Bad_Request(name + ": " + Not_In_Range_Text(Quoted(value), range));
}

// Gives the two elements of the array value; throws Bad_Request when it is not an array of
// two.
std::pair<Json, Json> Two(const std::string& name, const Json& value, const char* what) {
    // The array test is needed beside the size, as an object with two fields also has size 2.
    if (!value.is_array() || value.size() != 2) {
        throw Bad_Request(name + ": " + Quoted(value) + " is not " + what);
    }
    return {value[0], value[1]};
}

// Gives the words of a parse error without the library's prefix.
std::string Parse_Error_Text(const std::string& what) {
    // Cuts through the first "] " of a text that opens with "[", so
    // "[json.exception.parse_error.101] parse error" becomes "parse error"; other text is returned
    // whole.
    const std::size_t end = what.find("] ");
    return what.compare(0, 1, "[") == 0 && end != std::string::npos ? what.substr(end + 2) : what;
}

}  // namespace

bool Parse_Fold_Request(const std::string& body, Fold_Request& request, std::string& error) {
    // Clears whatever the caller's object held, so absent fields get their defaults. After a false
    // return it may be partly filled.
    request = Fold_Request{};
    Json parsed;
    try {
        parsed = Json::parse(body, [](int depth, Json::parse_event_t event, Json&) {
            // The outer object starts at depth 0 and the array of "cell" at depth 1, so both pass;
            // the inner array of [1, [2]] starts at depth 2 and is refused.
            if (depth > mostDepth && (event == Json::parse_event_t::object_start ||
                                      event == Json::parse_event_t::array_start)) {
                // Throwing stops the parser at once, whereas returning false would only drop the
                // value and read on.
                throw Bad_Request(
                    "the request's fields must be plain values, not arrays or objects");
            }
            return true;
        });
    } catch (const Bad_Request& bad) {
        error = bad.what();
        return false;
    } catch (const Json::exception& bad) {
        error = "the request is not JSON: " + Parse_Error_Text(bad.what());
        return false;
    }
    try {
        if (!parsed.is_object()) throw Bad_Request("the request must be a JSON object");
        if (!parsed.contains("sequence")) throw Bad_Request("sequence is missing");
        Fold_Options& options = request.options;
        // The library keeps an object's fields sorted by name, so with several bad fields the
        // message is about the first by name, not by place in the body. Of a repeated field, the
        // last value counts.
        for (const auto& [name, value] : parsed.items()) {
            if (name == "sequence") {
                if (!value.is_string())
                    throw Bad_Request("sequence: " + Quoted(value) + " is not a string");
                request.text = value.get<std::string>();
            } else if (name == "structures") {
                options.structures = Whole_Number(Fold_Field::Structures, value);
            } else if (name == "seed") {
                options.seed = Whole_Number(Fold_Field::Seed, value);
            } else if (name == "min_loop") {
                // The cast relies on the range of Min_Loop staying within int32_t.
                options.minLoop = static_cast<int32_t>(Whole_Number(Fold_Field::Min_Loop, value));
            } else if (name == "uniform") {
                options.uniform = Truth(name, value);
            } else if (name == "mea") {
                options.mea = Truth(name, value);
            } else if (name == "count") {
                options.count = Truth(name, value);
            } else if (name == "frequencies") {
                options.frequencies = Truth(name, value);
            } else if (name == "gu") {
                options.guPairs = Truth(name, value);
            } else if (name == "table") {
                request.table = Truth(name, value);
            } else if (name == "downloads") {
                request.downloads = Truth(name, value);
            } else if (name == "steps") {
                request.steps = Truth(name, value);
            } else if (name == "cell" || name == "window") {
                const auto [i, j] = Two(name, value, "[i, j], two positions from 1");
                const auto row = static_cast<int32_t>(Position(name, i));
                const auto column = static_cast<int32_t>(Position(name, j));
                if (name == "cell") {
                    // Only a cell must have j >= i: [5, 3] gives row 4 and column 2 and is
                    // refused, while [5, 5] passes. A window may start below the diagonal, where
                    // Answer_Record writes null.
                    if (column < row) {
                        throw Bad_Request("cell: " + Quoted(value) +
                                          " lies below the diagonal (j < i)");
                    }
                    request.cellI = row;
                    request.cellJ = column;
                } else {
                    request.windowI = row;
                    request.windowJ = column;
                }
            } else if (name == "structure") {
                // The type test must come first: get<std::string>() on another type throws a
                // library exception, which the handler below does not catch. Only the characters
                // are checked here; Struct_Of matches the brackets and the length against the
                // sequence.
                if (!value.is_string() ||
                    value.get<std::string>().find_first_not_of("().") != std::string::npos) {
                    throw Bad_Request("structure: " + Quoted(value) +
                                      " is not a dot-bracket string");
                }
                request.structure = value.get<std::string>();
            } else if (name == "branch") {
                const auto [step, t] =
                    Two(name, value, "[step, t], a step from 1 and a position from 1 or null");
                // For example, [3, null] gives branchStep 2 and branchT -1, j left unpaired at the
                // third step.
                request.branchStep = Position(name, step);
                request.branchT = static_cast<int32_t>(Position(name, t, true));
            } else if (name == "pictures") {
                request.pictures = Truth(name, value);
            } else if (name == "layout") {
                // A value of another type becomes nullopt too, so it shares the message for an
                // unknown name.
                const std::optional<Picture_Layout> named =
                    value.is_string() ? Layout_Named(value.get<std::string>()) : std::nullopt;
                if (!named) {
                    throw Bad_Request("layout: " + Quoted(value) + " is not \"arc\" or \"radial\"");
                }
                request.layout = *named;
            } else if (name == "max_span") {
                // Null leaves maxSpan at its default, the same as omitting the field.
                if (!value.is_null()) {
                    options.maxSpan =
                        static_cast<int32_t>(Whole_Number(Fold_Field::Max_Span, value));
                }
            } else {
                // Wrapping the name as JSON lets Quoted escape and shorten it like a value.
                throw Bad_Request("unknown field " + Quoted(Json(name)));
            }
        }
        // This must wait for the end of the walk, since "branch" sorts before "structure" and is
        // read first.
        if (request.branchStep >= 0 && request.structure.empty()) {
            throw Bad_Request("branch needs the structure it branches");
        }
        if (const std::optional<Fold_Options_Problem> problem = Check_Fold_Options(options)) {
            throw Bad_Request(Problem_Text(*problem, options, apiFieldNames));
        }
    } catch (const Bad_Request& bad) {
        error = bad.what();
        return false;
    }
    return true;
}
