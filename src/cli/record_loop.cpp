#include "cli/record_loop.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>

#include "model/hard_constraints.h"
#include "system/machine.h"
#include "system/message_text.h"
#include "system/progress.h"
#include "system/thread_team.h"

namespace {

// The most records, and the most bytes of their sequences and output, that wait in the
// window.
constexpr std::size_t windowRecords = 8192;
constexpr std::size_t windowBytes = std::size_t{64} << 20U;

// Below this length a record's fill is too short to share between threads.
constexpr std::size_t aloneLeastBases = 1500;

// Within a window, the progress shows once the run has lasted this long, and then at most
// this often; between windows it always shows.
constexpr auto progressQuietSpell = std::chrono::seconds(1);
constexpr auto progressPeriod = std::chrono::milliseconds(250);

// Gives about the bytes that a record and its output hold: its header and sequence, and for
// each structure its text per base (the fold options say how much) and, in ct or bpseq, the
// header again.
std::size_t Weight_Of(const Input_Record& input, const Cli_Options& options) {
    constexpr std::size_t lineBytes = 32;
    const bool dotBracket = options.format == Output_Format::Dot_Bracket;
    const std::size_t structures =
        options.fold.all ? options.fold.mostListed : options.fold.structures;
    const std::size_t header = input.record.header.size();
    const std::size_t n = input.record.sequence.size();
    const std::size_t perStructure = n * std::max<std::size_t>(options.fold.textBytesPerBase, 1) +
                                     lineBytes + (dotBracket ? 0 : header);
    // The record as read, and its output, which repeats the header and sequence in db.
    const std::size_t held = 2 * (header + n + lineBytes);
    return held + structures * perStructure;
}

// Gives the files pictures must never replace: every file of the run that can be named, and
// standard output.
std::vector<File_Identity> Kept_Files(const Cli_Options& options, std::FILE* out) {
    std::vector<File_Identity> kept;
    for (const std::string& fileName : options.files) {
        if (const auto identity = Identity_Of(fileName)) kept.push_back(*identity);
    }
    if (out == nullptr) return kept;
    if (const auto identity = Identity_Of("/proc/self/fd/" + std::to_string(fileno(out)))) {
        kept.push_back(*identity);
    }
    return kept;
}

// A record's share of the memory left to the records folded side by side: taken when that
// much is left, and given back when the share goes, however the record's fold ended.
class Memory_Share {
  public:
    // Takes bytes out of left when that many are there; Had() tells whether it did.
    Memory_Share(std::atomic<std::size_t>& left, std::size_t bytes) : left(left), bytes(bytes) {
        std::size_t now = left.load();
        while (now >= bytes && !had) had = left.compare_exchange_weak(now, now - bytes);
    }
    ~Memory_Share() {
        if (had) left.fetch_add(bytes);
    }
    Memory_Share(const Memory_Share&) = delete;
    Memory_Share& operator=(const Memory_Share&) = delete;

    // Gives true when the share was taken.
    bool Had() const { return had; }

  private:
    std::atomic<std::size_t>& left;
    std::size_t bytes;
    bool had = false;
};

}  // namespace

Record_Loop::Record_Loop(const Cli_Options& options, int32_t threads, std::FILE* out,
                         std::ostream& err, std::size_t inputBytes)
    : options(options),
      threads(std::max(threads, 1)),
      out(out),
      err(err),
      shown(Standard_Error_Is_Terminal() ? &err : nullptr),
      progress(shown, inputBytes) {
    nextShow = (started + progressQuietSpell).time_since_epoch().count();
    pictureRun.keptFiles = Kept_Files(options, out);
}

Record_Loop::Record_Loop(const Cli_Options& options, int32_t threads, Record_Sink sink,
                         std::ostream& err)
    : options(options),
      threads(std::max(threads, 1)),
      out(nullptr),
      err(err),
      sink(std::move(sink)),
      shown(nullptr),
      progress(nullptr, 0) {
    pictureRun.keptFiles = Kept_Files(options, nullptr);
}

