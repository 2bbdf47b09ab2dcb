/*
 * Defines the limits on folding options, checks a whole set of them, words what is wrong and tells
 * which source the structures come from. Text is read by Whole_Number_In against a range from
 * Range_Of, and Check_Fold_Options measures the numeric fields against those same ranges. The
 * check gives only a rule and a field, which Problem_Text turns into a sentence using the caller's
 * spellings, so the rules stay independent of how a front end names things. Problem_Text needs the
 * same options that were checked, since it reads the offending values from them again. No state is
 * kept between calls.
 */
#include "analysis/fold_options.h"

#include <charconv>
#include <system_error>
#include <utility>

namespace {

// Gives the names of fields joined as a list whose last two "joiner" separates: "A, B or C".
std::string Listed(const std::vector<std::string>& names, const std::string& joiner) {
    std::string text;
    for (std::size_t k = 0; k < names.size(); ++k) {
        // With three names, k = 1 puts ", " before the second and k = 2 puts the joiner before the
        // third; a single name gets neither, and an empty list gives an empty text.
        if (k > 0) text += k + 1 == names.size() ? " " + joiner + " " : ", ";
        text += names[k];
    }
    return text;
}

// Gives the spelling of field as a string.
std::string Spelled(Fold_Field field, const Field_Names& names) {
    return std::string(Name_Of(field, names));
}

// Gives the value of a numeric field.
uint64_t Value_Of(Fold_Field field, const Fold_Options& options) {
    switch (field) {
        case Fold_Field::Structures:
            return options.structures;
        case Fold_Field::Seed:
            return options.seed;
        case Fold_Field::Min_Loop:
            return static_cast<uint64_t>(options.minLoop);
        case Fold_Field::Max_Span:
            return static_cast<uint64_t>(options.maxSpan);
        // Stands for Most_Listed, but a flag field would land here too, so callers must pass
        // numeric fields only.
        default:
            return options.mostListed;
    }
}

}  // namespace

Whole_Range Range_Of(Fold_Field field) {
    switch (field) {
        case Fold_Field::Seed:
            return {0, std::numeric_limits<uint64_t>::max()};
        case Fold_Field::Min_Loop:
            return {0, static_cast<uint64_t>(mostMinLoop)};
        case Fold_Field::Max_Span:
            return {1, static_cast<uint64_t>(std::numeric_limits<int32_t>::max())};
        // Structures and Most_Listed share this range; a field that is not numeric would get it as
        // well.
        default:
            return {1, mostStructures};
    }
}

std::string Not_In_Range_Text(std::string_view value, const Whole_Range& range) {
    return std::string(value) + " is not a whole number from " + std::to_string(range.low) +
           " to " + std::to_string(range.high);
}

std::optional<uint64_t> Whole_Number_In(std::string_view text, const Whole_Range& range) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    // A number past 64 bits comes back as an error instead of wrapping: 18446744073709551616 gives
    // nothing. Leading zeros are accepted, so "007" gives 7.
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || at != end || value < range.low || value > range.high) {
        return std::nullopt;
    }
    return value;
}

// Stops at the first broken rule, so the order of the tests decides which problem is reported.
// Ranges come first, which keeps minLoop + 1 below from overflowing.
std::optional<Fold_Options_Problem> Check_Fold_Options(const Fold_Options& options) {
    const auto outside = [](Fold_Field field, int64_t value) {
        const Whole_Range range = Range_Of(field);
        return value < 0 || static_cast<uint64_t>(value) < range.low ||
               static_cast<uint64_t>(value) > range.high;
    };
    // A size above the int64_t maximum turns negative in the cast and is still rejected by the
    // value < 0 test. Seed has no row because its range takes in every uint64_t.
    const std::pair<Fold_Field, int64_t> numbers[] = {
        {Fold_Field::Structures, static_cast<int64_t>(options.structures)},
        {Fold_Field::Min_Loop, options.minLoop},
        {Fold_Field::Most_Listed, static_cast<int64_t>(options.mostListed)}};
    for (const auto& [field, value] : numbers) {
        if (outside(field, value)) return Fold_Options_Problem{Fold_Rule::In_Range, field};
    }
    // 0 means no limit and lies outside the field's range, so it must skip this test.
    if (options.maxSpan != 0 && outside(Fold_Field::Max_Span, options.maxSpan)) {
        return Fold_Options_Problem{Fold_Rule::In_Range, Fold_Field::Max_Span};
    }
    if (options.all) {
        // One structure is the default and cannot be told from an explicit 1, so only larger
        // numbers conflict.
        if (options.structures > 1) {
            return Fold_Options_Problem{Fold_Rule::Listing_Alone, Fold_Field::Structures};
        }
        if (options.uniform) {
            return Fold_Options_Problem{Fold_Rule::Listing_Alone, Fold_Field::Uniform};
        }
    }
    // A pair t..j spans at least the least hairpin + 1.
    if (options.maxSpan > 0 && options.maxSpan < options.minLoop + 1) {
        // With minLoop 3, a maxSpan of 3 is refused (3 < 4) and 4 is accepted.
        return Fold_Options_Problem{Fold_Rule::Room_For_A_Pair, Fold_Field::Max_Span};
    }
    if (options.mea) {
        if (options.structures > 1) {
            return Fold_Options_Problem{Fold_Rule::Representative_Alone, Fold_Field::Structures};
        }
        if (options.uniform) {
            return Fold_Options_Problem{Fold_Rule::Representative_Alone, Fold_Field::Uniform};
        }
        // Reached with all set only when structures is 1 and uniform is off; otherwise
        // Listing_Alone was already returned above.
        if (options.all) {
            return Fold_Options_Problem{Fold_Rule::Representative_Alone, Fold_Field::All};
        }
    }
    return std::nullopt;
}

