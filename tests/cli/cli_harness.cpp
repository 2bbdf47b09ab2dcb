/*
 * Runs the program under test through the shell and reads back the dot-bracket text it prints.
 * Run_Rna_Fold builds a quoted command and hands it to Run_Shell, which sets up the folders and
 * sends the three standard streams through files kept apart from the work folder. Parse_Db cuts
 * the output into records, and Expect_Optimal_Structures holds those against the reference by way
 * of Pairs_Of_Dot_Bracket. Malformed output is reported as a test failure, and the helpers still
 * return what they have read.
 */
#include "cli_harness.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

namespace fs = std::filesystem;

namespace {

// Long enough for the largest runs under the sanitisers, short enough to end a hang.
constexpr int timeLimitSeconds = 120;

// Gives the pieces of text between line ends; text must end with one.
std::vector<std::string> Lines_Of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        // An unfinished last line is kept beside the failure, so "a\nb" gives "a" and "b". Empty
        // text has no lines and does not fail.
        if (end == std::string::npos) {
            ADD_FAILURE() << "the output must end with a line end";
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

}  // namespace

Dialogue_Result Run_Shell(const Folder_Setup& setup, const std::string& input,
                          const std::string& command, bool viaPipe) {
    const Run_Folders folders(setup, input);
    const std::string in = Shell_Quoted((folders.io / "stdin").string());
    // RNA_FOLD is set in front of timeout, which passes it on to the inner shell. The command is
    // quoted whole so that its variables, pipes and limits are worked out there, under the time
    // limit.
    const std::string run = "RNA_FOLD=" + Shell_Quoted(Binary_Path()) + " timeout " +
                            std::to_string(timeLimitSeconds) + " sh -c " + Shell_Quoted(command);
    return Run_Command(folders, "cd " + Shell_Quoted(folders.work.string()) + " && " +
                                    (viaPipe ? "cat " + in + " | " + run : run + " < " + in) +
                                    " > " + Shell_Quoted((folders.io / "stdout").string()) +
                                    " 2> " + Shell_Quoted((folders.io / "stderr").string()));
}

Dialogue_Result Run_Rna_Fold(const Folder_Setup& setup, const std::vector<std::string>& arguments,
                             const std::string& input, int cpuSeconds) {
    // The soft limit raises SIGXCPU, which ends the program by default; 0 sets no limit.
    std::string command = cpuSeconds > 0 ? "ulimit -S -t " + std::to_string(cpuSeconds) + "; " : "";
    command += "exec \"$RNA_FOLD\"";
    for (const std::string& argument : arguments) {
        command += ' ';
        command += Shell_Quoted(argument);
    }
    return Run_Shell(setup, input, command);
}

std::vector<Db_Record> Parse_Db(const std::string& output, std::size_t structures) {
    const std::vector<std::string> lines = Lines_Of(output);
    std::vector<Db_Record> records;
    std::size_t at = 0;
    while (at < lines.size()) {
        // A record takes 2 + structures lines, so 5 with three structures. Adding on the left
        // avoids an unsigned subtraction that would wrap on short output.
        if (!lines[at].starts_with(">") || at + 2 + structures > lines.size()) {
            ADD_FAILURE() << "no whole record at line " << at + 1 << ": " << lines[at];
            return records;
        }
        Db_Record record;
        record.header = lines[at].substr(1);
        record.sequence = lines[at + 1];
        for (std::size_t k = 0; k < structures; ++k) {
            record.structureLines.push_back(lines[at + 2 + k]);
        }
        records.push_back(record);
        at += 2 + structures;
    }
    return records;
}

Reference_Pairs Pairs_Of_Dot_Bracket(const std::string& dotBracket) {
    Reference_Pairs pairs;
    // A closing bracket pairs with the latest open one, so "((.))" gives (1, 3) before (0, 4).
    // Callers that compare lists must sort them first.
    std::vector<int32_t> open;
    for (std::size_t p = 0; p < dotBracket.size(); ++p) {
        const char c = dotBracket[p];
        if (c == '(') {
            open.push_back(static_cast<int32_t>(p));
        } else if (c == ')') {
            if (open.empty()) {
                ADD_FAILURE() << "')' without '(' at " << p << " in " << dotBracket;
                return pairs;
            }
            pairs.emplace_back(open.back(), static_cast<int32_t>(p));
            open.pop_back();
        } else if (c != '.') {
            ADD_FAILURE() << "'" << c << "' in the dot-bracket " << dotBracket;
        }
    }
    EXPECT_TRUE(open.empty()) << "'(' without ')' in " << dotBracket;
    return pairs;
}

std::vector<Reference_Pairs> Expect_Optimal_Structures(const Db_Record& record,
                                                       const Reference_Rule& rule) {
    const std::string& sequence = record.sequence;
    const int32_t optimum = Reference_Max_Pairs(sequence, rule);
    std::vector<Reference_Pairs> all;
    for (const std::string& line : record.structureLines) {
        SCOPED_TRACE(">" + record.header + " structure " + line);
        const std::string ending = "  (" + std::to_string(optimum) + ")";
        EXPECT_TRUE(line.ends_with(ending)) << "the line must end with " << ending;
        // The smaller of the two lengths keeps the subtraction from wrapping: a line of 3
        // characters against an ending of 5 gives an empty dot-bracket.
        const std::string dotBracket =
            line.substr(0, line.size() - std::min(line.size(), ending.size()));
        EXPECT_EQ(dotBracket.size(), sequence.size());
        const Reference_Pairs pairs = Pairs_Of_Dot_Bracket(dotBracket);
        EXPECT_EQ(static_cast<int32_t>(pairs.size()), optimum);
        EXPECT_TRUE(Reference_Is_Structure(sequence, pairs, rule)) << "pairs the rule forbids";
        all.push_back(pairs);
    }
    return all;
}

std::string Fasta_Of(const std::vector<std::string>& sequences, std::size_t lineLength) {
    std::string text;
    for (std::size_t k = 0; k < sequences.size(); ++k) {
        text += ">s" + std::to_string(k) + "\n";
        // An empty sequence gets its header alone. lineLength must be above 0, or at would stand
        // still.
        for (std::size_t at = 0; at < sequences[k].size(); at += lineLength) {
            text += sequences[k].substr(at, lineLength) + "\n";
        }
    }
    return text;
}
