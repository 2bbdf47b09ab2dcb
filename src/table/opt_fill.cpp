#include "table/opt_fill.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "system/thread_team.h"
#include "table/fill_kernel.h"
#include "table/fill_tile.h"
#include "table/short_fill.h"

Fill_Job Make_Fill_Job(Opt_Rows& rows, const std::string& bases, const Pairing_Model& model,
                       int32_t lo, int32_t hi) {
    constexpr int32_t blockLength = block_step::blockLength;
    constexpr int32_t startsPerBlock = Pairing_Model::letterCount + 1;
    const auto n = static_cast<int32_t>(bases.size());
    const int32_t blocks = n / blockLength + 1;
    Fill_Job job{rows,
                 model,
                 lo,
                 hi,
                 model.Min_Pair_Span(),
                 std::vector<int8_t>(bases.size()),
                 std::vector<uint8_t>(static_cast<std::size_t>(blocks) * blockLength),
                 std::vector<uint16_t>(static_cast<std::size_t>(blocks) * startsPerBlock),
                 std::vector<uint8_t>(static_cast<std::size_t>(blocks) * blockLength)};
    for (int32_t k = 0; k < n; ++k) {
        job.codes[static_cast<std::size_t>(k)] =
            static_cast<int8_t>(Pairing_Model::Letter_Code(bases[static_cast<std::size_t>(k)]));
    }
    for (int32_t block = 0; block < blocks; ++block) {
        const int32_t t0 = block * blockLength;
        const int32_t length = std::clamp(n - t0, 0, blockLength);
        uint16_t* starts = &job.blockStarts[static_cast<std::size_t>(block) * startsPerBlock];
        uint8_t* order = &job.blockOrder[static_cast<std::size_t>(t0)];
        int32_t placed = 0;
        for (int32_t code = 0; code < Pairing_Model::letterCount; ++code) {
            starts[code] = static_cast<uint16_t>(placed);
            for (int32_t x = 0; x < length; ++x) {
                const std::size_t t = static_cast<std::size_t>(t0) + static_cast<std::size_t>(x);
                if (job.codes[t] == code) {
                    job.blockSlot[t] = static_cast<uint8_t>(placed);
                    order[placed++] = static_cast<uint8_t>(x);
                }
            }
        }
        starts[Pairing_Model::letterCount] = static_cast<uint16_t>(placed);
    }
    return job;
}

namespace {

// Gives the bytes the allocator takes for a buffer of bytes: its own few beside a small one,
// whole pages for a large one, which it maps on its own.
std::size_t Allocated_Bytes(std::size_t bytes) {
    constexpr std::size_t smallExtra = 64;
    constexpr std::size_t mappedFrom = std::size_t{128} << 10;
    constexpr std::size_t page = 4096;
    return bytes < mappedFrom ? bytes + smallExtra : (bytes + 2 * page - 1) / page * page;
}

// The lengths of the buffers of Batch_Scratch, in the order they are declared, for a fill
// of rows lo..hi with pairs at least span apart.
struct Scratch_Lengths {
    std::size_t pairColumns;
    std::size_t pairMask;
    std::size_t columnBase;
    std::size_t rebased;
    std::size_t candidates;
    std::size_t tileColumns;
    std::size_t diagonalColumns;
    std::size_t runs;
    std::size_t masks;
    std::size_t before;
    std::size_t values;
};

Scratch_Lengths Lengths_Of(int32_t lo, int32_t hi, int32_t span) {
    constexpr int32_t blockLength = block_step::blockLength;
    const auto width = static_cast<std::size_t>(batchWidth);
    return {static_cast<std::size_t>(pairingCodes) * width,
            static_cast<std::size_t>(Pairing_Model::letterCount) * width,
            (static_cast<std::size_t>(hi) / block_step::blockLength + 1) * width,
            // Whole blocks of split points, each holding every place of its block.
            static_cast<std::size_t>(hi / blockLength + 1 - lo / blockLength) * blockLength * width,
            static_cast<std::size_t>(tileRows) * width, static_cast<std::size_t>(groupRows) * width,
            width * width + aheadColumns,
            static_cast<std::size_t>(block_step::blockLength) * tileRows,
            static_cast<std::size_t>(block_step::blockLength) * (tileRows / groupRows),
            static_cast<std::size_t>(std::max(span, batchWidth)) + 1, width + 1};
}

}  // namespace

