#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

// Gives the seed of one record's generator: SplitMix64 of the run's seed, mixed with the
// 64-bit FNV-1a hash of the header, a line end and the sequence. It depends on nothing but
// these, and the same bytes give the same seed on every machine.
uint64_t Record_Seed(uint64_t runSeed, const std::string& header, const std::string& sequence);

// Gives an index below size, at least 1, from the next draw of generator: the draw's
// remainder, so that the result does not depend on the standard library.
std::size_t Index_Below(std::mt19937_64& generator, std::size_t size);
