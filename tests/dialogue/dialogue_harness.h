#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

// What a folder holds: relative path to content; a folder is listed as "name/" with no
// content, so that creating or removing one shows too.
using Folder_Contents = std::map<std::string, std::string>;

// Files to put in the working folder before a run, as (relative path, content); a path
// that ends in '/' makes a folder.
using Folder_Setup = std::vector<std::pair<std::string, std::string>>;

// One run of rna_fold: its exit status, both output streams and the working folder around it.
struct Dialogue_Result {
    int exitStatus = -1;
    std::string standardOutput;
    std::string standardError;
    Folder_Contents before;
    Folder_Contents after;
};

// The prompt block that opens every cycle of the dialogue.
extern const std::string promptBlock;

// The block written after a successful load, before the analysis.
extern const std::string startBlock;

// Gives the block that names the answer file after an analysis.
std::string Closing_Block(const std::string& answerFileName);

// Gives the path of the rna_fold under test.
std::string Binary_Path();

// Gives text quoted for the shell, whatever characters it holds.
std::string Shell_Quoted(const std::string& text);

// Creates the files and folders of setup inside folder, parents included.
void Prepare_Folder(const std::filesystem::path& folder, const Folder_Setup& setup);

// Gives every file and folder under root, recursively.
Folder_Contents Contents_Of(const std::filesystem::path& root);

// Runs rna_fold in a fresh folder prepared with setup, input as its standard input, under a
// time limit so that a hang fails instead of blocking.
Dialogue_Result Run_Dialogue(const Folder_Setup& setup, const std::string& input);

// Compares actual with the golden file of that name, byte for byte; on a mismatch writes
// actual beside it with the suffix .actual. With RNA_FOLD_UPDATE_GOLDEN=1 set, rewrites the
// golden instead (every rewritten golden must be read through before it is kept).
void Expect_Matches_Golden(const std::string& actual, const std::string& goldenName);

// Expects the folder after the run to equal the folder before it, except for the paths in
// changed, which must exist afterwards.
void Expect_Only_Changed(const Dialogue_Result& result, const std::set<std::string>& changed);