template <typename V>
Batch_Scratch<V>::Batch_Scratch(int32_t lo, int32_t hi, int32_t span)
    : rebasedFrom(lo / block_step::blockLength * block_step::blockLength) {
    const Scratch_Lengths lengths = Lengths_Of(lo, hi, span);
    pairColumns.resize(lengths.pairColumns);
    pairMask.resize(lengths.pairMask);
    columnBase.resize(lengths.columnBase);
    rebased.resize(lengths.rebased);
    candidates.resize(lengths.candidates);
    tileColumns.resize(lengths.tileColumns);
    diagonalColumns.resize(lengths.diagonalColumns);
    runs.resize(lengths.runs);
    masks.resize(lengths.masks);
    before.resize(lengths.before);
    values.resize(lengths.values);
}

template <typename V>
std::size_t Batch_Scratch<V>::Bytes(int32_t lo, int32_t hi, int32_t span) {
    const Scratch_Lengths l = Lengths_Of(lo, hi, span);
    std::size_t bytes = sizeof(Batch_Scratch);
    for (const std::size_t buffer :
         {l.pairColumns, l.rebased, l.runs, l.masks * sizeof(uint64_t), l.pairMask * sizeof(V),
          l.columnBase * sizeof(V), l.candidates * sizeof(V), l.tileColumns * sizeof(V),
          l.diagonalColumns * sizeof(V), l.before * sizeof(V), l.values * sizeof(V)}) {
        bytes += Allocated_Bytes(buffer);
    }
    return bytes;
}

template <typename V>
void Start_Batch(const Fill_Job& job, Batch_Scratch<V>& s, int32_t j0, int32_t top) {
    s.j0 = j0;
    s.jLast = std::min(j0 + batchWidth - 1, job.hi);
    s.baseBlock = INT_MAX;
    const int32_t lanes = s.jLast - j0 + 1;
    for (int32_t code = 0; code < Pairing_Model::letterCount; ++code) {
        int32_t count = 0;
        for (int32_t m = 0; m < batchWidth; ++m) {
            const bool pairs =
                m < lanes &&
                job.model.Codes_Pair(
                    code, job.codes[static_cast<std::size_t>(j0) + static_cast<std::size_t>(m)]);
            s.pairMask[static_cast<std::size_t>(code) * batchWidth + m] =
                pairs ? static_cast<V>(~V{0}) : V{0};
            if (pairs && code < pairingCodes) {
                s.pairColumns[static_cast<std::size_t>(code) * batchWidth + count++] =
                    static_cast<uint8_t>(m);
            }
        }
        if (code < pairingCodes) s.pairColumnCount[code] = count;
    }
    constexpr int32_t group = block_step::columnGroup;
    const int32_t widest = *std::max_element(s.pairColumnCount, s.pairColumnCount + pairingCodes);
    s.bStride = std::max(group, (widest + group - 1) / group * group);
    // Row top + 1 is too short to pair inside any column of the batch: all its values are 0.
    if (top >= job.lo) {
        std::fill(s.values.begin(), s.values.end(), V{0});
        fill_tile::Make_Columns(job, s, top, s.values.data());
    }
}

