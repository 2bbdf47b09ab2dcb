#include <benchmark/benchmark.h>
#include <sys/resource.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "map_table_fold.h"
#include "reference.h"
#include "render/svg.h"
#include "rna/rna.h"
#include "system/threads.h"
#include "table/band_table.h"
#include "table/constrained_table.h"
#include "table/full_table.h"
#include "table/opt_rows.h"
#include "table/subproblem_table.h"
#include "test_support.h"
#include "traceback/count.h"
#include "traceback/frequencies.h"
#include "traceback/list_all.h"
#include "traceback/representative.h"

namespace {

constexpr double bytesPerMegabyte = 1e6;
constexpr double bytesPerKilobyte = 1024;
constexpr uint32_t randomSeed = 20240611;
constexpr unsigned walkSeed = 1;
constexpr std::size_t structuresPerAnalysis = 2;
constexpr const char* ssuFile = "ssu_rrna_E_coli.txt";
constexpr const char* rnasepFile = "rnasep_S_typhimurium.txt";

// Gives the path of the named file in the examples folder.
std::string Example_Path(const char* fileName) {
    return std::string(EXAMPLES_DIR) + "/" + fileName;
}

// Gives the sequence of the named example file as the program loads it; aborts the run when
// the file cannot be read, since every figure would be meaningless.
std::string Read_Example(const char* fileName) {
    RNA rna(false);
    const Console_Silenced silenced;
    if (!rna.Read_RNA_From_File(Example_Path(fileName).c_str())) {
        std::cerr << "cannot read " << Example_Path(fileName) << std::endl;
        std::abort();
    }
    return rna.Sequence();
}

// Gives bases bases drawn uniformly from ACGU, the same ones on every run and platform.
std::string Random_Sequence(std::size_t bases) {
    constexpr std::array<char, 4> letters = {'A', 'C', 'G', 'U'};
    // The engine's output is fixed by the standard, unlike the distributions', and 2^32 is a
    // multiple of 4, so the remainder is uniform.
    std::mt19937 engine(randomSeed);
    std::string rnaString(bases, 'A');
    for (char& base : rnaString) base = letters[engine() % letters.size()];
    return rnaString;
}

// Gives the largest resident memory the process has held so far, in megabytes.
double Peak_Resident_MB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * bytesPerKilobyte / bytesPerMegabyte;
}

// Fills a fresh table for the whole sequence and gives OPT(0, n - 1); needs n >= 6.
int32_t Fill_Fresh_Table(const std::string& rnaString, Subproblem_Table& table) {
    table.Reset(rnaString);
    const auto last = static_cast<int32_t>(rnaString.size()) - 1;
    table.Fill_From(0, last, {});
    return table.Max_Pairs_Matched(0, last);
}

// Measures the dense fill of one sequence, a fresh table per iteration, and reports the
// table's size and its planned memory.
void Measure_Dense_Fill(benchmark::State& state, const std::string& rnaString) {
    int32_t maxPairs = 0;
    std::size_t records = 0;
    for (auto _ : state) {
        Subproblem_Table table;
        maxPairs = Fill_Fresh_Table(rnaString, table);
        records = table.Record_Count();
        benchmark::DoNotOptimize(maxPairs);
    }
    state.counters["bases"] = static_cast<double>(rnaString.size());
    state.counters["OPT"] = maxPairs;
    state.counters["records"] = static_cast<double>(records);
    state.counters["table_MB"] =
        static_cast<double>(Subproblem_Table::Estimated_Bytes(rnaString.size())) / bytesPerMegabyte;
}

// Aborts the run with a message unless the map baseline and the dense fill give the same
// OPT and the same records, partner lists included, for the sequence.
void Check_Map_Against_Dense(const std::string& rnaString) {
    const Map_Fold_Result byMap = Fold_With_Map(rnaString);
    Subproblem_Table table;
    const int32_t dense = Fill_Fresh_Table(rnaString, table);
    const auto fail = [](const std::string& what) {
        std::cerr << "map baseline and dense fill disagree: " << what << std::endl;
        std::abort();
    };
    if (byMap.maxPairsMatched != dense) {
        fail("OPT " + std::to_string(byMap.maxPairsMatched) + " vs " + std::to_string(dense));
    }
    if (byMap.table.size() != table.Record_Count()) {
        fail("record count " + std::to_string(byMap.table.size()) + " vs " +
             std::to_string(table.Record_Count()));
    }
    // Equal counts and every map record found alike in the table make the two sets equal.
    for (const auto& [key, record] : byMap.table) {
        const auto found = table.Find(key.first, key.second);
        if (!found || found->maxPairsMatched != record.maxPairsMatched ||
            found->optimalTs != record.optimalTs || found->i != record.i || found->j != record.j) {
            fail("record (" + std::to_string(key.first) + ", " + std::to_string(key.second) + ")");
        }
    }
}

