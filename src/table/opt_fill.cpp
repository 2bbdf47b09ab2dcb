#include "table/opt_fill.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "system/thread_team.h"
#include "table/vector_of.h"

namespace {

// Columns filled together: one word of every row, so that each batch owns the words it
// writes. 64 values of 16 bits make four AVX2 registers.
constexpr int32_t batchWidth = Opt_Rows::wordColumns;

// Rows a thread fills of one batch before the next batch may take them: the unit of the
// wavefront between threads. Each tile reads the batch's columns once, so taller tiles read
// less of them; 126 is a multiple of the kernel's rows.
constexpr int32_t tileRows = 126;

// Values of t that a tile's rows take together: 128 of them make 16 KiB of columns, which
// stays in the first-level cache while every row of the tile passes over it.
constexpr int32_t chunkLength = 128;

// Rows that share each load of the columns in the innermost step.
constexpr int32_t kernelRows = 3;

// A register's worth of a batch's columns: 16 values of 16 bits or 8 of 32 bits make one
// AVX2 register, and a batch takes several side by side.
constexpr int32_t registerBytes = 32;

// best[r][m] = max(best[r][m], max over t < count of rowValues[r][t] + cols[t][m]) for every
// column m of the batch at once, for Rows rows side by side that share each load of cols.
// Written with the compiler's portable vectors, one register each, so that each target below
// runs the same arithmetic with the instructions it has and keeps the maxima in registers.
template <typename V, typename Lanes, int Rows>
inline __attribute__((always_inline)) void Max_Plus_Body(const V* const* rowValues, const V* cols,
                                                         int32_t count, V* const* best) {
    constexpr int parts = batchWidth * sizeof(V) / registerBytes;
    constexpr int partLanes = registerBytes / sizeof(V);
    Lanes most[Rows][parts];
    for (int r = 0; r < Rows; ++r) {
        for (int p = 0; p < parts; ++p) {
            std::memcpy(&most[r][p], best[r] + p * partLanes, sizeof(Lanes));
        }
    }
    for (int32_t t = 0; t < count; ++t) {
        const V* column = cols + static_cast<std::size_t>(t) * batchWidth;
        for (int p = 0; p < parts; ++p) {
            Lanes part;
            std::memcpy(&part, column + p * partLanes, sizeof part);
            for (int r = 0; r < Rows; ++r) {
                const Lanes candidate = rowValues[r][t] + part;
                most[r][p] = most[r][p] > candidate ? most[r][p] : candidate;
            }
        }
    }
    for (int r = 0; r < Rows; ++r) {
        for (int p = 0; p < parts; ++p) {
            std::memcpy(best[r] + p * partLanes, &most[r][p], sizeof(Lanes));
        }
    }
}

// What every tile of one fill shares.
struct Fill_Job {
    Opt_Rows& rows;
    std::vector<int8_t> codes;
    const Pairing_Model& model;
    int32_t lo;
    int32_t hi;
    int32_t span;
};

// A thread's own buffers, allocated before the threads start so that they allocate nothing.
template <typename V>
struct Scratch {
    // col_j(t) of the batch in hand for every t of the fill, t - lo major.
    std::vector<V> cols;
    std::vector<V> rowChunk;
    std::vector<V> best;
    std::vector<V> carried;
    std::vector<V> rowValues;
    std::vector<V> pairMask;

    // Gives the length of each buffer above, in order, for a fill of n bases.
    static std::array<std::size_t, 6> Lengths(std::size_t n, int32_t span) {
        return {n * batchWidth,
                static_cast<std::size_t>(kernelRows) * chunkLength,
                static_cast<std::size_t>(tileRows) * batchWidth,
                static_cast<std::size_t>(tileRows),
                static_cast<std::size_t>(span) + 1 + batchWidth,
                static_cast<std::size_t>(Pairing_Model::letterCount) * batchWidth};
    }

