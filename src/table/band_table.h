#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/hard_constraints.h"
#include "model/pair_rule.h"
#include "table/opt_table.h"

// The table of a sequence under a largest span L, without constraints or with constraints
// that only keep positions unpaired: OPT of every interval i..j with j - i <= L, in bit rows,
// and OPT of every prefix 0..j. The walk, the counts and the listing from the whole sequence
// reach nothing else: the part left of a pair of a prefix is a prefix, and what a pair
// encloses spans less than L.
//
// Layout: row i holds the columns j = i .. i + L in wordsPerRow 64-bit words, bit b of the
// row (bit b % 64 of word b / 64) being OPT(i, i + b) - OPT(i, i + b - 1), which is 0 or 1
// since one more base adds at most one pair; so OPT(i, j) is the number of bits set in bits
// 0 .. j - i. Bits past the end of the sequence are 0. Rows follow each other in order.
class Band_Table final : public Opt_Table {
  public:
    // Sets the table up for bases under model, whose largest span must keep some pair of
    // the sequence out, and constraints that only keep positions unpaired (Only_Unpaired, or
    // none): the rule reads those positions as letters that pair with nothing. Allocates
    // nothing.
    Band_Table(const std::string& bases, const Pairing_Model& model,
               const Hard_Constraints& unpaired = {});

    bool Reserve() override;

    // Computes every value in the narrowest lanes the span allows, as below.
    void Fill(const Fill_Progress_Call& progress, int32_t threads) override {
        Fill(progress, threads, 0);
    }

    // Computes every value with up to threads threads and gives the bits of the lanes it
    // computed in; needs Reserve(). The values never depend on the number of threads.
    // progress, when set, is told the fraction done now and then, always from the calling
    // thread. The fill computes in Lane_Bits of the span, or in laneBits bits when that is 8,
    // 16 or 32 and wider.
    int32_t Fill(const Fill_Progress_Call& progress, int32_t threads, int32_t laneBits);

    // Gives the bits of the narrowest lanes that hold every value and candidate of a band of
    // the largest span maxSpan: 8 up to a span of 500, 16 up to 60,000, 32 past that.
    static int32_t Lane_Bits(int32_t maxSpan);

    const Pair_Rule& Rule() const override { return rule; }

    int32_t Opt(int32_t i, int32_t j) const override;

    void Optimal_Ts(int32_t i, int32_t j, std::vector<int32_t>& optimalTs) const override;

    // Gives the bytes the table of an n-base sequence with the largest span maxSpan takes,
    // filled with the given number of threads or with the fewer the fill takes of them (the
    // buffers of each thread grow with the square of the span, so a long span takes fewer).
    static std::size_t Estimated_Bytes(std::size_t n, int32_t maxSpan, int32_t threads);

  private:
    // Gives OPT(i, j) from the band; needs 0 <= i, j - i <= span and j < n.
    int32_t Band_Value(int32_t i, int32_t j) const;

    Pair_Rule rule;
    int32_t n = 0;
    int32_t span = 0;
    int32_t wordsPerRow = 0;
    std::vector<uint64_t> words;
    // OPT(0, j) at prefix[j + 1], 0 at prefix[0].
    std::vector<int32_t> prefix;
};