namespace {

// The tile of each kernel and lane width. The kernels differ only in the width of the
// vectors their instructions take; the arithmetic, and so the table, is the same.
#if defined(__x86_64__)
#define RNA_FOLD_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx2,bmi2,popcnt")))
#define RNA_FOLD_AVX2 __attribute__((target("avx2,bmi2,popcnt")))
#else
// Elsewhere (WebAssembly) the wide kernels never run here, and are built as plain code.
#define RNA_FOLD_AVX512
#define RNA_FOLD_AVX2
#endif

template <typename V>
RNA_FOLD_AVX512 int32_t Tile_Avx512(const Fill_Job& job, Batch_Scratch<V>& s, int32_t rLo,
                                    int32_t rHi) {
    return fill_tile::Fill_Tile_Body<V, 64>(job, s, rLo, rHi);
}

template <typename V>
RNA_FOLD_AVX2 int32_t Tile_Avx2(const Fill_Job& job, Batch_Scratch<V>& s, int32_t rLo,
                                int32_t rHi) {
    return fill_tile::Fill_Tile_Body<V, 32>(job, s, rLo, rHi);
}

template <typename V>
int32_t Tile_Portable(const Fill_Job& job, Batch_Scratch<V>& s, int32_t rLo, int32_t rHi) {
    return fill_tile::Fill_Tile_Body<V, 16>(job, s, rLo, rHi);
}

RNA_FOLD_AVX512 int32_t Short_Avx512(Opt_Rows& rows, const std::vector<int8_t>& codes,
                                     const Pairing_Model& model, int32_t lo, int32_t hi,
                                     int16_t* columns, std::vector<uint64_t>& bits) {
    return short_fill::Short_Fill_Body<int16_t, 64>(rows, codes, model, lo, hi, columns, bits);
}

RNA_FOLD_AVX2 int32_t Short_Avx2(Opt_Rows& rows, const std::vector<int8_t>& codes,
                                 const Pairing_Model& model, int32_t lo, int32_t hi,
                                 int16_t* columns, std::vector<uint64_t>& bits) {
    return short_fill::Short_Fill_Body<int16_t, 32>(rows, codes, model, lo, hi, columns, bits);
}

int32_t Short_Portable(Opt_Rows& rows, const std::vector<int8_t>& codes, const Pairing_Model& model,
                       int32_t lo, int32_t hi, int16_t* columns, std::vector<uint64_t>& bits) {
    return short_fill::Short_Fill_Body<int16_t, 16>(rows, codes, model, lo, hi, columns, bits);
}

// The same in 8-bit lanes, in the bytes of the same columns.
RNA_FOLD_AVX512 int32_t Short_Byte_Avx512(Opt_Rows& rows, const std::vector<int8_t>& codes,
                                          const Pairing_Model& model, int32_t lo, int32_t hi,
                                          int16_t* columns, std::vector<uint64_t>& bits) {
    return short_fill::Short_Fill_Body<uint8_t, 64>(rows, codes, model, lo, hi,
                                                    reinterpret_cast<uint8_t*>(columns), bits);
}

RNA_FOLD_AVX2 int32_t Short_Byte_Avx2(Opt_Rows& rows, const std::vector<int8_t>& codes,
                                      const Pairing_Model& model, int32_t lo, int32_t hi,
                                      int16_t* columns, std::vector<uint64_t>& bits) {
    return short_fill::Short_Fill_Body<uint8_t, 32>(rows, codes, model, lo, hi,
                                                    reinterpret_cast<uint8_t*>(columns), bits);
}

int32_t Short_Byte_Portable(Opt_Rows& rows, const std::vector<int8_t>& codes,
                            const Pairing_Model& model, int32_t lo, int32_t hi, int16_t* columns,
                            std::vector<uint64_t>& bits) {
    return short_fill::Short_Fill_Body<uint8_t, 16>(rows, codes, model, lo, hi,
                                                    reinterpret_cast<uint8_t*>(columns), bits);
}

// Gives the kernel that runs here for what was asked: the one asked for when it runs, the
// widest below it otherwise.
Fill_Kernel Kernel_For(Fill_Kernel asked) {
    for (const Fill_Kernel kernel : {Fill_Kernel::Avx512, Fill_Kernel::Avx2}) {
        if ((asked == Fill_Kernel::Automatic || asked == kernel) && Fill_Kernel_Runs_Here(kernel)) {
            return kernel;
        }
        if (asked == kernel) asked = Fill_Kernel::Automatic;
    }
    return Fill_Kernel::Portable;
}

// Fills job's rows, batch by batch of columns, on up to threads threads, with tile.
//
// Batch b takes its rows from the top down, a tile of rows at a time. A tile needs the
// columns before the batch in its own rows, left by the batches before, and the batch's
// columns in the rows above it, left by the batch itself. So batch b may take a tile once
// batch b - 1 has finished those rows: each batch publishes the lowest row it has finished,
// and the next one waits for it, asleep rather than spinning. Threads take the batches in
// order, so a batch only ever waits for one that a running thread holds. Gives the bytes of
// the vectors the tiles computed in (0 when there was no tile).
template <typename V>
int32_t Fill_Batches(const Fill_Job& job, const std::function<void(double)>& progress,
                     int32_t threads, Tile_Function<V> tile) {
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
    std::atomic<int32_t> vectorBytes{0};

    const auto runBatch = [&](int32_t b, Batch_Scratch<V>& scratch, std::atomic<int32_t>* previous,
                              std::atomic<int32_t>* own) {
        const int32_t j0 = (firstBatch + b) * batchWidth;
        Start_Batch(job, scratch, j0, topOf(b));
        for (int32_t rHi = topOf(b); rHi >= job.lo;) {
            const int32_t rLo = std::max(job.lo, rHi / tileRows * tileRows);
            if (previous != nullptr) {
                int32_t finished = previous->load(std::memory_order_acquire);
                while (finished > rLo) {
                    previous->wait(finished, std::memory_order_acquire);
                    finished = previous->load(std::memory_order_acquire);
                }
            }
            vectorBytes.store(tile(job, scratch, rLo, rHi), std::memory_order_relaxed);
            if (own != nullptr) {
                own->store(rLo, std::memory_order_release);
                own->notify_all();
            }
            rHi = rLo - 1;
        }
    };

    if (threads <= 1) {
        Batch_Scratch<V> scratch(job.lo, job.hi, job.span);
        int64_t workDone = 0;
        for (int32_t b = 0; b < batchCount; ++b) {
            runBatch(b, scratch, nullptr, nullptr);
            workDone += workOf(b);
            if (progress) progress(static_cast<double>(workDone) / static_cast<double>(totalWork));
        }
        return vectorBytes.load(std::memory_order_relaxed);
    }

    // Buffers that cannot be had mean fewer threads, as threads that cannot be started do.
    std::vector<Batch_Scratch<V>> scratch;
    scratch.reserve(static_cast<std::size_t>(threads));
    try {
        for (int32_t k = 0; k < threads; ++k) scratch.emplace_back(job.lo, job.hi, job.span);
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
    return vectorBytes.load(std::memory_order_relaxed);
}

}  // namespace

template <typename V>
Tile_Function<V> Tile_Function_Of(Fill_Kernel kernel) {
    switch (kernel) {
        case Fill_Kernel::Avx512:
            return Tile_Avx512<V>;
        case Fill_Kernel::Avx2:
            return Tile_Avx2<V>;
        default:
            return Tile_Portable<V>;
    }
}

Short_Function Short_Function_Of(Fill_Kernel kernel, int32_t laneBits) {
    switch (kernel) {
        case Fill_Kernel::Avx512:
            return laneBits == 8 ? Short_Byte_Avx512 : Short_Avx512;
        case Fill_Kernel::Avx2:
            return laneBits == 8 ? Short_Byte_Avx2 : Short_Avx2;
        default:
            return laneBits == 8 ? Short_Byte_Portable : Short_Portable;
    }
}

bool Fill_Kernel_Runs_Here(Fill_Kernel kernel) {
#if !defined(__x86_64__)
    return kernel != Fill_Kernel::Avx512 && kernel != Fill_Kernel::Avx2;
#else
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
                      __builtin_cpu_supports("popcnt");
    switch (kernel) {
        case Fill_Kernel::Avx512:
            return avx2 && __builtin_cpu_supports("avx512f") &&
                   __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
        case Fill_Kernel::Avx2:
            return avx2;
        default:
            return true;
    }
#endif
}

std::size_t Fill_Shared_Bytes(std::size_t n) {
    constexpr std::size_t fixedBytes = 4096;
    const std::size_t blocks = n / block_step::blockLength + 1;
    return n * sizeof(int8_t) + 2 * blocks * block_step::blockLength +
           blocks * (Pairing_Model::letterCount + 1) * sizeof(uint16_t) +
           (n / batchWidth + 1) * sizeof(std::atomic<int32_t>) +
           (n / batchWidth + 1) * sizeof(pthread_t) + fixedBytes;
}

std::size_t Fill_Scratch_Bytes(std::size_t n, const Pairing_Model& model) {
    const auto last = static_cast<int32_t>(std::max<std::size_t>(n, 1) - 1);
    return n <= static_cast<std::size_t>(narrowFillLimit)
               ? Batch_Scratch<uint16_t>::Bytes(0, last, model.Min_Pair_Span())
               : Batch_Scratch<uint32_t>::Bytes(0, last, model.Min_Pair_Span());
}

void Allocate_Fill_Scratch(std::size_t n, int32_t laneBits,
                           const std::function<void()>& whileHeld) {
    const auto last = static_cast<int32_t>(n) - 1;
    const int32_t span = Pairing_Model().Min_Pair_Span();
    if (laneBits == 16) {
        const Batch_Scratch<uint16_t> scratch(0, last, span);
        whileHeld();
    } else {
        const Batch_Scratch<uint32_t> scratch(0, last, span);
        whileHeld();
    }
}

Fill_Report Fill_Opt_Rows(Opt_Rows& rows, const std::string& bases, const Pairing_Model& model,
                          int32_t lo, int32_t hi, const std::function<void(double)>& progress,
                          int32_t threads, const Fill_Choice& choice) {
    Fill_Report report;
    report.kernel = Kernel_For(choice.kernel);
    if (hi - lo + 1 <= std::min(choice.shortLimit, shortFillLimit)) {
        // The short fill holds a square of values, which the memory estimate leaves out: when
        // it cannot be had, the batches fill the stretch, in the memory the estimate counts.
        std::vector<int8_t> codes(bases.size());
        // The columns are left unset: the fill writes every value it reads that counts, and
        // setting the whole square first cost as much as a third of a short record's fill.
        std::unique_ptr<int16_t[]> columns;
        std::vector<uint64_t> bits;
        try {
            columns.reset(new int16_t[short_fill::Column_Room(hi - lo + 1)]);
            short_fill::Reserve_Bits(hi - lo + 1, bits);
            report.shortPath = true;
        } catch (const std::bad_alloc&) {
            report.shortPath = false;
        }
        if (report.shortPath) {
            for (int32_t k = lo; k <= hi; ++k) {
                codes[static_cast<std::size_t>(k)] = static_cast<int8_t>(
                    Pairing_Model::Letter_Code(bases[static_cast<std::size_t>(k)]));
            }
            report.laneBits = hi - lo + 1 <= std::min(choice.byteLimit, shortByteLimit) ? 8 : 16;
            report.vectorBytes = Short_Function_Of(report.kernel, report.laneBits)(
                rows, codes, model, lo, hi, columns.get(), bits);
            if (progress) progress(1.0);
            return report;
        }
    }
    const Fill_Job job = Make_Fill_Job(rows, bases, model, lo, hi);
    // A thread is worth its start only with a few batches of its own.
    const int32_t batches = hi / batchWidth - (lo + job.span) / batchWidth + 1;
    threads = std::clamp(threads, 1, std::max(1, batches / 2));
    if (bases.size() <= static_cast<std::size_t>(std::min(choice.narrowLimit, narrowFillLimit))) {
        report.laneBits = 16;
        report.vectorBytes = Fill_Batches<uint16_t>(job, progress, threads,
                                                    Tile_Function_Of<uint16_t>(report.kernel));
    } else {
        report.laneBits = 32;
        report.vectorBytes = Fill_Batches<uint32_t>(job, progress, threads,
                                                    Tile_Function_Of<uint32_t>(report.kernel));
    }
    return report;
}
