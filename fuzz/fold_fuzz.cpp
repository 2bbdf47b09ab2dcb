// libFuzzer target: every input is a sequence file that goes through the whole analysis
// (load, table, two random walks, heights, drawings) and the count of its optimal structures
// (ranks, a uniform draw, the listing in order, how many hold each pair, the most
// representative one), and a record for the engine, its rule (G-U, the least hairpin, a
// largest span) and line of constraints decoded from the same bytes, folded through every
// table the engine chooses; each result is checked against the independent reference in
// tests/support.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "analysis/fold_sequence.h"
#include "analysis/kept_fold.h"
#include "reference.h"
#include "reference_limits.h"
#include "rna/rna.h"
#include "table/full_table.h"
#include "test_support.h"
#include "traceback/count.h"
#include "traceback/frequencies.h"
#include "traceback/list_all.h"
#include "traceback/representative.h"

namespace {

// Longer sequences are skipped: the cubic fill and the cubic check would slow every run.
constexpr std::size_t maxBases = 300;

// Sequences up to this length are folded a second time by the traced recursion, which must
// leave the same table as the fill; its trace grows with the cube of the length.
constexpr std::size_t maxBasesTraced = 40;

// Sequences up to this length have their optimal structures counted by the enumerator too,
// whose work grows exponentially.
constexpr std::size_t maxBasesEnumerated = 14;

// The structures listed in order for each sequence.
constexpr int structuresListed = 3;

// The number of structures that the program draws for each sequence.
constexpr std::size_t structuresDrawn = 2;

// Stops the run, so that libFuzzer keeps the input, when a property does not hold.
void Require(bool holds, const char* property) {
    if (holds) return;
    std::fprintf(stderr, "rna_fold_fuzz: property failed: %s\n", property);
    std::abort();
}

// Gives true for the bytes that separate the words of a sequence file.
bool Is_White_Space(uint8_t byte) {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\v' ||
           byte == '\f';
}

// Gives true when i..j lies inside a sequence of n bases and spans at least six positions,
// the least that holds a pair.
bool Has_Room_For_A_Pair(int32_t i, int32_t j, int32_t n) {
    return i >= 0 && j < n && j - i >= 5;
}

// The file that carries each input to the loader: one per process, rewritten for every input
// and removed when the process ends normally.
class Input_File {
  public:
    Input_File() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "rna_fold_fuzz_XXXXXX").string();
        const int descriptor = mkstemp(pattern.data());
        Require(descriptor >= 0, "a temporary file can be made");
        close(descriptor);
        path = pattern;
    }
    ~Input_File() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    Input_File(const Input_File&) = delete;
    Input_File& operator=(const Input_File&) = delete;

    // Replaces the file's content with the given bytes.
    void Write(const uint8_t* data, std::size_t size) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        out.close();
        Require(static_cast<bool>(out), "the temporary file can be written");
    }

    // Gives the file's name.
    const std::string& Path() const { return path; }

  private:
    std::string path;
};

// Gives the positions of a structure's pairs, in its order.
Reference_Pairs Pairs_Of(const RNA_2nd_Struct& structure) {
    Reference_Pairs pairs;
    for (const Base_Pair& pair : structure) pairs.emplace_back(pair.i, pair.j);
    return pairs;
}

// Checks that a stored structure is an optimal secondary structure of the sequence, listed by
// increasing j, with the heights of its pairs.
void Check_Structure(const std::string& bases, const RNA_2nd_Struct& structure, int32_t opt) {
    const auto n = static_cast<int32_t>(bases.size());
    Require(static_cast<int32_t>(structure.size()) == opt, "a structure has OPT(0, n - 1) pairs");
    std::vector<bool> taken(bases.size(), false);
    for (std::size_t k = 0; k < structure.size(); ++k) {
        const Base_Pair& pair = structure[k];
        Require(pair.i >= 0 && pair.i < pair.j - 4 && pair.j < n,
                "a pair lies inside the sequence with four positions between its ends");
        Require(Reference_Can_Pair(bases[pair.i], bases[pair.j]),
                "a pair joins A-U, U-A, C-G or G-C");
        Require(!taken[pair.i] && !taken[pair.j], "no position is in two pairs");
        taken[pair.i] = true;
        taken[pair.j] = true;
        Require(k == 0 || structure[k - 1].j < pair.j, "a structure is ordered by increasing j");
    }
    for (const Base_Pair& outer : structure) {
        for (const Base_Pair& inner : structure) {
            const bool startsInside = inner.i > outer.i && inner.i < outer.j;
            Require(!startsInside || inner.j < outer.j, "no two pairs cross");
        }
    }
    const std::vector<int32_t> heights = Reference_Heights(Pairs_Of(structure));
    for (std::size_t k = 0; k < structure.size(); ++k) {
        Require(structure[k].height == heights[k],
                "a height is 1 plus the longest chain of pairs nested inside");
    }
}

