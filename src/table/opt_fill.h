#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "model/pairing_model.h"
#include "table/opt_rows.h"

// Longest sequence whose fill computes in 16-bit lanes: OPT <= n / 2 and a candidate reaches
// OPT + 1, which stays within 16 bits.
inline constexpr int32_t narrowFillLimit = 131068;
static_assert(narrowFillLimit / 2 + 1 <= std::numeric_limits<uint16_t>::max(),
              "a candidate of the longest narrow fill must fit its 16-bit lane");

// Longest stretch that is filled at once, column by column, rather than in batches of 64
// columns, whose set-up costs more than such a stretch's whole fill; the fill at once holds
// all the stretch's values, 16 bits each (0.6 MB at this length).
inline constexpr int32_t shortFillLimit = 512;

// Longest stretch whose fill at once computes in 8-bit lanes: OPT <= n / 2 <= 255, and so is
// every candidate of a pair; longer ones take 16-bit lanes.
inline constexpr int32_t shortByteLimit = 511;

// The instruction sets the fill is built for, widest first; Automatic is the widest that
// runs here. Every one gives the same table.
enum class Fill_Kernel { Automatic, Avx512, Avx2, Portable };

// What a fill computed with: the kernel, the bits of each lane of its values (8, 16 or 32),
// whether the stretch was short enough to fill at once, and the bytes of the vectors that the
// code which ran was built for, as that code itself says (64 for AVX-512BW, 32 for AVX2, 16
// for plain x86-64; 0 when no kernel had anything to compute).
struct Fill_Report {
    Fill_Kernel kernel = Fill_Kernel::Portable;
    int32_t laneBits = 16;
    bool shortPath = false;
    int32_t vectorBytes = 0;
};

// What a fill may be told to compute with, for tests: stretches longer than narrowLimit (at
// most narrowFillLimit) in 32-bit lanes, stretches of at most shortLimit bases (at most
// shortFillLimit) at once, in 8-bit lanes up to byteLimit bases (at most shortByteLimit), with
// kernel when it runs here and the widest below it otherwise.
struct Fill_Choice {
    int32_t narrowLimit = narrowFillLimit;
    int32_t shortLimit = shortFillLimit;
    Fill_Kernel kernel = Fill_Kernel::Automatic;
    int32_t byteLimit = shortByteLimit;
};

// Computes V_i(j) = OPT(i, j) into rows for every lo <= i <= j <= hi, with up to threads
// threads, and gives what it computed with; needs allocated rows, all 0, and a valid lo..hi.
// The values never depend on the number of threads or the choice. progress, when set, is told
// the fraction done now and then, always from the calling thread.
Fill_Report Fill_Opt_Rows(Opt_Rows& rows, const std::string& bases, const Pairing_Model& model,
                          int32_t lo, int32_t hi, const std::function<void(double)>& progress,
                          int32_t threads, const Fill_Choice& choice = {});

// Gives true when the kernel's instructions run on this processor; Automatic always does.
bool Fill_Kernel_Runs_Here(Fill_Kernel kernel);

// Gives the bytes the fill of an n-base sequence allocates once, whatever the threads: the
// letter codes, the split points of each block by letter and what the threads tell each other.
std::size_t Fill_Shared_Bytes(std::size_t n);

// Gives the bytes each thread of the fill of an n-base sequence allocates for its own use in
// the batches; a short stretch's fill at once takes more, and only when it can be had.
std::size_t Fill_Scratch_Bytes(std::size_t n, const Pairing_Model& model);

// Allocates the buffers one thread of the fill of an n-base sequence holds in batches of lanes
// of laneBits bits (16 or 32), calls whileHeld and frees them again; lets tests weigh them
// against Fill_Scratch_Bytes.
void Allocate_Fill_Scratch(std::size_t n, int32_t laneBits, const std::function<void()>& whileHeld);