void Record_Loop::Record_Folded(const Input_Record& input) {
    if (!progress.Shows()) return;
    const std::size_t records = windowRecordsDone.fetch_add(1) + 1;
    const std::size_t bases = windowBasesDone.fetch_add(input.record.length) + input.record.length;
    const std::size_t bytes = windowBytesDone.fetch_add(input.inputBytes) + input.inputBytes;
    const auto now = std::chrono::steady_clock::now();
    if (now.time_since_epoch().count() < nextShow) return;
    const std::unique_lock shown(progressShown, std::try_to_lock);
    if (!shown.owns_lock()) return;
    nextShow = (now + progressPeriod).time_since_epoch().count();
    progress.Show(recordsDone + records, basesDone + bases, bytesDone + bytes);
}

bool Record_Loop::Make_Room(std::size_t weight) {
    if (window.empty()) return true;
    if (window.size() < windowRecords && windowWeight + weight <= windowBytes) return true;
    Fold_Window();
    return Write_Window();
}

bool Record_Loop::Add(Input_Record&& input) {
    if (writeFailed) return false;
    if (options.Writes_Structure_Files()) {
        input.pictureName = pictureNames.Unique_Name(input.record.header);
    }
    const std::size_t weight = Weight_Of(input, options);
    if (!Make_Room(weight)) return false;
    window.push_back(Item{std::move(input), {}});
    windowWeight += weight;
    return true;
}

void Record_Loop::Pass_Over(const Input_Record& input) {
    if (options.Writes_Structure_Files()) pictureNames.Unique_Name(input.record.header);
}

bool Record_Loop::Add_Failure(const std::string& message) {
    if (writeFailed) return false;
    if (!Make_Room(1)) return false;
    Item item;
    item.result.message = message;
    window.push_back(std::move(item));
    windowWeight += 1;
    return true;
}

bool Record_Loop::Add_Note(const std::string& message) {
    if (!Add_Failure(message)) return false;
    window.back().result.folded = true;
    return true;
}

void Record_Loop::Fold_Window() {
    const std::size_t available = availableMemory();
    // A record's fill costs about n^3. One that costs more than a thread's share of the
    // window, or whose table would not fit once per thread, is folded alone on all threads.
    const auto cost = [](const Item& item) {
        const auto n = static_cast<double>(item.input->record.length);
        return n * n * n;
    };
    double total = 0;
    for (const Item& item : window) {
        if (item.input) total += cost(item);
    }
    std::vector<std::size_t> shared;
    std::vector<std::size_t> alone;
    for (std::size_t k = 0; k < window.size(); ++k) {
        const Item& item = window[k];
        if (!item.input) continue;
        const std::size_t n = item.input->record.length;
        const bool holdsUp = cost(item) * threads > total && n >= aloneLeastBases;
        const bool big =
            Needed_Bytes(n, options.fold,
                         !Hard_Constraints::Only_Unpaired(item.input->record.constraint)) >
            available / threads;
        (threads > 1 && (holdsUp || big) ? alone : shared).push_back(k);
    }
    // The longest first, so that the last records to finish are short ones.
    std::stable_sort(shared.begin(), shared.end(), [&](std::size_t a, std::size_t b) {
        return window[a].input->record.length > window[b].input->record.length;
    });

    // Each record folded side by side takes its need out of what is left, and gives it back
    // once done; those that find too little, or ran out within it, go alone afterwards.
    std::atomic<std::size_t> left{available};
    std::vector<char> deferred(window.size(), 0);
    // On one thread the records are folded one after another, so each long fill may show its
    // progress as a record folded alone does.
    std::ostream* const progressOut = threads == 1 && !shared.empty() ? shown : nullptr;
    std::atomic<std::size_t> next{0};
    Run_Thread_Team(
        static_cast<int32_t>(std::min<std::size_t>(threads, shared.size())), [&](int32_t) {
            for (std::size_t k = next.fetch_add(1); k < shared.size(); k = next.fetch_add(1)) {
                Item& item = window[shared[k]];
                const std::size_t need =
                    Needed_Bytes(item.input->record.length, options.fold,
                                 !Hard_Constraints::Only_Unpaired(item.input->record.constraint));
                const Memory_Share share(left, need);
                if (!share.Had()) {
                    deferred[shared[k]] = 1;
                    continue;
                }
                // Only a want of memory even for the message escapes.
                try {
                    if (threads == 1) {
                        Fill_Progress progress(progressOut, std::chrono::seconds(1),
                                               item.input->record.length);
                        item.result = Process_Record(*item.input, options, 1, need, pictureRun,
                                                     std::ref(progress));
                    } else {
                        item.result = Process_Record(*item.input, options, 1, need, pictureRun);
                    }
                } catch (...) {
                    // What ran out may be what the other records held: alone it may fit.
                    item.result = Record_Result{};
                    deferred[shared[k]] = 1;
                }
                if (item.result.tooLong && need < available) deferred[shared[k]] = 1;
                if (deferred[shared[k]] == 0) Record_Folded(*item.input);
            }
        });
    for (std::size_t k = 0; k < window.size(); ++k) {
        if (deferred[k] != 0) alone.push_back(k);
    }
    std::sort(alone.begin(), alone.end());
    foldedAlone += alone.size();
    for (const std::size_t k : alone) {
        Item& item = window[k];
        // The fill shows a progress line of its own.
        progress.Wipe();
        Fill_Progress progress(shown, std::chrono::seconds(1), item.input->record.length);
        try {
            item.result = Process_Record(*item.input, options, threads, availableMemory(),
                                         pictureRun, std::ref(progress));
        } catch (...) {
            item.result = Record_Result{};
        }
    }
}