    Scratch(std::size_t n, int32_t span) {
        const auto lengths = Lengths(n, span);
        cols.resize(lengths[0]);
        rowChunk.resize(lengths[1]);
        best.resize(lengths[2]);
        carried.resize(lengths[3]);
        rowValues.resize(lengths[4]);
        pairMask.resize(lengths[5]);
    }

    // Gives the bytes one thread's buffers take, with room for the allocator's own.
    static std::size_t Bytes(std::size_t n, int32_t span) {
        constexpr std::size_t allocatorBytes = 64;
        std::size_t bytes = sizeof(Scratch);
        for (const std::size_t length : Lengths(n, span))
            bytes += length * sizeof(V) + allocatorBytes;
        return bytes;
    }
};

// One tile: rows rLo..rHi (rHi at most the batch's last row) of the batch of columns j0 ..
// j0 + 63, given every column before j0 of these rows, and col_j(t) of the batch for every t
// from rHi on in s.cols, which the tile extends down to rLo.
//
// With V_i(j) = OPT(i, j) and, for one column j,
//     col_j(t) = V_{t+1}(j - 1) + 1 when t can pair with j, else 0,
// the recurrence reads
//     OPT(i, j) = max(OPT(i, j - 1), max over t in i..j-span of V_i(t - 1) + col_j(t)).
// A 0 in col_j is harmless: V_i(t - 1) <= OPT(i, j - 1) already, and col_j(t) is set to 0
// as well for the t too close to j, so that a lane may take any t <= j. The t fall in three
// parts: t >= rHi up to j0 - span needs only finished rows and columns (the settled part,
// taken by all rows together); t in i..rHi-1 needs the tile's own rows below i; t past
// j0 - span needs the row's own new columns, taken one by one as they are settled. Each
// finished row i gives col_j(i - 1).
template <typename V>
inline __attribute__((always_inline)) void Fill_Tile_Body(const Fill_Job& job, Scratch<V>& s,
                                                          int32_t j0, int32_t rLo, int32_t rHi) {
    using Lanes = typename Vector_Of<V, registerBytes>::Type;
    const auto maxPlus1 = [](const V* const* values, const V* cols, int32_t count, V* const* best) {
        Max_Plus_Body<V, Lanes, 1>(values, cols, count, best);
    };
    const auto maxPlusRows = [](const V* const* values, const V* cols, int32_t count,
                                V* const* best) {
        Max_Plus_Body<V, Lanes, kernelRows>(values, cols, count, best);
    };
    const Opt_Rows& rows = job.rows;
    const int32_t span = job.span;
    const int32_t jLast = std::min(j0 + batchWidth - 1, job.hi);
    const int32_t lanes = jLast - j0 + 1;
    const int32_t diagonalFirst = j0 - span + 1;
    const int32_t tLast = jLast - span;
    const int32_t valuesFrom = j0 - span - 1;
    const std::size_t rowCount = static_cast<std::size_t>(rHi - rLo) + 1;
    const auto bestOf = [&](int32_t i) {
        return &s.best[static_cast<std::size_t>(rHi - i) * batchWidth];
    };
    const auto colAt = [&](int32_t t) {
        return &s.cols[static_cast<std::size_t>(t - job.lo) * batchWidth];
    };
    // col_j(t) for every lane, from values[m] = V_{t+1}(j0 + m - 1).
    const auto fillCol = [&](int32_t t, V* col, const V* values) {
        const V* mask = &s.pairMask[static_cast<std::size_t>(job.codes[t]) * batchWidth];
        const int32_t firstPartner = std::clamp(t + span - j0, 0, batchWidth);
        std::fill_n(col, firstPartner, V{0});
        for (int32_t m = firstPartner; m < batchWidth; ++m) {
            col[m] = static_cast<V>((values[m] + 1) & mask[m]);
        }
    };
    const auto addT = [](V* best, V value, const V* col) {
        constexpr int partLanes = registerBytes / sizeof(V);
        for (int32_t p = 0; p < batchWidth; p += partLanes) {
            Lanes most;
            Lanes part;
            std::memcpy(&most, best + p, sizeof most);
            std::memcpy(&part, col + p, sizeof part);
            const Lanes candidate = value + part;
            most = most > candidate ? most : candidate;
            std::memcpy(best + p, &most, sizeof most);
        }
    };

    std::fill_n(s.best.begin(), rowCount * batchWidth, V{0});

    // Each row's value just before the chunk in hand, carried from chunk to chunk.
    V* const carried = s.carried.data();
    if (rHi <= j0 - span) {
        for (int32_t i = rLo; i <= rHi; ++i)
            carried[rHi - i] = static_cast<V>(rows.Value(i, rHi - 2));
    }
    for (int32_t t0 = rHi; t0 <= j0 - span; t0 += chunkLength) {
        const int32_t t1 = std::min(j0 - span, t0 + chunkLength - 1);
        const int32_t count = t1 - t0 + 1;
        int32_t i = rHi;
        for (; i - (kernelRows - 1) >= rLo; i -= kernelRows) {
            const V* values[kernelRows];
            V* bests[kernelRows];
            for (int32_t r = 0; r < kernelRows; ++r) {
                V* chunk = s.rowChunk.data() + static_cast<std::size_t>(r) * chunkLength;
                V& before = carried[rHi - (i - r)];
                before = rows.Decode_After(i - r, t0 - 1, count, before, chunk);
                values[r] = chunk;
                bests[r] = bestOf(i - r);
            }
            maxPlusRows(values, colAt(t0), count, bests);
        }
        for (; i >= rLo; --i) {
            V& before = carried[rHi - i];
            before = rows.Decode_After(i, t0 - 1, count, before, s.rowChunk.data());
            const V* values[] = {s.rowChunk.data()};
            V* const bests[] = {bestOf(i)};
            maxPlus1(values, colAt(t0), count, bests);
        }
    }

    V* const rowValues = s.rowValues.data();
    const auto valueAt = [&](int32_t j) -> V& { return rowValues[j - valuesFrom]; };
    for (int32_t i = rHi; i >= rLo; --i) {
        V* const best = bestOf(i);
        const int32_t ownEnd = std::min(rHi - 1, j0 - span);
        if (ownEnd >= i) {
            const int32_t count = ownEnd - i + 1;
            rows.Decode(i, i - 1, count, s.rowChunk.data());
            const V* values[] = {s.rowChunk.data()};
            V* const bests[] = {best};
            maxPlus1(values, colAt(i), count, bests);
        }
        rows.Decode(i, valuesFrom, span + 1, rowValues);
        for (int32_t t = std::max(i, diagonalFirst); t <= std::min(j0, tLast); ++t) {
            addT(best, valueAt(t - 1), colAt(t));
        }
        for (int32_t m = 0; m < lanes; ++m) {
            const int32_t j = j0 + m;
            const V value = std::max(best[m], valueAt(j - 1));
            valueAt(j) = value;
            const int32_t t = j + 1;
            if (t >= i && t <= tLast) addT(best, value, colAt(t));
        }
        uint64_t bits = 0;
        for (int32_t m = 0; m < lanes; ++m) {
            bits |= static_cast<uint64_t>(valueAt(j0 + m) != valueAt(j0 + m - 1)) << m;
        }
        job.rows.Set_Word(i, j0 / Opt_Rows::wordColumns, bits);
        if (j0 % Opt_Rows::blockColumns == 0) {
            job.rows.Set_Checkpoint(i, j0 / Opt_Rows::blockColumns, valueAt(j0 - 1));
        }
        if (i - 1 >= job.lo) fillCol(i - 1, colAt(i - 1), &valueAt(j0 - 1));
    }
}

// Multiversioned functions cannot be templates, so each value type has its own, built for
// processors with AVX2 and POPCNT and for plain x86-64, chosen at run time. ThreadSanitizer
// instruments the chooser, which runs before it is set up, so its builds take plain x86-64.
#if defined(__SANITIZE_THREAD__)
#define RNA_FOLD_MULTIVERSIONED
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RNA_FOLD_MULTIVERSIONED
#endif
#endif
#ifndef RNA_FOLD_MULTIVERSIONED
#define RNA_FOLD_MULTIVERSIONED __attribute__((target_clones("arch=x86-64-v3", "default")))
#endif

RNA_FOLD_MULTIVERSIONED void Fill_Tile(const Fill_Job& job, Scratch<uint16_t>& s, int32_t j0,
                                       int32_t rLo, int32_t rHi) {
    Fill_Tile_Body(job, s, j0, rLo, rHi);
}

RNA_FOLD_MULTIVERSIONED void Fill_Tile(const Fill_Job& job, Scratch<uint32_t>& s, int32_t j0,
                                       int32_t rLo, int32_t rHi) {
    Fill_Tile_Body(job, s, j0, rLo, rHi);
}

// Sets up the batch of columns j0 .. j0 + 63 in s: which letters pair with each column, and
// col_j(t) for the last t, whose row t + 1 has no column of the batch long enough to fill.
template <typename V>
void Start_Batch(const Fill_Job& job, Scratch<V>& s, int32_t j0) {
    const int32_t lanes = std::min(j0 + batchWidth - 1, job.hi) - j0 + 1;
    for (int32_t code = 0; code < Pairing_Model::letterCount; ++code) {
        for (int32_t m = 0; m < batchWidth; ++m) {
            s.pairMask[static_cast<std::size_t>(code) * batchWidth + m] =
                m < lanes && job.model.Codes_Pair(code, job.codes[j0 + m]) ? static_cast<V>(~V{0})
                                                                           : V{0};
        }
    }
    const int32_t t = j0 + lanes - 1 - job.span;
    if (t < job.lo) return;
    V* col = &s.cols[static_cast<std::size_t>(t - job.lo) * batchWidth];
    const V* mask = &s.pairMask[static_cast<std::size_t>(job.codes[t]) * batchWidth];
    for (int32_t m = 0; m < batchWidth; ++m)
        col[m] = m == lanes - 1 ? static_cast<V>(1 & mask[m]) : V{0};
}

// Fills job's rows, batch by batch of columns, on up to threads threads.
//
// Batch b takes its rows from the bottom up, a tile of rows at a time. A tile needs the
// columns before the batch in its own rows, left by the batches before, and the batch's
// columns in the rows below it, left by the batch itself. So batch b may take a tile once
// batch b - 1 has finished those rows: each batch publishes the lowest row it has finished,
// and the next one waits for it, asleep rather than spinning. Threads take the batches in
// order, so a batch only ever waits for one that a running thread holds.
template <typename V>
void Fill_Batches(const Fill_Job& job, const std::function<void(double)>& progress,
                  int32_t threads) {
    const int32_t firstBatch = (job.lo + job.span) / batchWidth;
    const int32_t batchCount = job.hi / batchWidth - firstBatch + 1;
    const auto topOf = [&](int32_t b) {
        return std::min(job.hi, (firstBatch + b) * batchWidth + batchWidth - 1) - job.span;
    };
    const auto workOf = [&](int32_t b) {
        const int64_t rowCount = static_cast<int64_t>(topOf(b)) - job.lo + 1;
        return rowCount * rowCount;
    };
    int64_t totalWork = 0;
    for (int32_t b = 0; b < batchCount; ++b) totalWork += workOf(b);

    const auto runBatch = [&](int32_t b, Scratch<V>& scratch, std::atomic<int32_t>* previous,
                              std::atomic<int32_t>* own) {
        const int32_t j0 = (firstBatch + b) * batchWidth;
        Start_Batch(job, scratch, j0);
        for (int32_t rHi = topOf(b); rHi >= job.lo;) {
            const int32_t rLo = std::max(job.lo, rHi / tileRows * tileRows);
            if (previous != nullptr) {
                int32_t finished = previous->load(std::memory_order_acquire);
                while (finished > rLo) {
                    previous->wait(finished, std::memory_order_acquire);
                    finished = previous->load(std::memory_order_acquire);
                }
            }
            Fill_Tile(job, scratch, j0, rLo, rHi);
            if (own != nullptr) {
                own->store(rLo, std::memory_order_release);
                own->notify_all();
            }
            rHi = rLo - 1;
        }
    };

    if (threads <= 1) {
        Scratch<V> scratch(static_cast<std::size_t>(job.hi) + 1, job.span);
        int64_t workDone = 0;
        for (int32_t b = 0; b < batchCount; ++b) {
            runBatch(b, scratch, nullptr, nullptr);
            workDone += workOf(b);
            if (progress) progress(static_cast<double>(workDone) / static_cast<double>(totalWork));
        }
        return;
    }

    // Buffers that cannot be had mean fewer threads, as threads that cannot be started do.
    std::vector<Scratch<V>> scratch;
    scratch.reserve(static_cast<std::size_t>(threads));
    try {
        for (int32_t k = 0; k < threads; ++k) {
            scratch.emplace_back(static_cast<std::size_t>(job.hi) + 1, job.span);
        }
    } catch (const std::bad_alloc&) {
        if (scratch.empty()) throw;
    }
    threads = static_cast<int32_t>(scratch.size());
    const std::unique_ptr<std::atomic<int32_t>[]> finishedDownTo(
        new std::atomic<int32_t>[static_cast<std::size_t>(batchCount)]);
    for (int32_t b = 0; b < batchCount; ++b) {
        finishedDownTo[b].store(topOf(b) + 1, std::memory_order_relaxed);
    }
    std::atomic<int64_t> workDone{0};
    std::atomic<int32_t> nextBatch{0};
    // Batches are taken in order, so a batch only ever waits for one that a running member
    // holds, however many members could be started.
    Run_Thread_Team(threads, [&](int32_t self) {
        for (int32_t b = nextBatch.fetch_add(1, std::memory_order_relaxed); b < batchCount;
             b = nextBatch.fetch_add(1, std::memory_order_relaxed)) {
            runBatch(b, scratch[static_cast<std::size_t>(self)],
                     b > 0 ? &finishedDownTo[b - 1] : nullptr, &finishedDownTo[b]);
            const int64_t done =
                workDone.fetch_add(workOf(b), std::memory_order_relaxed) + workOf(b);
            if (self == 0 && progress) {
                progress(static_cast<double>(done) / static_cast<double>(totalWork));
            }
        }
    });
    if (progress) progress(1.0);
}

}  // namespace

