#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "model/pairing_model.h"
#include "table/opt_rows.h"

// Longest sequence whose fill computes in 16-bit lanes: OPT <= n / 2 and a candidate reaches
// OPT + 1, which stays within 16 bits.
inline constexpr int32_t narrowFillLimit = 131068;

// Computes V_i(j) = OPT(i, j) into rows for every lo <= i <= j <= hi, with up to threads
// threads; needs allocated rows, all 0, and a valid lo..hi. The values never depend on the
// number of threads. progress, when set, is told the fraction done now and then, always from
// the calling thread. Sequences longer than narrowLimit (at most narrowFillLimit) compute in
// 32-bit lanes.
void Fill_Opt_Rows(Opt_Rows& rows, const std::string& bases, const Pairing_Model& model, int32_t lo,
                   int32_t hi, const std::function<void(double)>& progress, int32_t threads,
                   int32_t narrowLimit = narrowFillLimit);

// Gives the bytes the fill of an n-base sequence allocates once, whatever the threads: the
// letter codes and what the threads tell each other.
std::size_t Fill_Shared_Bytes(std::size_t n);

// Gives the bytes each thread of the fill of an n-base sequence allocates for its own use.
std::size_t Fill_Scratch_Bytes(std::size_t n, const Pairing_Model& model);