void BM_Dense_Fill_16S(benchmark::State& state) {
    static const std::string rnaString = Read_Example(ssuFile);
    Measure_Dense_Fill(state, rnaString);
}

void BM_Rnasep_Map_Baseline(benchmark::State& state) {
    static const std::string rnaString = Read_Example(rnasepFile);
    // Once per run, outside the timing: a ratio between two evaluations means nothing
    // unless they compute the same table.
    static const bool agreed = (Check_Map_Against_Dense(rnaString), true);
    benchmark::DoNotOptimize(agreed);

    std::size_t records = 0;
    for (auto _ : state) {
        const Map_Fold_Result byMap = Fold_With_Map(rnaString);
        records = byMap.table.size();
        benchmark::DoNotOptimize(byMap.maxPairsMatched);
    }
    state.counters["bases"] = static_cast<double>(rnaString.size());
    state.counters["records"] = static_cast<double>(records);
}

void BM_Rnasep_Dense_Fill(benchmark::State& state) {
    static const std::string rnaString = Read_Example(rnasepFile);
    Measure_Dense_Fill(state, rnaString);
}

// Load, fill, two walks with heights and listings, and the answer file: what one typed file
// name costs the user, less the console.
void BM_Whole_Analysis_16S(benchmark::State& state) {
    const std::string inputPath = Example_Path(ssuFile);
    const std::filesystem::path answerPath =
        std::filesystem::temp_directory_path() / "rna_fold_bench_ANS_ssu.txt";
    RNA myRNA(false);
    std::srand(walkSeed);
    {
        const Console_Silenced silenced;
        for (auto _ : state) {
            if (!myRNA.Read_RNA_From_File(inputPath.c_str()) ||
                !myRNA.Write_RNA_2nd_Structs(answerPath.c_str(), structuresPerAnalysis)) {
                state.SkipWithError("cannot read the example or write the answer file");
                break;
            }
        }
    }
    std::error_code ignored;
    std::filesystem::remove(answerPath, ignored);
    state.counters["bases"] = static_cast<double>(myRNA.Sequence().size());
    if (!myRNA.Structures().empty()) {
        state.counters["pairs"] = static_cast<double>(myRNA.Structures().front().size());
    }
}

void BM_Dense_Fill_Random(benchmark::State& state) {
    const std::string rnaString = Random_Sequence(static_cast<std::size_t>(state.range(0)));
    Measure_Dense_Fill(state, rnaString);
    // Cases run in the order registered, smallest first, so the process's peak after this
    // case is the peak of this case.
    state.counters["peak_rss_MB"] = Peak_Resident_MB();
}

// A filled table and the counts of its optimal structures, made once for the cases that read
// them.
struct Counted_Sequence {
    explicit Counted_Sequence(std::string bases) : rnaString(std::move(bases)) {
        table.Reset(rnaString);
        if (!table.Reserve()) std::abort();
        table.Fill({}, 1);
        if (!counts.Count(table, rnaString)) std::abort();
    }
    std::string rnaString;
    Full_Table table;
    OPT_Struct_Counts counts;
};

const Counted_Sequence& Counted_16S() {
    static const Counted_Sequence counted(Read_Example(ssuFile));
    return counted;
}

const Counted_Sequence& Counted_Random_10000() {
    static const Counted_Sequence counted(Random_Sequence(10000));
    return counted;
}

// Measures the count of the optimal structures on the filled table of a sequence.
void Measure_Count(benchmark::State& state, const Counted_Sequence& counted) {
    OPT_Struct_Counts counts;
    for (auto _ : state) {
        counts.Count(counted.table, counted.rnaString);
        benchmark::DoNotOptimize(counts.Total());
    }
    state.counters["bases"] = static_cast<double>(counted.rnaString.size());
    state.counters["nodes"] = static_cast<double>(counts.Node_Count());
    state.counters["digits"] = static_cast<double>(counts.Total().get_str().size());
    state.counters["count_MB"] = static_cast<double>(counts.Bytes()) / bytesPerMegabyte;
}

