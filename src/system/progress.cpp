/*
 * Shows progress on a single terminal line that is rewritten in place after a carriage return and
 * wiped with spaces at the end. One reporter follows a single fill and stays silent until a quiet
 * spell has passed; the other counts the records of a batch. Both remember the widest line
 * written, so that wiping covers all of it. Environment variables can change the quiet spell and
 * make the first fill wait on a FIFO.
 */
#include "system/progress.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <utility>

namespace {

// Waits until the FIFO at path has been opened for writing and closed again; a path that
// cannot be opened holds nothing.
void Wait_For_Release(const std::string& path) {
    int fd = -1;
    do {
        // Opening a FIFO for reading blocks until some process opens it for writing.
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return;
    std::array<char, 64> buffer{};
    // read gives 0 once every writer has closed the FIFO; the bytes that arrive before that are
    // thrown away.
    for (ssize_t got = 1; got != 0;) {
        got = read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno != EINTR) break;
    }
    close(fd);
}

}  // namespace

Progress_Pace Progress_Pace_From_Environment() {
    Progress_Pace pace;
    if (const char* text = std::getenv("RNA_FOLD_PROGRESS_QUIET_MS")) {
        char* end = nullptr;
        const long long value = std::strtoll(text, &end, 10);
        // Accepts only a whole number from 0 up: "250" gives 250 ms, while "250x", "-5" or an
        // empty text leaves the caller's quiet spell in force.
        if (end != text && *end == '\0' && value >= 0) {
            pace.quietSpell = std::chrono::milliseconds(value);
        }
    }
    if (const char* path = std::getenv("RNA_FOLD_FILL_HOLD")) pace.holdPath = path;
    return pace;
}

Fill_Progress::Fill_Progress(std::ostream* out, std::chrono::milliseconds quietSpell,
                             std::size_t bases, const Progress_Pace& pace, Progress_Clock clock)
    : out(out),
      quietSpell(pace.quietSpell.value_or(quietSpell)),
      bases(bases),
      holdPath(pace.holdPath),
      clock(std::move(clock)),
      started(this->clock()) {}

Fill_Progress::~Fill_Progress() {
    // A length above 0 means that Show has written a line, so out is not null here.
    if (lineLength > 0) *out << '\r' << std::string(lineLength, ' ') << '\r' << std::flush;
}

void Fill_Progress::operator()(double done) {
    Show(done);
    // Only the first fill of a run holds, so a test releases it once.
    static std::atomic<bool> held{false};
    // The flag is shared by all objects and is set only by one that has a path, so fills without a
    // path do not use up the hold.
    if (!holdPath.empty() && !held.exchange(true)) Wait_For_Release(holdPath);
    holdPath.clear();
}

void Fill_Progress::Show(double done) {
    if (out == nullptr || clock() - started < quietSpell) return;
    // Cuts off the fraction, so 0.257 shows as 25%, and calls that stay within the same percent
    // write nothing.
    const int percent = static_cast<int>(done * 100);
    if (percent == lastPercent) return;
    lastPercent = percent;
    const std::string line =
        "Folding " + std::to_string(bases) + " bases: " + std::to_string(percent) + "%";
    lineLength = std::max(lineLength, line.size());
    *out << '\r' << line << std::flush;
}

Batch_Progress::Batch_Progress(std::ostream* out, std::size_t inputBytes)
    : out(out), inputBytes(inputBytes) {}

Batch_Progress::~Batch_Progress() {
    Wipe();
}

void Batch_Progress::Show(std::size_t records, std::size_t bases, std::size_t bytes) {
    if (out == nullptr) return;
    std::string line = "Folded " + std::to_string(records) +
                       (records == 1 ? " record, " : " records, ") + std::to_string(bases) +
                       " bases";
    // With an input size of 0 the share is left out, which also avoids dividing by zero. Otherwise
    // 500 of 2,000 bytes give 25%, and 2,000 of 2,000 are held at 99%.
    if (inputBytes > 0) {
        // Never 100 % before the end: the line is wiped then.
        const std::size_t percent = std::min<std::size_t>(bytes * 100 / inputBytes, 99);
        line += ", " + std::to_string(percent) + "% of the input";
    }
    // The earlier width is needed for padding: a line of 38 characters after one of 40 gets two
    // spaces, which cover the old ending.
    const std::size_t shown = lineLength;
    lineLength = std::max(lineLength, line.size());
    *out << '\r' << line << std::string(shown > line.size() ? shown - line.size() : 0, ' ')
         << std::flush;
}

void Batch_Progress::Wipe() {
    if (lineLength == 0) return;
    *out << '\r' << std::string(lineLength, ' ') << '\r' << std::flush;
    // Lets the destructor, or a second call, write nothing until another line is shown.
    lineLength = 0;
}