std::size_t Fill_Shared_Bytes(std::size_t n) {
    constexpr std::size_t fixedBytes = 4096;
    return n * sizeof(int8_t) + (n / batchWidth + 1) * sizeof(std::atomic<int32_t>) +
           (n / batchWidth + 1) * sizeof(pthread_t) + fixedBytes;
}

std::size_t Fill_Scratch_Bytes(std::size_t n, const Pairing_Model& model) {
    return n <= static_cast<std::size_t>(narrowFillLimit)
               ? Scratch<uint16_t>::Bytes(n, model.Min_Pair_Span())
               : Scratch<uint32_t>::Bytes(n, model.Min_Pair_Span());
}

void Fill_Opt_Rows(Opt_Rows& rows, const std::string& bases, const Pairing_Model& model, int32_t lo,
                   int32_t hi, const std::function<void(double)>& progress, int32_t threads,
                   int32_t narrowLimit) {
    Fill_Job job{rows, std::vector<int8_t>(bases.size()), model, lo, hi, model.Min_Pair_Span()};
    for (std::size_t k = 0; k < bases.size(); ++k) {
        job.codes[k] = static_cast<int8_t>(Pairing_Model::Letter_Code(bases[k]));
    }
    // A thread is worth its start only with a few batches of its own.
    const int32_t batches = hi / batchWidth - (lo + job.span) / batchWidth + 1;
    threads = std::clamp(threads, 1, std::max(1, batches / 2));
    if (bases.size() <= static_cast<std::size_t>(std::min(narrowLimit, narrowFillLimit))) {
        Fill_Batches<uint16_t>(job, progress, threads);
    } else {
        Fill_Batches<uint32_t>(job, progress, threads);
    }
}
