#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "system/message_text.h"

namespace {

// The macro must expand to a string, as the version flag appends it to "rna_fold ".
constexpr const char* programVersion = RNA_FOLD_VERSION;

// The help text after the options.
const char* const footer =
    "Folds every record of every FILE, in order, by maximum base pairing and writes its\n"
    "structures onto standard output; run without any argument, rna_fold is the console\n"
    "dialogue instead. FILE is FASTA or a file of one sequence without a header line\n"
    "(with --lines, of one sequence per line), gzip-compressed or not; - is standard\n"
    "input. Lower case is read as upper case and T as U; any other letter, '-' and '.'\n"
    "keep their position and never pair, and any other character is an error. A FASTA\n"
    "line of only ().x|<> after the sequence is its line of hard constraints, which only\n"
    "--constraint uses. The structures of a record depend only on the options and the\n"
    "record itself, so split inputs give the same output joined.\n"
    "\n"
    "rna_fold --serve [--port N] [--bind ADDR] serves a page that folds pasted sequences,\n"
    "and its JSON API, instead (rna_fold --serve --help shows its options).\n"
    "\n"
    "Examples:\n"
    "  rna_fold examples.fa                 one optimal structure per record, dot-bracket\n"
    "  rna_fold -n 3 -s 7 --gu reads.fa.gz  three structures each, G-U pairs allowed\n"
    "  zcat big.fa.gz | rna_fold -f ct -    connect tables from standard input\n"
    "  rna_fold --lines --no-score seqs.txt one record per line, plain dot-bracket\n"
    "  rna_fold --count --uniform -n 5 --svg pictures trna.fa\n"
    "                                       the number of optimal structures and five\n"
    "                                       drawn with equal chances, also as pictures\n"
    "  rna_fold -n 3 --ct tables trna.fa    three structures, each in a file of its own\n"
    "  rna_fold --all --max 20 trna.fa      the first 20 optimal structures in order\n"
    "\n"
    "--uniform draws a rank below the number N of optimal structures, exactly uniformly,\n"
    "from the record's generator and builds the structure of that rank from the exact\n"
    "counts of its parts: each structure has probability 1/N. --all lists in ASCII order\n"
    "of the dot-bracket strings ('(' before ')' before '.'). The headers of ct and bpseq\n"
    "blocks say which structure of how many they hold (NAME structure 2 of 3). The files\n"
    "of --svg, --drawing, --ct and --bpseq are named after the header's first word, any\n"
    "character other than a letter, digit, '.', '_' or '-' made '_', and unique within\n"
    "the run (NAME-2, ...); K counts a record's structures from 1. On a terminal, a\n"
    "batch shows its progress on standard error.\n"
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
    return CLI::Validator(
        [range = Whole_Range{low, high}](const std::string& text) {
            return Whole_Number_In(text, range) ? std::string() : Not_In_Range_Text(text, range);
        },
        "");
}

// Gives the check of a numeric field of Fold_Options, within its one range.
CLI::Validator Whole_Number(Fold_Field field) {
    const Whole_Range range = Range_Of(field);
    return Whole_Number(range.low, range.high);
}

// The help's formatter, whose usage line says that FILE is needed: the parser itself must not
// require it, so that an unknown option is named before a missing FILE.
class Help_Formatter : public CLI::Formatter {
  public:
    std::string make_usage(const CLI::App* /*app*/, std::string name) const override {
        return "Usage: " + name + " [OPTIONS] FILE...\n";
    }
};

// One argument that looks like an option: the name it gives (without a value joined by '='),
// the option of app it names (nullptr for none), and the argument as written with the value
// that follows it, when it takes one.
struct Named_Option {
    std::string name;
    const CLI::Option* option = nullptr;
    std::string written;
};

