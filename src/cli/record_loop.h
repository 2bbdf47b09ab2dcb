#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/fold_record.h"
#include "cli/options.h"
#include "cli/picture_names.h"

// Folds the records of a run on many threads and writes their results in input order. The
// records wait in a window of bounded size; a full window is folded (small records side by
// side, one thread each; a record that would hold up the others, or whose table is too big to
// have several beside it, alone on every thread) and then written out, so that memory stays
// bounded whatever the input: the window counts each record's header, sequence and output.
// The records folded side by side share the memory left: each takes its need out of it
// first, and one that finds too little left, or that ran out within its share, is folded
// alone afterwards, so that its result never depends on its neighbours.
class Record_Loop {
  public:
    // Gives a loop that folds with up to threads threads (fewer when the process may not start
    // that many), writes results onto out and messages onto err, and never writes a picture
    // over one of the options' files or over out.
    Record_Loop(const Cli_Options& options, int32_t threads, std::FILE* out, std::ostream& err);

    // Queues a record, folding and writing the window when it is full; gives false once the
    // output could not be written, after which nothing more is done.
    bool Add(Input_Record&& input);

    // Queues a message for a file that could not be read, said in order with the results, and
    // marks the run as failed; gives false once the output could not be written.
    bool Add_Failure(const std::string& message);

    // Folds and writes what is queued and flushes the output; gives false when the output
    // could not be written.
    bool Finish();

    // Gives true when every record queued so far was folded and every file could be read.
    bool All_Folded() const { return allFolded; }

  private:
    // A record waiting in the window with its result once folded, or a message alone.
    struct Item {
        std::optional<Input_Record> input;
        Record_Result result;
    };

    // Folds every record of the window into its result.
    void Fold_Window();
    // Writes the window's results in order and empties it; gives false when writing failed.
    bool Write_Window();
    // Folds and writes the window when an item of that weight would overfill it; gives false
    // when writing failed.
    bool Make_Room(std::size_t weight);
    // Says once that the output could not be written, and stops the loop.
    void Write_Failed(int errorNumber);

    const Cli_Options& options;
    int32_t threads;
    std::FILE* out;
    std::ostream& err;
    Picture_Names pictureNames;
    Picture_Run pictureRun;
    std::vector<Item> window;
    std::size_t windowWeight = 0;
    bool allFolded = true;
    bool writeFailed = false;
};
