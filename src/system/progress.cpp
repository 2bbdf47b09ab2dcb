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