void BM_Count_16S(benchmark::State& state) {
    Measure_Count(state, Counted_16S());
}

void BM_Count_Random_10000(benchmark::State& state) {
    Measure_Count(state, Counted_Random_10000());
}

// Measures how many optimal structures hold each pair of a counted sequence.
void Measure_Frequencies(benchmark::State& state, const Counted_Sequence& counted) {
    OPT_Pair_Frequencies frequencies;
    for (auto _ : state) {
        if (!frequencies.Compute(counted.counts)) std::abort();
        benchmark::DoNotOptimize(frequencies.Pairs().data());
    }
    state.counters["pairs"] = static_cast<double>(frequencies.Pairs().size());
    state.counters["frequencies_MB"] = static_cast<double>(frequencies.Bytes()) / bytesPerMegabyte;
}

// Measures the most representative optimal structure of a counted sequence, its frequencies
// found once before.
void Measure_Most_Representative(benchmark::State& state, const Counted_Sequence& counted) {
    OPT_Pair_Frequencies frequencies;
    if (!frequencies.Compute(counted.counts)) std::abort();
    RNA_2nd_Struct thisStruct;
    for (auto _ : state) {
        if (!Most_Representative_Struct(counted.counts, frequencies, thisStruct)) std::abort();
        benchmark::DoNotOptimize(thisStruct.data());
    }
}

void BM_Frequencies_16S(benchmark::State& state) {
    Measure_Frequencies(state, Counted_16S());
}

void BM_Frequencies_Random_10000(benchmark::State& state) {
    Measure_Frequencies(state, Counted_Random_10000());
}

void BM_Most_Representative_16S(benchmark::State& state) {
    Measure_Most_Representative(state, Counted_16S());
}

void BM_Most_Representative_Random_10000(benchmark::State& state) {
    Measure_Most_Representative(state, Counted_Random_10000());
}

// One uniform draw among the optimal structures of the 16S rRNA.
void BM_Uniform_Draw_16S(benchmark::State& state) {
    const Counted_Sequence& counted = Counted_16S();
    std::mt19937_64 generator(walkSeed);
    RNA_2nd_Struct thisStruct;
    for (auto _ : state) {
        counted.counts.Draw_Uniform(generator, thisStruct);
        benchmark::DoNotOptimize(thisStruct.data());
    }
}

// The first 1,000 optimal structures of the 16S rRNA in dot-bracket order, a fresh lister
// each time.
void BM_List_First_1000_16S(benchmark::State& state) {
    const Counted_Sequence& counted = Counted_16S();
    RNA_2nd_Struct thisStruct;
    for (auto _ : state) {
        OPT_Struct_Lister lister(counted.counts);
        for (int k = 0; k < 1000 && lister.Next(thisStruct); ++k) {
            benchmark::DoNotOptimize(thisStruct.data());
        }
    }
}

// The SVG arc diagram of one optimal structure of the 16S rRNA, written to memory.
void BM_Svg_16S(benchmark::State& state) {
    const Counted_Sequence& counted = Counted_16S();
    RNA_2nd_Struct thisStruct;
    std::mt19937_64 generator(walkSeed);
    counted.counts.Draw_Uniform(generator, thisStruct);
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::ostringstream out;
        Write_Svg(out, "ssu_rrna_E_coli", counted.rnaString, thisStruct);
        bytes = out.str().size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["svg_bytes"] = static_cast<double>(bytes);
}

// Gives the pairing steps of the fill of a whole sequence: for every pair t, j that the
// reference's rule allows with j - t > minHairpin, one step for each row i <= t.
double Pairing_Steps(const std::string& rnaString, int32_t minHairpin = 4) {
    const auto n = static_cast<int32_t>(rnaString.size());
    double steps = 0;
    for (int32_t j = 0; j < n; ++j) {
        for (int32_t t = 0; t + minHairpin < j; ++t) {
            if (Reference_Can_Pair(rnaString[static_cast<std::size_t>(t)],
                                   rnaString[static_cast<std::size_t>(j)])) {
                steps += t + 1;
            }
        }
    }
    return steps;
}