// Gives the arguments that look like options, in order. The values of app's options are
// skipped, negative numbers are taken for values, and nothing after "--" is an option.
std::vector<Named_Option> Options_Named(const CLI::App& app, int argc, const char* const* argv) {
    std::vector<Named_Option> named;
    for (int k = 1; k < argc; ++k) {
        const std::string argument = argv[k];
        if (argument == "--") break;
        if (argument.size() < 2 || argument[0] != '-') continue;
        const bool longName = argument[1] == '-';
        const std::string name =
            longName ? argument.substr(0, argument.find('=')) : argument.substr(0, 2);
        const CLI::Option* option = app.get_option_no_throw(name);
        if (option == nullptr && !longName &&
            std::isdigit(static_cast<unsigned char>(argument[1])) != 0) {
            continue;
        }
        Named_Option found{name, option, argument};
        const bool joined = longName ? argument.size() > name.size() : argument.size() > 2;
        if (option != nullptr && !joined && option->get_expected_min() > 0 && k + 1 < argc) {
            found.written += std::string(" ") + argv[++k];
        }
        named.push_back(std::move(found));
    }
    return named;
}

// What stands here for an option of RNAfold's that its users bring, or why it does not apply.
struct Foreign_Option {
    const char* name;
    const char* advice;
};
// RNAfold's options, by the names its users type (a short one by its letter).
constexpr Foreign_Option rnaFoldOptions[] = {
    {"-p",
     "RNAfold's pair probabilities are --dot-plot DIR here, the share of the optimal "
     "structures that hold each pair"},
    {"--partfunc",
     "RNAfold's pair probabilities are --dot-plot DIR here, the share of the "
     "optimal structures that hold each pair"},
    {"--MEA", "RNAfold's --MEA is --mea here"},
    {"-C", "RNAfold's -C is --constraint here, reading the same line after the sequence"},
    {"--jobs", "RNAfold's --jobs is -j N here"},
    {"-i", "RNAfold's input file is a FILE argument here (rna_fold FILE...)"},
    {"--infile", "RNAfold's input file is a FILE argument here (rna_fold FILE...)"},
    {"-o", "the structures go to standard output here; redirect it to a file"},
    {"--outfile", "the structures go to standard output here; redirect it to a file"},
    {"--noPS", "RNAfold's --noPS does not apply: pictures are drawn only when --svg asks"},
    {"--noLP",
     "RNAfold's --noLP does not apply: maximum base pairing has no rule against "
     "lonely pairs"},
    {"-T", "RNAfold's temperature does not apply: maximum base pairing has no energies"},
    {"--temp", "RNAfold's temperature does not apply: maximum base pairing has no energies"},
    {"-d", "RNAfold's dangles do not apply: maximum base pairing has no energies"},
    {"--dangles", "RNAfold's dangles do not apply: maximum base pairing has no energies"},
    {"-P", "RNAfold's energy parameters do not apply: maximum base pairing has no energies"},
    {"--paramFile",
     "RNAfold's energy parameters do not apply: maximum base pairing has no "
     "energies"},
    {"--noGU", "G-U pairs are left out unless --gu asks for them"},
    {"--noconv", "T is always read as U here"},
};

// Gives the message for an unknown option: its name, and what stands for it here when it is
// one of RNAfold's.
std::string Unknown_Option_Text(const std::string& name) {
    for (const Foreign_Option& foreign : rnaFoldOptions) {
        if (name == foreign.name) return "unknown option " + name + ": " + foreign.advice;
    }
    return "unknown option " + name;
}

// Gives the first argument that looks like an option but names none of app's; empty when
// there is none.
std::string First_Unknown_Option(const CLI::App& app, int argc, const char* const* argv) {
    for (const Named_Option& named : Options_Named(app, argc, argv)) {
        if (named.option == nullptr) return named.name;
    }
    return {};
}

