#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The exact integers that count optimal structures: GMP's where the build has GMP, otherwise
// (WebAssembly) Boost.Multiprecision's, header-only. Both give the same numbers; the counts
// reach them only through the operators they share and the functions below.
#if defined(RNA_FOLD_COUNTS_WITHOUT_GMP)
#include <boost/multiprecision/cpp_int.hpp>
using Exact_Count = boost::multiprecision::cpp_int;
#else
#include <gmpxx.h>
using Exact_Count = mpz_class;
#endif

namespace exact_count {

#if defined(RNA_FOLD_COUNTS_WITHOUT_GMP)
constexpr std::size_t limbBytes = sizeof(boost::multiprecision::limb_type);
#else
constexpr std::size_t limbBytes = sizeof(mp_limb_t);
#endif

// Gives the bytes that the digits of value take.
inline std::size_t Digit_Bytes(const Exact_Count& value) {
#if defined(RNA_FOLD_COUNTS_WITHOUT_GMP)
    return value == 0 ? 0 : value.backend().size() * limbBytes;
#else
    return mpz_size(value.get_mpz_t()) * limbBytes;
#endif
}

// Adds a * b to sum.
inline void Add_Product(Exact_Count& sum, const Exact_Count& a, const Exact_Count& b) {
#if defined(RNA_FOLD_COUNTS_WITHOUT_GMP)
    sum += a * b;
#else
    mpz_addmul(sum.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t());
#endif
}

// Gives the number of binary digits of value, at least 0; 1 for 0.
inline std::size_t Bits(const Exact_Count& value) {
#if defined(RNA_FOLD_COUNTS_WITHOUT_GMP)
    return value <= 0 ? 1 : boost::multiprecision::msb(value) + 1;
#else
    return mpz_sizeinbase(value.get_mpz_t(), 2);
#endif
}

// Replaces value, at least 0, by value / divisor rounded down and gives the remainder;
// needs divisor > 0.
inline Exact_Count Divide(Exact_Count& value, const Exact_Count& divisor) {
    Exact_Count remainder;
#if defined(RNA_FOLD_COUNTS_WITHOUT_GMP)
    boost::multiprecision::divide_qr(value, divisor, value, remainder);
#else
    mpz_fdiv_qr(value.get_mpz_t(), remainder.get_mpz_t(), value.get_mpz_t(), divisor.get_mpz_t());
#endif
    return remainder;
}

// Gives the number whose binary digits are the lowest bits bits of words, words[0] lowest.
inline Exact_Count From_Words(const std::vector<uint64_t>& words, std::size_t bits) {
    Exact_Count number;
#if defined(RNA_FOLD_COUNTS_WITHOUT_GMP)
    boost::multiprecision::import_bits(number, words.begin(), words.end(), 64, false);
    if (bits < words.size() * 64) number &= (Exact_Count(1) << bits) - 1;
#else
    mpz_import(number.get_mpz_t(), words.size(), -1, sizeof(uint64_t), 0, 0, words.data());
    mpz_tdiv_r_2exp(number.get_mpz_t(), number.get_mpz_t(), bits);
#endif
    return number;
}

// Gives value * 2^shift.
inline Exact_Count Shifted_Left(const Exact_Count& value, std::size_t shift) {
#if defined(RNA_FOLD_COUNTS_WITHOUT_GMP)
    return value << shift;
#else
    Exact_Count shifted;
    mpz_mul_2exp(shifted.get_mpz_t(), value.get_mpz_t(), static_cast<mp_bitcnt_t>(shift));
    return shifted;
#endif
}

// Gives the lowest 64 bits of value, at least 0.
inline uint64_t Low_Word(const Exact_Count& value) {
#if defined(RNA_FOLD_COUNTS_WITHOUT_GMP)
    return static_cast<uint64_t>(value & UINT64_MAX);
#else
    static_assert(sizeof(unsigned long) == sizeof(uint64_t), "GMP's word is 64 bits here");
    return mpz_get_ui(value.get_mpz_t());
#endif
}

// Gives -1, 0 or 1 as a is below, equal to or above b.
inline int Compare(const Exact_Count& a, const Exact_Count& b) {
#if defined(RNA_FOLD_COUNTS_WITHOUT_GMP)
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
#else
    const int order = cmp(a, b);
    return order < 0 ? -1 : (order == 0 ? 0 : 1);
#endif
}

// Gives true when number is above rank.
inline bool Above(const Exact_Count& number, uint64_t rank) {
#if defined(RNA_FOLD_COUNTS_WITHOUT_GMP)
    return number > rank;
#else
    static_assert(sizeof(unsigned long) == sizeof(uint64_t), "GMP's word is 64 bits here");
    return mpz_cmp_ui(number.get_mpz_t(), rank) > 0;
#endif
}

// Gives value in decimal digits.
inline std::string Decimal(const Exact_Count& value) {
#if defined(RNA_FOLD_COUNTS_WITHOUT_GMP)
    return value.str();
#else
    return value.get_str();
#endif
}

}  // namespace exact_count
