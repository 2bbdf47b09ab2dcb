/*
 * Turns the argument list into checked Cli_Options, or into an exit status with the matching text
 * already written. Each option is declared on a CLI11 app and bound to a field of the options, or
 * to a local string that becomes an enum value after parsing. Checks on a single value run inside
 * the parse; rules that involve several options are tested after it, one by one, and the first
 * broken rule ends the call. The options may already be filled in when a status comes back, so
 * they are meant for use only when nothing is returned.
 */
#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <limits>
#include <map>

namespace {

// The macro must expand to a string, as the version flag appends it to "rna_fold ".
constexpr const char* programVersion = RNA_FOLD_VERSION;

// The largest values the options take; more would only exhaust the machine.
constexpr uint64_t mostStructures = 1000000;
// This bound also keeps the sum minLoop + 1, formed after the parse, far inside the range of
// int32_t.
constexpr int32_t mostMinLoop = 1000000;
constexpr int32_t mostThreads = 1024;

// The help text after the options.
const char* const footer =
    "Folds every record of every FILE, in order, by maximum base pairing and writes its\n"
    "structures onto standard output; run without any argument, rna_fold is the console\n"
    "dialogue instead. FILE is FASTA or a file of one sequence without a header line,\n"
    "gzip-compressed or not; - is standard input. Lower case is read as upper case and T\n"
    "as U; any other letter keeps its position and never pairs. The structures of a record\n"
    "depend only on the options and the record itself, so split inputs give the same\n"
    "output joined.\n"
    "\n"
    "Examples:\n"
    "  rna_fold examples.fa                 one optimal structure per record, dot-bracket\n"
    "  rna_fold -n 3 -s 7 --gu reads.fa.gz  three structures each, G-U pairs allowed\n"
    "  zcat big.fa.gz | rna_fold -f ct -    connect tables from standard input\n"
    "  rna_fold --count --uniform -n 5 --svg pictures trna.fa\n"
    "                                       the number of optimal structures and five\n"
    "                                       drawn with equal chances, also as pictures\n"
    "  rna_fold --all --max 20 trna.fa      the first 20 optimal structures in order\n"
    "\n"
    "--uniform draws a rank below the number N of optimal structures, exactly uniformly,\n"
    "from the record's generator and builds the structure of that rank from the exact\n"
    "counts of its parts: each structure has probability 1/N. --all lists in ASCII order\n"
    "of the dot-bracket strings ('(' before ')' before '.'). The files of --svg and\n"
    "--drawing are named after the header's first word, any character other than a\n"
    "letter, digit, '.', '_' or '-' made '_', and unique within the run (NAME-2, ...);\n"
    "K counts a record's structures from 1.\n"
    "\n"
    "--dot-plot writes, for every pair that an optimal structure holds, the fraction of\n"
    "the optimal structures that hold it, exact from their counts, into files named as\n"
    "those of --svg; --mea writes instead of a drawn structure the optimal one whose\n"
    "pairs' fractions have the greatest sum, the first in the order of --all among equal\n"
    "sums.\n"
    "\n"
    "Exit status: 0 when every record was folded, 1 when a file could not be read or a\n"
    "record could not be folded (both named on standard error), 2 for a usage error.";

// Gives a check that a value is written as a whole number from low to high in decimal
// digits, nothing else: no sign, no blank, no fraction and no wrap-around past the type.
CLI::Validator Whole_Number(uint64_t low, uint64_t high) {
    // CLI11 takes an empty string from a validator as acceptance and any other text as the error
    // to show.
    return CLI::Validator(
        [low, high](const std::string& text) {
            uint64_t value = 0;
            const char* end = text.data() + text.size();
            // from_chars stops at the first character that is no digit and reports a number too
            // large for the type as an error. So "12a" fails because the end is not reached, and
            // 18446744073709551616, one past the largest uint64_t, fails by its error code instead
            // of wrapping to 0.
            const auto [at, error] = std::from_chars(text.data(), end, value);
            const bool digits =
                !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
            if (digits && error == std::errc() && at == end && value >= low && value <= high) {
                return std::string();
            }
            return text + " is not a whole number from " + std::to_string(low) + " to " +
                   std::to_string(high);
        },
        "");
}

}  // namespace

