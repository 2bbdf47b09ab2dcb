#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

// What a folder holds: relative path to content; a folder is listed as "name/" with no
// content, so that creating or removing one shows too, a symbolic link by its target
// ("-> target") and any other file that is not a regular one by its type ("(fifo)",
// "(socket)", "(device)"), never read.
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

// How a run differs from a plain one.
struct Run_Options {
    // Shell commands run before the program in its shell, such as "ulimit -f 8".
    std::string shellSetup;
    // Assignments for its environment, such as "RNA_FOLD_THREADS=1".
    std::string environment;
    // Arguments for the program, quoted for the shell; none starts the dialogue.
    std::string arguments;
    // Where standard output goes instead of being kept in the result.
    std::string standardOutputPath;
    // What else to make in the working folder before the run (links, FIFOs, sockets).
    std::function<void(const std::filesystem::path& work)> prepare;
    // The longest the run may take before it is ended: by default long enough for the
    // largest example under the sanitisers, short enough to end a hang.
    int timeLimitSeconds = 60;
};

// Runs rna_fold in a fresh folder prepared with setup, input as its standard input, under a
// time limit so that a hang fails instead of blocking.
Dialogue_Result Run_Dialogue(const Folder_Setup& setup, const std::string& input,
                             const Run_Options& options = {});

// The folders of one run: work, prepared with setup, where the program runs, and io beside it,
// so that its streams are not part of what the program may change, holding input as the file
// stdin; removed with everything in them.
struct Run_Folders {
    Run_Folders(const Folder_Setup& setup, const std::string& input);

    Temp_Folder scratch;
    std::filesystem::path work;
    std::filesystem::path io;
};

// Runs a shell command line that leaves the program's streams in folders.io as stdout and
// stderr; gives its exit status, those streams and the working folder before and after.
Dialogue_Result Run_Command(const Run_Folders& folders, const std::string& command);

// One rna_fold started in the background in a folder of its own, with standard input from a
// file and both output streams into files, so that a test can watch it and signal it. It
// runs with RNA_FOLD_THREADS=1, the assignments of environment ("NAME=value" each) and the
// default signal dispositions, and is killed when the object goes.
class Running_Dialogue {
  public:
    Running_Dialogue(const Folder_Setup& setup, const std::string& input,
                     const std::vector<std::string>& environment = {});
    ~Running_Dialogue();
    Running_Dialogue(const Running_Dialogue&) = delete;
    Running_Dialogue& operator=(const Running_Dialogue&) = delete;

    // Gives true while the program has not ended.
    bool Running() const;

    // Sends the signal to the program.
    void Signal(int signalNumber) const;

    // Waits for the program to end, killing it after the seconds; gives its wait status.
    int Wait(int seconds);

    // Gives what the working folder holds now, and what its output streams hold.
    Folder_Contents Contents() const { return Contents_Of(folders.work); }
    std::string Standard_Output() const;
    std::string Standard_Error() const;

    Folder_Contents before;

  private:
    Run_Folders folders;
    pid_t child = -1;
    std::vector<std::string> assignments;
};

// Compares actual with the golden file of that name, byte for byte; on a mismatch writes
// actual beside it with the suffix .actual. With RNA_FOLD_UPDATE_GOLDEN=1 set, rewrites the
// golden instead (every rewritten golden must be read through before it is kept).
void Expect_Matches_Golden(const std::string& actual, const std::string& goldenName);

// Expects the folder after the run to equal the folder before it, except for the paths in
// changed, which must exist afterwards.
void Expect_Only_Changed(const Dialogue_Result& result, const std::set<std::string>& changed);