void Record_Loop::Write_Failed(int errorNumber) {
    if (writeFailed) return;
    writeFailed = true;
    err << "rna_fold: cannot write the output: " << std::strerror(errorNumber) << '\n';
}

bool Record_Loop::Write_Window(bool last) {
    progress.Wipe();
    for (Item& item : window) {
        const Record_Result& result = item.result;
        if (!result.folded) allFolded = false;
        if (result.moreThanListed) ++moreThanListed;
        if (item.input) {
            ++recordsDone;
            basesDone += item.input->record.length;
            bytesDone += item.input->inputBytes;
        }
        if (sink) {
            Record_Result given = std::move(item.result);
            if (!given.folded && given.message.empty() && item.input) {
                given.message = Record_Name(*item.input) + ": out of memory";
            }
            if (!sink(item.input ? &*item.input : nullptr, std::move(given))) {
                writeFailed = true;
                break;
            }
            continue;
        }
        if (!result.output.empty() && std::fwrite(result.output.data(), 1, result.output.size(),
                                                  out) != result.output.size()) {
            Write_Failed(errno);
            break;
        }
        const bool unsaid = !result.folded && result.message.empty() && item.input;
        if (!result.message.empty() || unsaid) {
            // Said after the results before it, also when both streams go to one terminal.
            if (std::fflush(out) != 0) {
                Write_Failed(errno);
                break;
            }
            if (unsaid) {
                err << "rna_fold: " << Escape_Control_Characters(item.input->fileName)
                    << ": record \"" << Escape_Control_Characters(item.input->record.header)
                    << "\": out of memory\n";
            } else {
                err << "rna_fold: " << Escape_Control_Characters(result.message) << '\n';
            }
        }
    }
    window.clear();
    windowWeight = 0;
    windowRecordsDone = 0;
    windowBasesDone = 0;
    windowBytesDone = 0;
    if (!last && !writeFailed && progress.Shows()) {
        // The results first, also when both streams go to one terminal.
        if (std::fflush(out) != 0) {
            Write_Failed(errno);
        } else {
            progress.Show(recordsDone, basesDone, bytesDone);
        }
    }
    return !writeFailed;
}

bool Record_Loop::Finish() {
    if (writeFailed) return false;
    Fold_Window();
    if (!Write_Window(true)) return false;
    if (out != nullptr && (std::fflush(out) != 0 || std::ferror(out) != 0)) Write_Failed(errno);
    if (!writeFailed && moreThanListed > 0) {
        err << "rna_fold: " << moreThanListed << " of " << recordsDone
            << (recordsDone == 1 ? " record" : " records")
            << (moreThanListed == 1 ? " has" : " have") << " more optimal structures than the "
            << options.fold.mostListed << " listed of each (--max sets how many)\n";
    }
    return !writeFailed;
}
