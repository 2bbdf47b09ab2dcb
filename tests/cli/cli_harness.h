#pragma once

#include <string>
#include <vector>

#include "dialogue_harness.h"
#include "reference.h"

// Runs command through the shell in a fresh folder prepared with setup, with input on its
// standard input (through a pipe when viaPipe is set, else from a file), under a time limit;
// the shell variable RNA_FOLD holds the path of the program under test.
Dialogue_Result Run_Shell(const Folder_Setup& setup, const std::string& input,
                          const std::string& command, bool viaPipe = false);

// Runs rna_fold with the given arguments the same way; with cpuSeconds set, allowed that much
// processor time (SIGXCPU, exit status 152, after it), so that a run that spins fails at once.
Dialogue_Result Run_Rna_Fold(const Folder_Setup& setup, const std::vector<std::string>& arguments,
                             const std::string& input = "", int cpuSeconds = 0);

// The exit status of a run that used up the processor time it was allowed.
constexpr int spunExitStatus = 128 + 24;

// One record of dot-bracket output: header, sequence and structure lines as written.
struct Db_Record {
    std::string header;
    std::string sequence;
    std::vector<std::string> structureLines;
};

// Gives the records of dot-bracket output with structures lines each; fails the test at the
// first line out of place.
std::vector<Db_Record> Parse_Db(const std::string& output, std::size_t structures);

// Gives the pairs of a dot-bracket string; fails the test when it holds another character or
// its brackets do not balance.
Reference_Pairs Pairs_Of_Dot_Bracket(const std::string& dotBracket);

// Expects each structure line of record to be "dot-bracket  (N)" with a dot-bracket of the
// sequence's length whose pairs form an optimal structure of the sequence under rule and
// number N; gives the pairs of every line.
std::vector<Reference_Pairs> Expect_Optimal_Structures(const Db_Record& record,
                                                       const Reference_Rule& rule);

// Gives text with a FASTA record for each sequence, named s0, s1, ..., each wrapped into lines
// of at most lineLength bases.
std::string Fasta_Of(const std::vector<std::string>& sequences, std::size_t lineLength = 60);
