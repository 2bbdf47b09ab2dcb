/*
 * Checks the rules that fold options must keep, the words for breaking one, the reading of whole
 * numbers from text, and which way of giving structures a set of options selects. The first tests
 * call the option functions alone, from tables of cases that With builds out of the defaults. The
 * later ones fold a seeded sequence or a short fixed one, so they also cover how Fold_Sequence
 * acts on the same options. A broken rule is expected to come back as a failed result, not as an
 * exception.
 */
#include "analysis/fold_options.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "analysis/fold_sequence.h"
#include "test_names.h"

namespace {

// Gives the pairs of a structure as (i, j).
std::vector<std::pair<int32_t, int32_t>> Pairs_Of(const RNA_2nd_Struct& thisStruct) {
    // The third member of each pair is left out, and the order of the structure is kept, so
    // comparing two of these lists also compares the order of the pairs.
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (const Base_Pair& pair : thisStruct) pairs.emplace_back(pair.i, pair.j);
    return pairs;
}

// Gives a seeded random sequence of n bases.
std::string Random_Sequence(std::mt19937& generator, std::size_t n) {
    std::string sequence(n, 'A');
    // The remainder is 0 to 3, so the index never reaches the literal's closing null. The standard
    // fixes the output of mt19937 for a seed, so the same seed gives the same bases with every
    // standard library, which its distributions would not promise.
    for (char& base : sequence) base = "ACGU"[generator() % 4];
    return sequence;
}

// A front end that lacks the listing and its limit, as the API does.
constexpr Field_Names withoutListing = {"structures", "seed", "gu",    "min_loop",
                                        "max_span",   "",     "count", "uniform",
                                        "",           "",     "mea",   "frequencies"};

// Gives the options a change makes of the defaults.
template <typename Change>
Fold_Options With(Change change) {
    Fold_Options options;
    // The change must take the options by reference: its return value is dropped, so a change made
    // to a copy would leave the defaults.
    change(options);
    return options;
}

// Each case is built to break one rule, and the rule and the field to blame are both compared.
// With a least hairpin of 3 a pair spans at least 3 + 1 = 4, so a span of 2 is refused and blamed
// on the span, not on the hairpin.
TEST(Check_Fold_Options, NamesTheRuleAndTheFieldThatBreaksIt) {
    const struct {
        std::string name;
        Fold_Options options;
        Fold_Rule rule;
        Fold_Field field;
        // Words expected with the command line's names; an empty text means that they are not
        // compared, not that none are given.
        std::string cliText;
        // Words expected with withoutListing, left empty for the cases about the listing or its
        // limit, which that table has no names for.
        std::string apiText;
    } cases[] = {
        {"span below the least hairpin + 1",
         With([](Fold_Options& o) { o.maxSpan = 2, o.minLoop = 3; }), Fold_Rule::Room_For_A_Pair,
         Fold_Field::Max_Span,
         "--max-span 2 leaves no room for a pair, which spans at least --min-loop + 1 = 4",
         "max_span 2 leaves no room for a pair, which spans at least min_loop + 1 = 4"},
        {"the representative beside three structures",
         With([](Fold_Options& o) { o.mea = true, o.structures = 3; }),
         Fold_Rule::Representative_Alone, Fold_Field::Structures,
         "--mea gives one structure per record and takes neither -n above 1, --uniform nor --all",
         "mea gives one structure per record and takes neither structures above 1 nor uniform"},
        {"the representative beside the uniform draw",
         With([](Fold_Options& o) { o.mea = o.uniform = true; }), Fold_Rule::Representative_Alone,
         Fold_Field::Uniform,
         "--mea gives one structure per record and takes neither -n above 1, --uniform nor --all",
         "mea gives one structure per record and takes neither structures above 1 nor uniform"},
        {"the representative beside the listing",
         With([](Fold_Options& o) { o.mea = o.all = true; }), Fold_Rule::Representative_Alone,
         Fold_Field::All,
         "--mea gives one structure per record and takes neither -n above 1, --uniform nor --all",
         "mea gives one structure per record and takes neither structures above 1 nor uniform"},
        {"the listing beside two structures",
         With([](Fold_Options& o) { o.all = true, o.structures = 2; }), Fold_Rule::Listing_Alone,
         Fold_Field::Structures,
         "--all lists every optimal structure and takes neither -n nor --uniform; --max limits it",
         ""},
        {"the listing beside the uniform draw",
         With([](Fold_Options& o) { o.all = o.uniform = true; }), Fold_Rule::Listing_Alone,
         Fold_Field::Uniform,
         "--all lists every optimal structure and takes neither -n nor --uniform; --max limits it",
         ""},
        {"no structure", With([](Fold_Options& o) { o.structures = 0; }), Fold_Rule::In_Range,
         Fold_Field::Structures, "-n: 0 is not a whole number from 1 to 1000000",
         "structures: 0 is not a whole number from 1 to 1000000"},
        {"too great a least hairpin", With([](Fold_Options& o) { o.minLoop = mostMinLoop + 1; }),
         Fold_Rule::In_Range, Fold_Field::Min_Loop,
         "--min-loop: 1000001 is not a whole number from 0 to 1000000",
         "min_loop: 1000001 is not a whole number from 0 to 1000000"},
        {"a negative span", With([](Fold_Options& o) { o.maxSpan = -3; }), Fold_Rule::In_Range,
         Fold_Field::Max_Span, "", ""},
        {"too many listed", With([](Fold_Options& o) { o.mostListed = mostStructures + 1; }),
         Fold_Rule::In_Range, Fold_Field::Most_Listed,
         "--max: 1000001 is not a whole number from 1 to 1000000", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Fold_Options_Problem> problem = Check_Fold_Options(c.options);
        // Stops here when no problem is found, since reading through an empty optional below would
        // be undefined.
        ASSERT_TRUE(problem.has_value());
        EXPECT_EQ(problem->rule, c.rule);
        EXPECT_EQ(problem->field, c.field);
        if (!c.cliText.empty()) {
            EXPECT_EQ(Problem_Text(*problem, c.options, testNames), c.cliText);
        }
        if (!c.apiText.empty()) {
            EXPECT_EQ(Problem_Text(*problem, c.options, withoutListing), c.apiText);
        }
    }
}

// Holds the accepted side of the limits tested above: a span of 4 with a least hairpin of 3 is
// exactly 3 + 1 and passes, and mostStructures itself passes where one more is refused.
TEST(Check_Fold_Options, LetsEveryRuleKeepingSetThrough) {
    const struct {
        std::string name;
        Fold_Options options;
    } cases[] = {
        {"the defaults", Fold_Options()},
        {"a span of the least hairpin + 1",
         With([](Fold_Options& o) { o.maxSpan = 4, o.minLoop = 3; })},
        {"a span without pairs' room but no limit", With([](Fold_Options& o) { o.minLoop = 9; })},
        {"the representative with its frequencies and count",
         With([](Fold_Options& o) { o.mea = o.frequencies = o.count = true; })},
        {"the listing with its count and limit",
         With([](Fold_Options& o) { o.all = o.count = true, o.mostListed = mostStructures; })},
        {"many uniform draws counted",
         With([](Fold_Options& o) { o.uniform = o.count = true, o.structures = mostStructures; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Check_Fold_Options(c.options).has_value());
    }
}

// Counting and the frequencies never change which structures a request gives, through the
// one choice and through the fold itself.
TEST(Whole_Number_In, ReadsDecimalDigitsAloneWithinTheRange) {
    constexpr uint64_t most = std::numeric_limits<uint64_t>::max();
    const struct {
        std::string text;
        Whole_Range range;
        // What the text must read as; nullopt where it must be refused, whether for its form or
        // for its range.
        std::optional<uint64_t> value;
    } cases[] = {
        {"1", {1, 1000000}, 1},
        {"1000000", {1, 1000000}, 1000000},
        {"0", {1, 1000000}, std::nullopt},
        {"1000001", {1, 1000000}, std::nullopt},
        {"007", {0, 10}, 7},
        {"", {0, 10}, std::nullopt},
        {"+3", {0, 10}, std::nullopt},
        {"-3", {0, 10}, std::nullopt},
        {" 3", {0, 10}, std::nullopt},
        {"3 ", {0, 10}, std::nullopt},
        {"3.0", {0, 10}, std::nullopt},
        {"0x3", {0, 10}, std::nullopt},
        {"18446744073709551615", {0, most}, most},
        // One past 64 bits must not wrap around to 0.
        {"18446744073709551616", {0, most}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The quotes make a leading or trailing blank visible in a failure, and the empty text
        // too.
        SCOPED_TRACE("\"" + c.text + "\"");
        // Two optionals are equal when both are empty or both hold the same value, so one check
        // serves refused and accepted texts. "007" must give 7: leading zeros are allowed and do
        // not make the number octal.
        EXPECT_EQ(Whole_Number_In(c.text, c.range), c.value);
    }
}

// Each source is tried with the four settings of count and frequencies, and each fold is compared
// with one that differs only in having both off.
TEST(Structures_Given, CountingAndTheFrequenciesChangeNothing) {
    const struct {
        Fold_Options options;
        Structure_Source source;
    } cases[] = {
        {Fold_Options(), Structure_Source::Walk},
        {With([](Fold_Options& o) { o.uniform = true; }), Structure_Source::Uniform_Draw},
        {With([](Fold_Options& o) { o.all = true; }), Structure_Source::Listing},
        {With([](Fold_Options& o) { o.mea = true; }), Structure_Source::Most_Representative},
    };
    std::mt19937 generator(2511);
    const std::string sequence = Random_Sequence(generator, 120);
    for (const auto& c : cases) {
        // Shows first that the case folds within the limit of 2^30 bytes, before any option is
        // varied.
        const Fold_Result plain =
            Fold_Sequence({"x", sequence, {}}, c.options, testNames, 1, std::size_t{1} << 30);
        ASSERT_TRUE(plain.Folded()) << plain.message;
        for (const bool count : {false, true}) {
            for (const bool frequencies : {false, true}) {
                Fold_Options options = c.options;
                // The listing and the representative structure are refused beside more than one
                // structure, so they keep 1; the walk and the uniform draw take 4, so that a shift
                // in the later draws would show as well.
                options.structures = options.all || options.mea ? 1 : 4;
                options.count = count;
                options.frequencies = frequencies;
                SCOPED_TRACE(std::to_string(static_cast<int>(c.source)) + " count " +
                             std::to_string(count) + " frequencies " + std::to_string(frequencies));
                EXPECT_EQ(Structures_Given(options), c.source);
                // Copied after the number of structures is set, so both folds ask for equally
                // many. When count and frequencies are both false the two sets of options are
                // equal, and that round checks that a fold repeats itself.
                Fold_Options uncounted = options;
                uncounted.count = uncounted.frequencies = false;
                const Fold_Result with =
                    Fold_Sequence({"x", sequence, {}}, options, testNames, 1, std::size_t{1} << 30);
                const Fold_Result without = Fold_Sequence({"x", sequence, {}}, uncounted, testNames,
                                                          1, std::size_t{1} << 30);
                ASSERT_TRUE(with.Folded()) << with.message;
                // Must hold before the loop, which uses one index for both lists.
                ASSERT_EQ(with.structures.size(), without.structures.size());
                for (std::size_t k = 0; k < with.structures.size(); ++k) {
                    // Compared place by place, so the same structures in another order would fail.
                    EXPECT_EQ(Pairs_Of(with.structures[k]), Pairs_Of(without.structures[k]));
                }
            }
        }
    }
}

// The fold has to check the options itself: the sequence is an ordinary one, and asking for 2
// structures beside mea is what must fail it.
TEST(Fold_Sequence, RefusesOptionsThatBreakARuleWithItsWords) {
    const Fold_Options options = With([](Fold_Options& o) { o.mea = true, o.structures = 2; });
    const Fold_Result result =
        Fold_Sequence({"x", "GGGGAAAACCCC", {}}, options, testNames, 1, std::size_t{1} << 30);
    EXPECT_EQ(result.outcome, Fold_Result::Outcome::Failed);
    // The expected words come from the same two functions, so this checks that the fold passes
    // them on unchanged; the wording itself is pinned by the first test.
    EXPECT_EQ(result.message, Problem_Text(*Check_Fold_Options(options), options, testNames));
}

}  // namespace
