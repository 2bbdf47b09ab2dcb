#include "rna/analysis_cost.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "analysis/fold_sequence.h"
#include "model/structure.h"
#include "system/thread_team.h"
#include "table/table_factory.h"

namespace {

constexpr std::size_t most = std::numeric_limits<std::size_t>::max();

// What the dialogue makes of each structure beside what the engine counts (its pairs and one
// walk at a time), per base and counted by the engine as text: the four ordered copies of its
// pairs that heights and drawing make, each up to twice its size while growing, and one node
// of the heights' map for each of its at most bases / 2 pairs; the drawing's line; the
// sequence as read, up to twice its length while growing.
constexpr std::size_t orderedCopies = 4;
constexpr std::size_t mapNodeBytes = 64;
constexpr std::size_t lineBytesPerBase = 2;
constexpr std::size_t readBytesPerBase = 2;
constexpr std::size_t madeBytesPerBase =
    (orderedCopies * 2 * sizeof(Base_Pair) + mapNodeBytes) / 2 + lineBytesPerBase +
    readBytesPerBase;

// Gives what the dialogue asks of the engine for each sequence: two structures by the walk,
// with what the dialogue makes of one of them at a time. The engine counts the text of each
// structure three times over (a stream grown to twice it, then copied out), so a made byte
// counts as a sixth of a byte of text of each of the two.
Fold_Options Dialogue_Fold_Options() {
    constexpr std::size_t countedTimes = 6;
    Fold_Options options;
    options.structures = 2;
    options.textBytesPerBase = (madeBytesPerBase + countedTimes - 1) / countedTimes;
    return options;
}

// What the program needs whatever the length (stream buffers, the allocator's own).
constexpr std::size_t fixedBytes = std::size_t{4} << 20;

// The least fill that is timed, how long a timed fill should last for its time to mean
// something, and the bounds of each step towards that length.
constexpr std::size_t leastTimedBases = 512;
constexpr double enoughTimedSeconds = 0.02;
constexpr double leastStep = 1.25;
constexpr double mostStep = 4;
constexpr double parallelExponent = 0.72;

// The length whose fill time RNA_FOLD_FILL_PACE gives.
constexpr double pacedBases = 1000;

// Gives the seconds that RNA_FOLD_FILL_PACE says a fill of pacedBases takes on one thread,
// a hook for tests that need an estimate independent of the machine; nothing when unset.
std::optional<double> Fill_Pace_From_Environment() {
    const char* text = std::getenv("RNA_FOLD_FILL_PACE");
    if (text == nullptr) return std::nullopt;
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(seconds >= 0)) return std::nullopt;
    return seconds;
}

std::size_t Saturating_Sum(std::size_t a, std::size_t b) {
    return a > most - b ? most : a + b;
}

std::size_t Saturating_Product(std::size_t a, std::size_t b) {
    return b != 0 && a > most / b ? most : a * b;
}

// Gives the seconds one fill of a random sequence of that many bases takes here.
double Timed_Fill_Seconds(std::size_t bases, int32_t threads) {
    static constexpr char letters[] = {'A', 'C', 'G', 'U'};
    std::mt19937 generator(static_cast<std::mt19937::result_type>(bases));
    std::string sequence(bases, 'A');
    for (char& base : sequence) base = letters[generator() % 4];
    const std::unique_ptr<Opt_Table> table = Make_Table(sequence, Pairing_Model());
    if (!table->Reserve()) return 0;
    const auto started = std::chrono::steady_clock::now();
    table->Fill({}, threads);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// Gives how many times faster a long fill runs on that many threads than on one. Memory
// bandwidth, not arithmetic, caps a parallel fill: measured here, 2 threads gave 1.7 times
// and 15 threads 7 to 8 times at 20,000 to 100,000 bases, about threads^0.72.
double Parallel_Speedup(int32_t threads) {
    return std::pow(static_cast<double>(std::max(threads, 1)), parallelExponent);
}

}  // namespace

std::size_t Estimated_Analysis_Bytes(std::size_t bases, int32_t threads) {
    std::size_t bytes = Needed_Bytes(bases, Dialogue_Fold_Options());
    const auto otherThreads = static_cast<std::size_t>(threads > 1 ? threads : 0);
    bytes = Saturating_Sum(bytes, Saturating_Product(otherThreads, teamStackBytes));
    return Saturating_Sum(bytes, fixedBytes);
}

std::size_t Longest_Analysable_Length(std::size_t availableBytes, int32_t threads) {
    // The estimate grows with the length, so the longest fitting length is found by halving.
    std::size_t fits = 0;
    // 2^40 bases, or all a size_t counts where it has 32 bits.
    auto tooLong = static_cast<std::size_t>(
        std::min<uint64_t>(uint64_t{1} << 40U, std::numeric_limits<std::size_t>::max()));
    if (Estimated_Analysis_Bytes(fits, threads) > availableBytes) return 0;
    while (tooLong - fits > 1) {
        const std::size_t middle = fits + (tooLong - fits) / 2;
        if (Estimated_Analysis_Bytes(middle, threads) <= availableBytes) {
            fits = middle;
        } else {
            tooLong = middle;
        }
    }
    return fits;
}

double Estimated_Fill_Seconds(std::size_t bases, int32_t threads, double shortSeconds) {
    if (bases <= leastTimedBases) return 0;
    // A short fill on many threads times mostly their start and their meetings, so fills are
    // timed on one thread and the time shared among the threads as a long fill shares it.
    const double sharedAmong = Parallel_Speedup(threads);
    const double length = static_cast<double>(bases);
    const auto cube = [](double x) { return x * x * x; };
    if (const std::optional<double> pace = Fill_Pace_From_Environment()) {
        return *pace * cube(length / pacedBases) / sharedAmong;
    }
    std::size_t timed = leastTimedBases;
    double seconds = Timed_Fill_Seconds(timed, 1);
    // Scaling by the cube overstates the time, as the fill's work per cell falls with the
    // length; a fill that stays short even so needs no finer timing.
    const auto cubic = [&] {
        return seconds * cube(length / static_cast<double>(timed)) / sharedAmong;
    };
    while (seconds < enoughTimedSeconds && 4 * timed <= bases && cubic() >= shortSeconds) {
        const double step = std::clamp(std::cbrt(enoughTimedSeconds / std::max(seconds, 1e-6)),
                                       leastStep, mostStep);
        timed = std::min(bases / 4, static_cast<std::size_t>(static_cast<double>(timed) * step));
        seconds = Timed_Fill_Seconds(timed, 1);
    }
    if (seconds < enoughTimedSeconds || cubic() < shortSeconds) return cubic();

    // Two fills, of m and 2m bases, give the time a n^3 + b n^2: the cells' work and what
    // each row and column costs beside it.
    const double scale = length / static_cast<double>(timed);
    const double doubled = Timed_Fill_Seconds(2 * timed, 1);
    const double cells = (doubled - 4 * seconds) / 4;
    const double rows = (8 * seconds - doubled) / 4;
    if (cells <= 0 || rows <= 0) return doubled * cube(scale / 2) / sharedAmong;
    return (cells * cube(scale) + rows * scale * scale) / sharedAmong;
}