// The same steps as a counter of steps per second; shown in G/s, which is steps per ns.
benchmark::Counter Steps_Rate(double steps) {
    return benchmark::Counter(steps, benchmark::Counter::kIsIterationInvariantRate,
                              benchmark::Counter::kIs1000);
}

// The fill of a random sequence of state.range(0) bases on state.range(1) threads (0: every
// usable core), a fresh table per iteration; reports the bits the rows keep per cell and the
// pairing steps per ns (steps_per_s in G/s), to set beside BM_Kernel_Peak.
void BM_Parallel_Fill(benchmark::State& state) {
    const std::string rnaString = Random_Sequence(static_cast<std::size_t>(state.range(0)));
    const auto threads =
        state.range(1) == 0 ? Usable_Core_Count() : static_cast<int32_t>(state.range(1));
    const auto last = static_cast<int32_t>(rnaString.size()) - 1;
    int32_t maxPairs = 0;
    for (auto _ : state) {
        Subproblem_Table table;
        table.Reset(rnaString);
        table.Fill_From(0, last, {}, threads);
        maxPairs = table.Max_Pairs_Matched(0, last);
        benchmark::DoNotOptimize(maxPairs);
    }
    const double n = static_cast<double>(rnaString.size());
    state.counters["threads"] = threads;
    state.counters["OPT"] = maxPairs;
    state.counters["bits_per_cell"] =
        static_cast<double>(Opt_Rows::Bytes(rnaString.size())) * 8 / (n * (n + 1) / 2);
    state.counters["table_MB"] =
        static_cast<double>(Subproblem_Table::Estimated_Bytes(rnaString.size(), threads)) /
        bytesPerMegabyte;
    state.counters["steps_per_s"] = Steps_Rate(Pairing_Steps(rnaString));
}

// The fills of a batch of short records on one thread, a fresh table each: state.range(0)
// random records of 50 to 500 bases, the same on every run; reports their
// pairing steps per ns (steps_per_s in G/s), to set beside the long fill's.
void BM_Short_Batch_Fill(benchmark::State& state) {
    std::mt19937 engine(randomSeed);
    std::vector<std::string> records(static_cast<std::size_t>(state.range(0)));
    double steps = 0;
    for (std::string& record : records) {
        record.assign(50 + engine() % 451, 'A');
        for (char& base : record) base = "ACGU"[engine() % 4];
        steps += Pairing_Steps(record);
    }
    int64_t pairs = 0;
    for (auto _ : state) {
        for (const std::string& record : records) {
            Subproblem_Table table;
            pairs += Fill_Fresh_Table(record, table);
        }
        benchmark::DoNotOptimize(pairs);
    }
    state.counters["steps_per_s"] = Steps_Rate(steps);
}