// Gives the message for an option that takes a value and was given it more than once
// ("--structures is given twice, as -n 3 and --structures 2"); empty when none was.
std::string Repeated_Option_Text(const CLI::App& app, int argc, const char* const* argv) {
    const std::vector<Named_Option> named = Options_Named(app, argc, argv);
    for (std::size_t k = 0; k < named.size(); ++k) {
        const CLI::Option* option = named[k].option;
        if (option == nullptr || option->get_expected_min() == 0) continue;
        for (std::size_t later = k + 1; later < named.size(); ++later) {
            if (named[later].option != option) continue;
            return option->get_name() + " is given more than once, as " + named[k].written +
                   " and " + named[later].written + "; give it once";
        }
    }
    return {};
}

}  // namespace

std::optional<int> Parse_Command_Line(int argc, const char* const* argv, Cli_Options& options,
                                      std::ostream& out, std::ostream& err) {
    CLI::App app("", "rna_fold");
    app.footer(footer);
    app.set_version_flag("-V,--version", std::string("rna_fold ") + programVersion);
    app.formatter(std::make_shared<Help_Formatter>());
    app.get_formatter()->column_width(22);

    const std::map<std::string, Output_Format> formats = {{"db", Output_Format::Dot_Bracket},
                                                          {"ct", Output_Format::Ct},
                                                          {"bpseq", Output_Format::Bpseq}};
    std::string formatName = "db";
    app.add_option("FILE", options.files, "Sequence files to fold")->option_text(" ");
    app.add_option("-f,--format", formatName,
                   "Output format: db (dot-bracket and pair count, the default), ct or bpseq")
        ->check(CLI::IsMember({"db", "ct", "bpseq"}))
        ->option_text("FORMAT");
    app.add_flag("--no-score", options.noScore,
                 "Dot-bracket lines without the pair count, as viewers read them");
    app.add_option("-n,--structures", options.fold.structures,
                   "Optimal structures drawn per record (default 1)")
        ->check(Whole_Number(Fold_Field::Structures))
        ->option_text("K");
    app.add_option("-s,--seed", options.fold.seed,
                   "Seed of the draws (default " + std::to_string(defaultSeed) + ")")
        ->check(Whole_Number(Fold_Field::Seed))
        ->option_text("S");
    app.add_flag("--gu", options.fold.guPairs, "G-U and U-G pair as well");
    app.add_option("--min-loop", options.fold.minLoop,
                   "Least unpaired bases inside a hairpin (default " +
                       std::to_string(Pairing_Model::defaultMinHairpin) + ")")
        ->check(Whole_Number(Fold_Field::Min_Loop))
        ->option_text("L");
    app.add_option("--max-span", options.fold.maxSpan,
                   "Only pairs t-j with j - t at most L (default: no limit)")
        ->check(Whole_Number(Fold_Field::Max_Span))
        ->option_text("L");
    app.add_flag("--lines", options.lines, "Each line of a file without '>' is a record, line_K");
    std::string shardText;
    app.add_option("--shard", shardText,
                   "Only part K of N of the input; the parts joined in order are one run")
        ->check(CLI::Validator(
            [](const std::string& text) {
                Shard shard;
                return Parse_Shard(text, shard) ? std::string() : text + Shard_Rule_Text("K/N");
            },
            ""))
        ->option_text("K/N");
    app.add_flag("--constraint", options.fold.constraint,
                 "Fold with each FASTA record's line of hard constraints");
    app.add_option("-j,--threads", options.threads,
                   "Threads (default RNA_FOLD_THREADS, else all usable cores)")
        ->check(Whole_Number(1, static_cast<uint64_t>(mostThreads)))
        ->option_text("N");

    app.add_flag("--count", options.fold.count,
                 "The exact number of optimal structures, also in ct and bpseq headers");
    app.add_flag("--uniform", options.fold.uniform,
                 "Draw the -n structures uniformly among all optimal ones");
    CLI::Option* all = app.add_flag("--all", options.fold.all,
                                    "List every optimal structure, in dot-bracket order");
    app.add_option("--max", options.fold.mostListed,
                   "The most --all lists per record (default 1000)")
        ->check(Whole_Number(Fold_Field::Most_Listed))
        ->option_text("M")
        ->needs(all);
    // Every option that names a folder of files, one per structure.
    const std::pair<const char*, std::string*> folders[] = {{"--svg", &options.svgFolder},
                                                            {"--drawing", &options.drawingFolder},
                                                            {"--ct", &options.ctFolder},
                                                            {"--bpseq", &options.bpseqFolder},
                                                            {"--dot-plot", &options.dotPlotFolder}};
    app.add_option("--svg", options.svgFolder,
                   "Also an arc diagram of each structure, DIR/NAME_K.svg")
        ->option_text("DIR");
    std::string layoutName = "arc";
    app.add_option("--layout", layoutName,
                   "Pictures of --svg: arc (the default) or radial (stems and loops)")
        ->check(CLI::IsMember({"arc", "radial"}))
        ->option_text("LAYOUT")
        ->needs("--svg");
    app.add_option("--drawing", options.drawingFolder,
                   "Also a text drawing of each structure, DIR/NAME_K.txt")
        ->option_text("DIR");
    app.add_option("--ct", options.ctFolder,
                   "Also a connect table file of each structure, DIR/NAME_K.ct")
        ->option_text("DIR");
    app.add_option("--bpseq", options.bpseqFolder,
                   "Also a BPSEQ file of each structure, DIR/NAME_K.bpseq")
        ->option_text("DIR");
    app.add_option("--dot-plot", options.dotPlotFolder,
                   "Also pair frequencies and a dot plot, DIR/NAME_dp.txt and .svg")
        ->option_text("DIR");
    app.add_flag("--mea", options.fold.mea,
                 "The optimal structure of greatest summed pair frequency");
    // An unknown option is kept aside by the parser, so that it is named before what it
    // would otherwise bring about (a missing FILE, a value taken for another option's).
    app.allow_extras();

    const auto usage = [&err](const std::string& text) {
        err << "rna_fold: " << Escape_Control_Characters(text)
            << "; rna_fold --help shows the usage\n";
        return 2;
    };
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help() << '\n';
        return 0;
    } catch (const CLI::CallForVersion& version) {
        out << version.what() << '\n';
        return 0;
    } catch (const CLI::ParseError& error) {
        const std::string unknown = First_Unknown_Option(app, argc, argv);
        if (!unknown.empty()) return usage(Unknown_Option_Text(unknown));
        const std::string repeated = Repeated_Option_Text(app, argc, argv);
        return usage(repeated.empty() ? error.what() : repeated);
    }
    for (const std::string& extra : app.remaining()) {
        if (extra.size() > 1 && extra != "--" && extra.front() == '-') {
            // A short option is its first letter, whatever follows it (-p0 is -p).
            const bool longName = extra[1] == '-';
            return usage(Unknown_Option_Text(longName ? extra.substr(0, extra.find('='))
                                                      : extra.substr(0, 2)));
        }
    }
    for (const auto& [name, folder] : folders) {
        if (app.count(name) > 0 && folder->empty()) {
            return usage(std::string(name) + " needs a folder name");
        }
        // One look at the name: another run may be creating the folder at this moment, and
        // two looks could see it missing, then there.
        std::error_code error;
        const std::filesystem::file_type type =
            folder->empty() ? std::filesystem::file_type::not_found
                            : std::filesystem::status(*folder, error).type();
        if (type != std::filesystem::file_type::not_found &&
            type != std::filesystem::file_type::none &&
            type != std::filesystem::file_type::directory) {
            return usage(std::string(name) + " " + *folder + ": " + *folder + " is not a folder");
        }
    }
    if (options.files.empty()) return usage("FILE is required");
    if (!shardText.empty()) Parse_Shard(shardText, options.shard);
    options.format = formats.at(formatName);
    options.layout = Layout_Named(layoutName).value_or(Picture_Layout::Arc);
    options.fold.frequencies = !options.dotPlotFolder.empty();
    if (const std::optional<Fold_Options_Problem> problem = Check_Fold_Options(options.fold)) {
        return usage(Problem_Text(*problem, options.fold, cliFieldNames));
    }
    return std::nullopt;
}
