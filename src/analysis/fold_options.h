#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/pairing_model.h"

// The seed of a run that does not name one, so that every run can be repeated.
constexpr uint64_t defaultSeed = 1;

// The most structures one sequence may be asked for (drawn or listed), the largest least
// hairpin and the most threads of a fill; more would only exhaust the machine.
constexpr uint64_t mostStructures = 1000000;
constexpr int32_t mostMinLoop = 1000000;
constexpr int32_t mostThreads = 1024;

// What to compute for a sequence, whichever front end asks: the pairing rule and what to
// give of its optimal structures.
struct Fold_Options {
    bool guPairs = false;
    int32_t minLoop = Pairing_Model::defaultMinHairpin;
    // Fold with each sequence's line of hard constraints; without it a sequence that has one
    // is not folded.
    bool constraint = false;
    // The largest j - t of a pair t..j; 0 for no limit.
    int32_t maxSpan = 0;
    // Structures drawn, by the walk or uniformly.
    std::size_t structures = 1;
    uint64_t seed = defaultSeed;
    // The exact number of optimal structures.
    bool count = false;
    // The structures drawn uniformly among all optimal ones instead of by the walk.
    bool uniform = false;
    // Every optimal structure in dot-bracket order instead of drawn ones, at most mostListed.
    bool all = false;
    std::size_t mostListed = 1000;
    // The optimal structure whose pairs the most optimal structures hold, instead of drawn
    // ones.
    bool mea = false;
    // How often each pair occurs among the optimal structures.
    bool frequencies = false;
    // The bytes of text per base that the caller builds of each structure given, for the
    // memory check to count (0: it builds none).
    std::size_t textBytesPerBase = 0;

    // Gives true when the optimal structures must be counted.
    bool Counting() const { return count || uniform || all || mea || frequencies; }

    // Gives the pairing rule the options ask for.
    Pairing_Model Model() const { return Pairing_Model(guPairs, minLoop, maxSpan); }
};

// The fields of Fold_Options that a front end sets, as its messages name them.
enum class Fold_Field {
    Structures,
    Seed,
    Gu_Pairs,
    Min_Loop,
    Max_Span,
    Constraint,
    Count,
    Uniform,
    All,
    Most_Listed,
    Mea,
    Frequencies,
};
constexpr std::size_t foldFieldCount = 12;

// How one front end spells each field in its messages (a flag, a JSON field, a Python
// argument), indexed by Fold_Field; empty for a field it does not have.
using Field_Names = std::array<std::string_view, foldFieldCount>;

// Gives the spelling of field in names.
inline std::string_view Name_Of(Fold_Field field, const Field_Names& names) {
    return names[static_cast<std::size_t>(field)];
}

// The whole numbers a numeric field may take, low to high.
struct Whole_Range {
    uint64_t low = 0;
    uint64_t high = 0;
};

// Gives the range of a numeric field (Structures, Seed, Min_Loop, Max_Span, Most_Listed);
// Max_Span's 0, no limit, lies outside it. Every front end reads its values within these.
Whole_Range Range_Of(Fold_Field field);

// Gives "VALUE is not a whole number from LOW to HIGH", the words for a value outside range.
std::string Not_In_Range_Text(std::string_view value, const Whole_Range& range);

// Gives the value text writes when it is a whole number within range in decimal digits alone
// (no sign, blank, fraction or wrap-around past 64 bits), else nothing: how a front end that
// reads options as text checks them.
std::optional<uint64_t> Whole_Number_In(std::string_view text, const Whole_Range& range);

// The rules a whole set of options must keep.
enum class Fold_Rule {
    // A numeric field lies within Range_Of.
    In_Range,
    // A largest span leaves room for a pair: at least the least hairpin + 1.
    Room_For_A_Pair,
    // The listing of every structure takes no number of draws and no uniform draw.
    Listing_Alone,
    // The most representative structure is the one structure given: no draws, no listing.
    Representative_Alone,
};

// Which rule a set of options broke, and the field that broke it.
struct Fold_Options_Problem {
    Fold_Rule rule = Fold_Rule::In_Range;
    Fold_Field field = Fold_Field::Structures;
};

// Gives the first rule the options break, with the field that breaks it; nothing when they
// keep every rule. Every front end checks its options here once they are read.
std::optional<Fold_Options_Problem> Check_Fold_Options(const Fold_Options& options);

// Gives the words for problem in options, each field named as names spell it (a field the
// front end lacks is left out of a list of fields it does not go with).
std::string Problem_Text(const Fold_Options_Problem& problem, const Fold_Options& options,
                         const Field_Names& names);

// Gives the fields of options that have the optimal structures counted, in Fold_Field order.
std::vector<Fold_Field> Counting_Fields(const Fold_Options& options);

// Where the structures a request gives come from.
enum class Structure_Source {
    // structures draws by the walk back through the table.
    Walk,
    // structures draws uniformly among all optimal structures.
    Uniform_Draw,
    // Every optimal structure in dot-bracket order, at most mostListed.
    Listing,
    // The one most representative structure.
    Most_Representative,
};

// Gives where the structures of a request come from: the one choice of every front end.
// Counting and the pairs' frequencies never change it.
Structure_Source Structures_Given(const Fold_Options& options);