std::optional<int> Parse_Command_Line(int argc, const char* const* argv, Cli_Options& options,
                                      std::ostream& out, std::ostream& err) {
    CLI::App app("", "rna_fold");
    app.footer(footer);
    app.set_version_flag("-V,--version", std::string("rna_fold ") + programVersion);
    app.get_formatter()->column_width(22);

    // The keys must match the names the --format check accepts: a name allowed there but absent
    // here would make the lookup after the parse throw.
    const std::map<std::string, Output_Format> formats = {{"db", Output_Format::Dot_Bracket},
                                                          {"ct", Output_Format::Ct},
                                                          {"bpseq", Output_Format::Bpseq}};
    std::string formatName = "db";
    // Being required, a command line with options but no FILE is a parse error and ends with
    // status 2.
    app.add_option("FILE", options.files, "Sequence files to fold")->required()->option_text(" ");
    app.add_option("-f,--format", formatName,
                   "Output format: db (dot-bracket and pair count, the default), ct or bpseq")
        ->check(CLI::IsMember({"db", "ct", "bpseq"}))
        ->option_text("FORMAT");
    app.add_option("-n,--structures", options.fold.structures,
                   "Optimal structures drawn per record (default 1)")
        ->check(Whole_Number(1, mostStructures))
        ->option_text("K");
    // The whole range of uint64_t is open, 0 included, so no value has to be set aside to mean
    // that no seed was given.
    app.add_option("-s,--seed", options.fold.seed,
                   "Seed of the draws (default " + std::to_string(defaultSeed) + ")")
        ->check(Whole_Number(0, std::numeric_limits<uint64_t>::max()))
        ->option_text("S");
    app.add_flag("--gu", options.fold.guPairs, "G-U and U-G pair as well");
    // Zero is allowed and lets neighbouring bases pair, at a span of 1.
    app.add_option("--min-loop", options.fold.minLoop,
                   "Least unpaired bases inside a hairpin (default " +
                       std::to_string(Pairing_Model::defaultMinHairpin) + ")")
        ->check(Whole_Number(0, mostMinLoop))
        ->option_text("L");
    // Zero cannot be given, which leaves it free to mean no limit; the span rule below applies to
    // values above 0 alone.
    app.add_option("--max-span", options.fold.maxSpan,
                   "Only pairs t-j with j - t at most L (default: no limit)")
        ->check(Whole_Number(1, std::numeric_limits<int32_t>::max()))
        ->option_text("L");
    // Zero is refused here because in the options it means that Thread_Count() decides.
    app.add_option("-j,--threads", options.threads,
                   "Threads (default RNA_FOLD_THREADS, else all usable cores)")
        ->check(Whole_Number(1, mostThreads))
        ->option_text("N");

    app.add_flag("--count", options.fold.count,
                 "The line 'optimal structures: N', exact (-f db only)");
    app.add_flag("--uniform", options.fold.uniform,
                 "Draw the -n structures uniformly among all optimal ones");
    // The pointer is kept so that --max can name this flag as the one it needs; --max without
    // --all is then a parse error.
    CLI::Option* all = app.add_flag("--all", options.fold.all,
                                    "List every optimal structure, in dot-bracket order");
    app.add_option("--max", options.fold.mostListed,
                   "The most --all lists (default 1000); the total on stderr")
        ->check(Whole_Number(1, mostStructures))
        ->option_text("M")
        ->needs(all);
    app.add_option("--svg", options.svgFolder,
                   "Also an arc diagram of each structure, DIR/NAME_K.svg")
        ->option_text("DIR");
    std::string layoutName = "arc";
    // The dependency is looked up by name at this point, so --svg has to be declared before this
    // option.
    app.add_option("--layout", layoutName,
                   "Pictures of --svg: arc (the default) or radial (stems and loops)")
        ->check(CLI::IsMember({"arc", "radial"}))
        ->option_text("LAYOUT")
        ->needs("--svg");
    app.add_option("--drawing", options.drawingFolder,
                   "Also a text drawing of each structure, DIR/NAME_K.txt")
        ->option_text("DIR");
    app.add_option("--dot-plot", options.dotPlotFolder,
                   "Also pair frequencies and a dot plot, DIR/NAME_dp.txt and .svg")
        ->option_text("DIR");
    app.add_flag("--mea", options.fold.mea,
                 "The optimal structure of greatest summed pair frequency");

    // CLI11 reports help and version by throwing as well, with types derived from ParseError.
    // Their handlers must therefore come before the general one, or a request for help would end
    // as a usage error with status 2.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help() << '\n';
        return 0;
    } catch (const CLI::CallForVersion& version) {
        out << version.what() << '\n';
        return 0;
    } catch (const CLI::ParseError& error) {
        err << "rna_fold: " << error.what() << " (rna_fold --help shows the usage)\n";
        return 2;
    }
    // The lookup cannot miss, since the parse let through only the three listed names and the
    // default is one of them.
    options.format = formats.at(formatName);
    // Any name but "radial" means arc, which holds because the check admits just these two; a new
    // layout needs a case here too.
    options.layout = layoutName == "radial" ? Picture_Layout::Radial : Picture_Layout::Arc;
    if (options.fold.count && options.format != Output_Format::Dot_Bracket) {
        err << "rna_fold: --count writes its line under the sequence line of the db format, "
               "which -f "
            << formatName << " has not (rna_fold --help shows the usage)\n";
        return 2;
    }
    // The count of -n is tested, not its value, because a given -n 1 looks the same as the
    // default. So --all -n 1 is refused as well.
    if (options.fold.all && (options.fold.uniform || app.count("--structures") > 0)) {
        err << "rna_fold: --all lists every optimal structure and takes neither -n nor "
               "--uniform; --max limits it (rna_fold --help shows the usage)\n";
        return 2;
    }
    // A pair t-j encloses j - t - 1 bases, so at least minLoop of them means j - t is minLoop + 1
    // or more. With --min-loop 3, --max-span 3 is refused (3 < 4) and --max-span 4 passes.
    if (options.fold.maxSpan > 0 && options.fold.maxSpan < options.fold.minLoop + 1) {
        err << "rna_fold: --max-span " << options.fold.maxSpan
            << " leaves no room for a pair, which spans at least --min-loop + 1 = "
            << options.fold.minLoop + 1 << " (rna_fold --help shows the usage)\n";
        return 2;
    }
    // Here the value of -n decides, unlike for --all: --mea -n 1 asks for the one structure it
    // gives anyway and passes.
    if (options.fold.mea &&
        (options.fold.uniform || options.fold.all || options.fold.structures > 1)) {
        err << "rna_fold: --mea gives one structure per record and takes neither -n above 1, "
               "--uniform nor --all (rna_fold --help shows the usage)\n";
        return 2;
    }
    // An empty folder means elsewhere that nothing was asked for, so --dot-plot "" would otherwise
    // be ignored without a word. The count tells that the option was given.
    if (app.count("--dot-plot") > 0 && options.dotPlotFolder.empty()) {
        err << "rna_fold: --dot-plot needs a folder name (rna_fold --help shows the usage)\n";
        return 2;
    }
    // No option sets this directly: it follows from the folder, so it has to wait for the parse.
    // The dot plot files are written from these frequencies.
    options.fold.frequencies = !options.dotPlotFolder.empty();
    // The same test for the other two folders, whose empty value would likewise pass for an option
    // not given.
    if ((app.count("--svg") > 0 && options.svgFolder.empty()) ||
        (app.count("--drawing") > 0 && options.drawingFolder.empty())) {
        err << "rna_fold: --svg and --drawing need a folder name (rna_fold --help shows the "
               "usage)\n";
        return 2;
    }
    // Nothing returned tells the caller to go on with the run; a 0 here would end it as if help
    // had been shown.
    return std::nullopt;
}
