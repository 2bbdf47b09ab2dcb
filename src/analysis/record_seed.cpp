#include "analysis/record_seed.h"

namespace {

// The 64-bit FNV-1a constants.
constexpr uint64_t fnvOffset = 14695981039346656037ULL;
constexpr uint64_t fnvPrime = 1099511628211ULL;

// Gives hash carried on over the bytes by FNV-1a.
uint64_t Fnv_1a(uint64_t hash, const std::string& bytes) {
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= fnvPrime;
    }
    return hash;
}

// One step of SplitMix64: the state advanced by the golden ratio increment, then mixed.
uint64_t Split_Mix_64(uint64_t state) {
    uint64_t z = state + 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31U);
}

}  // namespace

uint64_t Record_Seed(uint64_t runSeed, const std::string& header, const std::string& sequence) {
    const uint64_t hash = Fnv_1a(Fnv_1a(Fnv_1a(fnvOffset, header), "\n"), sequence);
    return Split_Mix_64(Split_Mix_64(runSeed) ^ hash);
}

std::size_t Index_Below(std::mt19937_64& generator, std::size_t size) {
    return static_cast<std::size_t>(generator() % size);
}