// Checks the record of a valid interval that the fill must have reached: its value, its list
// of partners of j, and the records of the intervals its recurrence reads.
void Check_Record(const Subproblem_Table& table, const std::string& bases,
                  const Reference_Fold& oracle, int32_t i, int32_t j) {
    const auto n = static_cast<int32_t>(bases.size());
    const std::optional<Subproblem> record = table.Find(i, j);
    Require(record.has_value(), "a reached interval has a record");
    Require(record->i == i && record->j == j, "a record repeats its key");
    Require(record->maxPairsMatched == oracle.Opt(i, j), "a record holds OPT of its interval");
    Require(record->optimalTs == oracle.Optimal_Ts(i, j),
            "a record lists exactly the partners of j that beat leaving j unpaired");

    const auto reached = [&](int32_t a, int32_t b) {
        return !Has_Room_For_A_Pair(a, b, n) || table.Contains(a, b);
    };
    Require(reached(i, j - 1), "the record of (i, j - 1) is there");
    for (int32_t t = i; t <= j - 5; ++t) {
        if (!Reference_Can_Pair(bases[t], bases[j])) continue;
        Require(reached(i, t - 1) && reached(t + 1, j - 1),
                "the records on both sides of a possible pair (t, j) are there");
    }
}

// Checks the table after the analysis: the chain (0, j) that the fill always walks, the
// inside of every drawn pair, and that intervals without room for a pair are never stored.
void Check_Table(RNA& rna, const Reference_Fold& oracle, int32_t opt) {
    const std::string& bases = rna.Sequence();
    const auto n = static_cast<int32_t>(bases.size());
    const Subproblem_Table& table = rna.Table();
    if (n < 6) {
        Require(table.Is_Empty(), "a sequence of fewer than six bases leaves the table empty");
    } else {
        const auto validIntervals = static_cast<std::size_t>((n - 4) * (n - 5) / 2);
        Require(table.Record_Count() <= validIntervals, "the table holds only valid intervals");
    }
    for (int32_t j = 5; j < n; ++j) Check_Record(table, bases, oracle, 0, j);
    for (const RNA_2nd_Struct& structure : rna.Structures()) {
        for (const Base_Pair& pair : structure) {
            if (Has_Room_For_A_Pair(pair.i + 1, pair.j - 1, n)) {
                Check_Record(table, bases, oracle, pair.i + 1, pair.j - 1);
            }
        }
    }

    Require(!table.Find(0, 4) && !table.Find(-1, n - 1) && !table.Find(0, n),
            "an interval without room for a pair has no record");
    const std::size_t recordsBefore = table.Record_Count();
    Require(rna.Get_NUM_Of_OPT_RNA_2nd_Struct(-1, n - 1) == 0 &&
                rna.Get_NUM_Of_OPT_RNA_2nd_Struct(0, n) == 0 &&
                rna.Get_NUM_Of_OPT_RNA_2nd_Struct(0, 4) == 0 &&
                rna.Get_NUM_Of_OPT_RNA_2nd_Struct(n - 1, 0) == 0,
            "an invalid interval gives 0");
    Require(rna.Get_NUM_Of_OPT_RNA_2nd_Struct(0, n - 1) == opt,
            "asking again gives the stored value");
    Require(table.Record_Count() == recordsBefore, "asking again or out of range stores nothing");
}