#if defined(__x86_64__)
// What one thread's AVX-512BW reaches at the block step's arithmetic alone: sixteen chains of
// max(acc, a + b) in bytes from L1, counted in lane-steps (64 a vector) per ns (steps_per_s in
// G/s), the peak the fill's steps are measured against.
__attribute__((target("avx512f,avx512bw"))) void Kernel_Peak_Loop(benchmark::State& state) {
    alignas(64) int8_t left[64 * 16];
    for (int32_t k = 0; k < 64 * 16; ++k) left[k] = static_cast<int8_t>(k % 7);
    const __m512i right = _mm512_set1_epi8(-3);
    __m512i most[16];
    for (__m512i& m : most) m = _mm512_set1_epi8(-128);
    constexpr int64_t rounds = 1 << 20;
    for (auto _ : state) {
        for (int64_t round = 0; round < rounds; ++round) {
            for (int32_t z = 0; z < 16; ++z) {
                const __m512i a = _mm512_load_si512(left + 64 * z);
                most[z] = _mm512_max_epi8(most[z], _mm512_add_epi8(a, right));
            }
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(most);
    }
    state.counters["steps_per_s"] = Steps_Rate(static_cast<double>(rounds) * 16 * 64);
}

void BM_Kernel_Peak(benchmark::State& state) {
    if (!__builtin_cpu_supports("avx512bw")) {
        state.SkipWithError("no AVX-512BW here");
        return;
    }
    Kernel_Peak_Loop(state);
}
#endif

// The banded fill of a random sequence of state.range(0) bases under the largest span
// state.range(1), on every usable core, a fresh band per iteration; reports its planned
// memory and the process's peak.
void BM_Band_Fill(benchmark::State& state) {
    const std::string rnaString = Random_Sequence(static_cast<std::size_t>(state.range(0)));
    const auto span = static_cast<int32_t>(state.range(1));
    const int32_t threads = Usable_Core_Count();
    const auto last = static_cast<int32_t>(rnaString.size()) - 1;
    int32_t maxPairs = 0;
    for (auto _ : state) {
        Band_Table table(rnaString, Pairing_Model(false, Pairing_Model::defaultMinHairpin, span));
        table.Fill({}, threads);
        maxPairs = table.Opt(0, last);
        benchmark::DoNotOptimize(maxPairs);
    }
    state.counters["threads"] = threads;
    state.counters["OPT"] = maxPairs;
    state.counters["band_MB"] =
        static_cast<double>(Band_Table::Estimated_Bytes(rnaString.size(), span, threads)) /
        bytesPerMegabyte;
    state.counters["peak_MB"] = Peak_Resident_MB();
}

// The fill of a random sequence of state.range(0) bases under hard constraints (every 50th base
// unpaired, every 70th paired), a fresh table per iteration.
void BM_Constrained_Fill(benchmark::State& state) {
    const std::string rnaString = Random_Sequence(static_cast<std::size_t>(state.range(0)));
    std::string marks(rnaString.size(), '.');
    for (std::size_t p = 0; p < marks.size(); p += 50) marks[p] = 'x';
    for (std::size_t p = 35; p < marks.size(); p += 70) marks[p] = '|';
    std::string error;
    const auto constraints = Hard_Constraints::Parse(marks, rnaString.size(), error);
    const auto last = static_cast<int32_t>(rnaString.size()) - 1;
    int32_t maxPairs = 0;
    for (auto _ : state) {
        Constrained_Table table(Pair_Rule(rnaString, Pairing_Model(), *constraints));
        table.Fill({}, 1);
        maxPairs = table.Opt(0, last);
        benchmark::DoNotOptimize(maxPairs);
    }
    state.counters["OPT"] = maxPairs;
    state.counters["table_MB"] =
        static_cast<double>(Constrained_Table::Estimated_Bytes(rnaString.size(), 0)) /
        bytesPerMegabyte;
}

}  // namespace

BENCHMARK(BM_Count_16S)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Uniform_Draw_16S)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_List_First_1000_16S)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Svg_16S)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Count_Random_10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Frequencies_16S)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Most_Representative_16S)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Frequencies_Random_10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Most_Representative_Random_10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Dense_Fill_16S)->Unit(benchmark::kMillisecond)->MinTime(1.0);
// The map baseline and the dense fill of one sequence, next to each other for the ratio.
BENCHMARK(BM_Rnasep_Map_Baseline)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Rnasep_Dense_Fill)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Whole_Analysis_16S)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Dense_Fill_Random)->Unit(benchmark::kMillisecond)->Arg(1000)->Arg(3000)->MinTime(1.0);
BENCHMARK(BM_Dense_Fill_Random)->Unit(benchmark::kMillisecond)->Arg(10000)->Iterations(2);

// 0 threads: every usable core.
BENCHMARK(BM_Parallel_Fill)
    ->Unit(benchmark::kMillisecond)
    ->ArgsProduct({{10000, 20000}, {1, 2, 4, 8, 0}})
    ->Iterations(2)
    ->UseRealTime();

BENCHMARK(BM_Short_Batch_Fill)->Unit(benchmark::kMillisecond)->Arg(2000)->Iterations(3);
#if defined(__x86_64__)
BENCHMARK(BM_Kernel_Peak)->Unit(benchmark::kMillisecond)->Iterations(5);
#endif

// Whole genomes under a largest span of 150: the targets are 10 s for a million bases and
// 60 s for ten million.
BENCHMARK(BM_Band_Fill)
    ->Unit(benchmark::kMillisecond)
    ->Args({1000000, 150})
    ->Args({10000000, 150})
    ->Iterations(1)
    ->UseRealTime();

BENCHMARK(BM_Constrained_Fill)->Unit(benchmark::kMillisecond)->Arg(3000)->Arg(10000)->Iterations(1);

BENCHMARK_MAIN();