std::string Problem_Text(const Fold_Options_Problem& problem, const Fold_Options& options,
                         const Field_Names& names) {
    // The names of the fields among these that the front end has.
    const auto named = [&names](std::initializer_list<std::pair<Fold_Field, const char*>> fields) {
        std::vector<std::string> found;
        for (const auto& [field, after] : fields) {
            // A field with an empty spelling is dropped together with its suffix, so the list
            // never holds a bare " above 1".
            if (!Name_Of(field, names).empty()) found.push_back(Spelled(field, names) + after);
        }
        return found;
    };
    switch (problem.rule) {
        case Fold_Rule::In_Range:
            return Spelled(problem.field, names) + ": " +
                   Not_In_Range_Text(std::to_string(Value_Of(problem.field, options)),
                                     Range_Of(problem.field));
        case Fold_Rule::Room_For_A_Pair:
            return Spelled(Fold_Field::Max_Span, names) + " " + std::to_string(options.maxSpan) +
                   " leaves no room for a pair, which spans at least " +
                   Spelled(Fold_Field::Min_Loop, names) +
                   " + 1 = " + std::to_string(options.minLoop + 1);
        case Fold_Rule::Listing_Alone: {
            std::string text =
                Spelled(Fold_Field::All, names) +
                " lists every optimal structure and takes neither " +
                Listed(named({{Fold_Field::Structures, ""}, {Fold_Field::Uniform, ""}}), "nor");
            if (!Name_Of(Fold_Field::Most_Listed, names).empty()) {
                text += "; " + Spelled(Fold_Field::Most_Listed, names) + " limits it";
            }
            return text;
        }
        case Fold_Rule::Representative_Alone:
            return Spelled(Fold_Field::Mea, names) +
                   " gives one structure per record and takes neither " +
                   Listed(named({{Fold_Field::Structures, " above 1"},
                                 {Fold_Field::Uniform, ""},
                                 {Fold_Field::All, ""}}),
                          "nor");
    }
    // Every enumerator returns above; this only serves a value outside the enumeration.
    return {};
}

std::vector<Fold_Field> Counting_Fields(const Fold_Options& options) {
    std::vector<Fold_Field> fields;
    // The rows follow the enumeration's order, which the result keeps. They test the same five
    // flags as Fold_Options::Counting, so a new counting flag must be added in both places for
    // them to agree.
    const std::pair<bool, Fold_Field> counting[] = {{options.count, Fold_Field::Count},
                                                    {options.uniform, Fold_Field::Uniform},
                                                    {options.all, Fold_Field::All},
                                                    {options.mea, Fold_Field::Mea},
                                                    {options.frequencies, Fold_Field::Frequencies}};
    for (const auto& [given, field] : counting) {
        if (given) fields.push_back(field);
    }
    return fields;
}

// The order of the tests ranks mea over all over uniform. Options that passed Check_Fold_Options
// have at most one of the three set, so the ranking matters only for unchecked ones.
Structure_Source Structures_Given(const Fold_Options& options) {
    if (options.mea) return Structure_Source::Most_Representative;
    if (options.all) return Structure_Source::Listing;
    if (options.uniform) return Structure_Source::Uniform_Draw;
    return Structure_Source::Walk;
}