// Checks that an object tracing its work, which folds by the top-down recursion instead of the
// fill, reaches the same intervals with the same records.
void Check_Traced_Fold(const RNA& rna, const std::string& path) {
    const std::string& bases = rna.Sequence();
    const auto n = static_cast<int32_t>(bases.size());
    RNA traced(true);
    {
        const Console_Silenced silenced;
        Require(traced.Read_RNA_From_File(path.c_str()), "an existing file loads again");
        traced.Get_NUM_Of_OPT_RNA_2nd_Struct(0, n - 1);
    }
    Require(traced.Table().Record_Count() == rna.Table().Record_Count(),
            "the traced recursion stores as many records as the fill");
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = i + 5; j < n; ++j) {
            const std::optional<Subproblem> filled = rna.Table().Find(i, j);
            const std::optional<Subproblem> recursed = traced.Table().Find(i, j);
            Require(filled.has_value() == recursed.has_value(),
                    "the traced recursion reaches the intervals that the fill keeps");
            if (!filled) continue;
            Require(filled->maxPairsMatched == recursed->maxPairsMatched &&
                        filled->optimalTs == recursed->optimalTs,
                    "the traced recursion stores the records of the fill");
        }
    }
}

// Checks an interval asked for after the fill, which the recursion completes on top of the
// records already there.
void Check_Later_Interval(RNA& rna, const Reference_Fold& oracle) {
    const std::string& bases = rna.Sequence();
    const auto n = static_cast<int32_t>(bases.size());
    if (!Has_Room_For_A_Pair(1, n - 1, n)) return;
    Require(rna.Get_NUM_Of_OPT_RNA_2nd_Struct(1, n - 1) == oracle.Opt(1, n - 1),
            "an interval asked for after the fill gives its OPT");
    Check_Record(rna.Table(), bases, oracle, 1, n - 1);
}

// Gives the dot-bracket string of a structure of an n-base sequence.
std::string Dot_Bracket_Of(const RNA_2nd_Struct& structure, std::size_t n) {
    std::string text(n, '.');
    for (const Base_Pair& pair : structure) {
        text[static_cast<std::size_t>(pair.i)] = '(';
        text[static_cast<std::size_t>(pair.j)] = ')';
    }
    return text;
}

// Checks the count of the optimal structures of the filled table, the structures of the first
// and the last rank, a uniform draw and the first structures listed in order.
void Check_Counts(const RNA& rna, int32_t opt, unsigned seed) {
    const std::string& bases = rna.Sequence();
    Full_Table table(bases, Pairing_Model());
    Require(table.Reserve(), "the table fits into memory");
    table.Fill({}, 1);
    OPT_Struct_Counts counts;
    Require(counts.Count(table, bases), "counting fits into memory");
    Require(counts.Total() >= 1, "every sequence has an optimal structure");
    const auto isOptimal = [&](const RNA_2nd_Struct& structure) {
        return static_cast<int32_t>(structure.size()) == opt &&
               Reference_Is_Structure(bases, Pairs_Of(structure));
    };
    RNA_2nd_Struct structure;
    counts.Unrank(0, structure);
    Require(isOptimal(structure), "the structure of the first rank is optimal");
    counts.Unrank(counts.Total() - 1, structure);
    Require(isOptimal(structure), "the structure of the last rank is optimal");
    std::mt19937_64 generator(seed);
    counts.Draw_Uniform(generator, structure);
    Require(isOptimal(structure), "a uniform draw is optimal");

    OPT_Struct_Lister lister(counts);
    std::string previous;
    for (int k = 0; k < structuresListed && lister.Next(structure); ++k) {
        Require(isOptimal(structure), "a listed structure is optimal");
        const std::string text = Dot_Bracket_Of(structure, bases.size());
        Require(k == 0 || previous < text, "structures are listed in dot-bracket order");
        previous = text;
    }

    OPT_Pair_Frequencies frequencies;
    Require(frequencies.Compute(counts), "the pair frequencies fit into memory");
    mpz_class pairsInAll = 0;
    for (const OPT_Pair_Frequencies::Pair_Count& pair : frequencies.Pairs()) {
        Require(pair.structures >= 1 && pair.structures <= counts.Total(),
                "a pair listed is held by some optimal structures, at most all");
        pairsInAll += pair.structures;
    }
    Require(pairsInAll == counts.Total() * opt, "every optimal structure holds OPT pairs");
    const auto score = [&](const RNA_2nd_Struct& scored) {
        mpz_class sum = 0;
        for (const Base_Pair& pair : scored) sum += frequencies.Structures_Holding(pair.i, pair.j);
        return sum;
    };
    RNA_2nd_Struct representative;
    Require(Most_Representative_Struct(counts, frequencies, representative),
            "the most representative structure fits into memory");
    Require(isOptimal(representative), "the most representative structure is optimal");
    Require(score(representative) >= score(structure),
            "no optimal structure holds pairs of greater summed frequency");

    if (bases.size() > maxBasesEnumerated) return;
    const auto n = static_cast<int32_t>(bases.size());
    std::size_t optimal = 0;
    std::vector<std::size_t> holding(bases.size() * bases.size(), 0);
    for (const Reference_Pairs& pairs : Reference_All_Structures(bases, 0, n - 1)) {
        if (static_cast<int32_t>(pairs.size()) != opt) continue;
        ++optimal;
        for (const auto& [i, j] : pairs) ++holding[static_cast<std::size_t>(i * n + j)];
    }
    Require(counts.Total() == optimal, "the count is the number of optimal structures");
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = i + 1; j < n; ++j) {
            Require(frequencies.Structures_Holding(i, j) ==
                        holding[static_cast<std::size_t>(i * n + j)],
                    "a pair is held by as many optimal structures as the enumeration finds");
        }
    }
}

