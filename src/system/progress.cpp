#include "system/progress.h"

#include <algorithm>

Fill_Progress::Fill_Progress(std::ostream* out, std::chrono::milliseconds quietSpell,
                             std::size_t bases)
    : out(out), quietSpell(quietSpell), bases(bases) {}

Fill_Progress::~Fill_Progress() {
    if (lineLength > 0) *out << '\r' << std::string(lineLength, ' ') << '\r' << std::flush;
}

void Fill_Progress::operator()(double done) {
    if (out == nullptr || std::chrono::steady_clock::now() - started < quietSpell) return;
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
    if (inputBytes > 0) {
        // Never 100 % before the end: the line is wiped then.
        const std::size_t percent = std::min<std::size_t>(bytes * 100 / inputBytes, 99);
        line += ", " + std::to_string(percent) + "% of the input";
    }
    const std::size_t shown = lineLength;
    lineLength = std::max(lineLength, line.size());
    *out << '\r' << line << std::string(shown > line.size() ? shown - line.size() : 0, ' ')
         << std::flush;
}

void Batch_Progress::Wipe() {
    if (lineLength == 0) return;
    *out << '\r' << std::string(lineLength, ' ') << '\r' << std::flush;
    lineLength = 0;
}
