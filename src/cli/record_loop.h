#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cli/fold_record.h"
#include "cli/options.h"
#include "cli/picture_names.h"
#include "system/machine.h"
#include "system/progress.h"

// Takes the result of each record of a run in input order (input is null for a message about a
// file that could not be read, and a record that could not be folded has its message set);
// gives false to end the run.
using Record_Sink = std::function<bool(const Input_Record* input, Record_Result&& result)>;

// Folds the records of a run on many threads and writes their results in input order. The
// records wait in a window of bounded size; a full window is folded (small records side by
// side, one thread each; a record that would hold up the others, or whose table is too big to
// have several beside it, alone on every thread) and then written out, so that memory stays
// bounded whatever the input: the window counts each record's header, sequence and output.
// The records folded side by side share the memory left: each takes its need out of it
// first, and one that finds too little left, or that ran out within its share, is folded
// alone afterwards, so that its result never depends on its neighbours. On a terminal,
// standard error shows how far the batch has come.
class Record_Loop {
  public:
    // Gives a loop that folds with up to threads threads (fewer when the process may not start
    // that many), writes results onto out and messages onto err, and never writes a picture
    // over one of the options' files or over out; inputBytes is the size of the whole input
    // for the progress, 0 when it is not known.
    Record_Loop(const Cli_Options& options, int32_t threads, std::FILE* out, std::ostream& err,
                std::size_t inputBytes = 0);

    // Gives a loop that folds in the same way but hands each result to sink instead, in input
    // order, and shows no progress; err gets only what is said at the end.
    Record_Loop(const Cli_Options& options, int32_t threads, Record_Sink sink, std::ostream& err);

    // Queues a record, folding and writing the window when it is full; gives false once the
    // output could not be written, after which nothing more is done.
    bool Add(Input_Record&& input);

    // Passes over a record of the input that another part of a sharded run folds: it takes
    // its picture NAME, as in a run of the whole input, and nothing else.
    void Pass_Over(const Input_Record& input);

    // Queues a message for a file that could not be read, said in order with the results, and
    // marks the run as failed; gives false once the output could not be written.
    bool Add_Failure(const std::string& message);

    // Queues a remark about the input, said in order with the results; the run goes on as
    // it would without it. Gives false once the output could not be written.
    bool Add_Note(const std::string& message);

    // Folds and writes what is queued, flushes the output and says how many records had more
    // optimal structures than --all listed; gives false when the output could not be written.
    bool Finish();

    // Gives true when every record queued so far was folded and every file could be read.
    bool All_Folded() const { return allFolded; }

    // Has the loop take the memory left from figure instead of asking the machine.
    void Take_Memory_From(std::function<std::size_t()> figure) {
        availableMemory = std::move(figure);
    }

    // Gives how many records were folded alone, after the records side by side, so far.
    std::size_t Records_Folded_Alone() const { return foldedAlone; }

  private:
    // A record waiting in the window with its result once folded, or a message alone.
    struct Item {
        std::optional<Input_Record> input;
        Record_Result result;
    };

    // Folds every record of the window into its result.
    void Fold_Window();
    // Writes the window's results in order and empties it, then shows the progress unless it
    // is the last; gives false when writing failed.
    bool Write_Window(bool last = false);
    // Tells the progress that a record of the window was folded; shows it now and then.
    void Record_Folded(const Input_Record& input);
    // Folds and writes the window when an item of that weight would overfill it; gives false
    // when writing failed.
    bool Make_Room(std::size_t weight);
    // Says once that the output could not be written, and stops the loop.
    void Write_Failed(int errorNumber);

    const Cli_Options& options;
    int32_t threads;
    std::FILE* out;
    std::ostream& err;
    Record_Sink sink;
    // Where progress is shown: standard error on a terminal, otherwise nowhere.
    std::ostream* shown;
    Picture_Names pictureNames;
    Picture_Run pictureRun;
    std::vector<Item> window;
    std::size_t windowWeight = 0;
    bool allFolded = true;
    bool writeFailed = false;
    // The progress line and what it counts: records, bases and input bytes written, and
    // those folded in the window being folded, counted by the threads that fold them.
    Batch_Progress progress;
    std::mutex progressShown;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::atomic<std::chrono::steady_clock::rep> nextShow{0};
    std::size_t recordsDone = 0;
    std::size_t basesDone = 0;
    std::size_t bytesDone = 0;
    std::atomic<std::size_t> windowRecordsDone{0};
    std::atomic<std::size_t> windowBasesDone{0};
    std::atomic<std::size_t> windowBytesDone{0};
    // Records with more optimal structures than --all listed.
    std::size_t moreThanListed = 0;
    // Where the memory left is asked, and the records folded alone so far.
    std::function<std::size_t()> availableMemory = [] { return Available_Memory_Bytes(); };
    std::size_t foldedAlone = 0;
};