// The rule, the options and the record an input asks the engine for: its first byte picks
// G-U (bit 0), the least hairpin (bits 1-3, 0 to 5), a largest span (bits 4-6: none, or 1 + the
// least hairpin + 4 (k - 1)) and whether its second line is a line of constraints (bit 7);
// its first line's bytes after that are the bases (A, C, G, U as they are, T as U, any other
// byte one of A, C, G, U, N) and the
// second line's the marks (each byte one of . x ( ) | < >), cut or filled with '.' to as many.
struct Engine_Input {
    Fold_Options options;
    std::string sequence;
    std::string constraint;
};

Engine_Input Engine_Input_Of(const uint8_t* data, std::size_t size) {
    Engine_Input input;
    if (size == 0) return input;
    const uint8_t control = data[0];
    input.options.guPairs = (control & 1U) != 0;
    input.options.minLoop = static_cast<int32_t>(((control >> 1U) & 7U) % 6U);
    const auto spanStep = static_cast<int32_t>((control >> 4U) & 7U);
    if (spanStep > 0) input.options.maxSpan = input.options.minLoop + 1 + 4 * (spanStep - 1);
    std::size_t at = 1;
    for (; at < size && data[at] != '\n'; ++at) {
        const char byte = static_cast<char>(data[at]);
        const bool base = byte == 'A' || byte == 'C' || byte == 'G' || byte == 'U';
        input.sequence += base ? byte : byte == 'T' ? 'U' : "ACGUN"[data[at] % 5];
    }
    if ((control & 0x80U) != 0) {
        input.constraint.assign(input.sequence.size(), '.');
        for (std::size_t k = 0; at + 1 + k < size && k < input.sequence.size(); ++k) {
            input.constraint[k] = ".x()|<>"[data[at + 1 + k] % 7];
        }
    }
    return input;
}

// The engine's names for the options in messages: the command line's flags.
constexpr Field_Names fuzzNames = {"-n",         "--seed",       "--gu",    "--min-loop",
                                   "--max-span", "--constraint", "--count", "--uniform",
                                   "--all",      "--max",        "--mea",   "--dot-plot"};

// Checks the engine on the record an input decodes to, through every table its rule and marks
// choose: OPT and the optimal partners of every interval the recurrence reaches against the
// reference (without constraints), and the structures drawn, listed and counted against the
// rule, the marks and, for short records, the enumeration.
void Check_Engine(const uint8_t* data, std::size_t size) {
    const Engine_Input input = Engine_Input_Of(data, size);
    const std::string& bases = input.sequence;
    const auto n = static_cast<int32_t>(bases.size());
    const Reference_Rule rule{input.options.guPairs, input.options.minLoop};
    const int32_t span = input.options.maxSpan;
    Fold_Options options = input.options;
    options.count = options.frequencies = true;
    options.structures = structuresDrawn;
    for (const bool uniform : {false, true}) {
        options.uniform = uniform;
        Kept_Fold fold(fuzzNames);
        const Fold_Result result =
            Fold_Into(fold, {"fuzz", bases, input.constraint}, options, 2, std::size_t{1} << 30);
        if (!result.Folded()) {
            Require(!result.message.empty(), "a record that is not folded is named with why");
            Require(!input.constraint.empty(), "only a constraint keeps a record from folding");
            return;
        }
        Require(result.structures.size() == structuresDrawn, "the structures asked are given");
        for (const RNA_2nd_Struct& structure : result.structures) {
            Require(static_cast<int32_t>(structure.size()) == result.maxPairs,
                    "an engine's structure holds OPT pairs");
            Require(Reference_Is_Structure(bases, Pairs_Of(structure), rule),
                    "an engine's structure is a structure under its rule");
            Require(Reference_Meets(Pairs_Of(structure), bases.size(), input.constraint, span),
                    "an engine's structure meets the marks and the span");
        }
        Require(!result.optimalCount.empty() && result.optimalCount != "0",
                "a folded record has an optimal structure");
        if (input.constraint.empty()) {
            const Reference_Fold plain(bases, rule);
            const auto reference = [&](int32_t i, int32_t j) {
                return span > 0 && span < n - 1 ? Reference_Band_Fold(bases, rule, span).Opt(i, j)
                                                : plain.Opt(i, j);
            };
            Require(result.maxPairs == reference(0, n - 1), "the engine's OPT is the reference's");
            if (span > 0 && span < n - 1) {
                const Reference_Band_Fold band(bases, rule, span);
                for (int32_t j = 0; j < n; ++j) {
                    Require(fold.Opt(0, j) == band.Opt(0, j),
                            "a prefix's OPT under a span is the reference's");
                }
            } else {
                for (int32_t j = rule.minHairpin + 1; j < n; ++j) {
                    Require(fold.Opt(0, j) == plain.Opt(0, j), "a prefix's OPT is the reference's");
                }
            }
        }
        if (bases.size() > maxBasesEnumerated) continue;
        const std::vector<Reference_Pairs> optimal =
            Reference_Optimal_Meeting(bases, rule, input.constraint, span);
        Require(!optimal.empty(), "a folded record has an optimal structure by the enumeration");
        Require(static_cast<int32_t>(optimal.front().size()) == result.maxPairs,
                "the engine's OPT is the enumeration's");
        Require(result.optimalCount == std::to_string(optimal.size()),
                "the engine's count is the enumeration's");
    }
}

// Gives a seed made from the input's bytes, so that the random walks replay with the input.
unsigned Seed_Of(const uint8_t* data, std::size_t size) {
    uint32_t hash = 2166136261u;
    for (std::size_t k = 0; k < size; ++k) hash = (hash ^ data[k]) * 16777619u;
    return hash;
}

}  // namespace

// Runs one input through the analysis and checks every result, aborting at the first that
// fails; gives -1 for an input too long to run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string expectedSequence;
    for (std::size_t k = 0; k < size; ++k) {
        if (!Is_White_Space(data[k])) expectedSequence += static_cast<char>(data[k]);
    }
    // Returning -1 keeps a skipped input out of the corpus.
    if (expectedSequence.size() > maxBases) return -1;

    static const Input_File inputFile;
    inputFile.Write(data, size);
    std::srand(Seed_Of(data, size));

    RNA rna(false);
    const auto n = static_cast<int32_t>(expectedSequence.size());
    int32_t opt = 0;
    {
        const Console_Silenced silenced;
        Require(rna.Read_RNA_From_File(inputFile.Path().c_str()), "an existing file loads");
        Require(rna.Sequence() == expectedSequence,
                "the sequence is the file's non-white-space bytes joined");
        opt = rna.Get_NUM_Of_OPT_RNA_2nd_Struct(0, n - 1);
        for (std::size_t k = 0; k < structuresDrawn; ++k) rna.Add_One_RNA_2nd_Struct();
    }

    const Reference_Fold oracle(expectedSequence);
    Require(opt == oracle.Opt(0, n - 1), "OPT(0, n - 1) is the largest number of pairs");
    Require(rna.Structures().size() == structuresDrawn, "every call adds one structure");
    for (const RNA_2nd_Struct& structure : rna.Structures()) {
        Check_Structure(expectedSequence, structure, opt);
        std::ostringstream drawing;
        rna.Draw_RNA_2nd_Struct(structure, drawing);
        Require(drawing.str() == Reference_Drawing(expectedSequence, Pairs_Of(structure)),
                "the drawing shows every base on its line and every pair's bar in column 2h + 3");
    }
    Check_Table(rna, oracle, opt);
    Check_Counts(rna, opt, Seed_Of(data, size));
    Check_Engine(data, size);
    if (expectedSequence.size() <= maxBasesTraced) Check_Traced_Fold(rna, inputFile.Path());
    Check_Later_Interval(rna, oracle);
    return 0;
}
