#include "table/constrained_table.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "table/span_reads.h"

namespace {

// Gives true when a right partner's mark lets it pair with a left one whose mark is not '('.
bool Opens_To_The_Left(char mark) {
    return mark == '.' || mark == '|' || mark == '>';
}

// Gives true when a left partner's mark lets it pair with some later position.
bool Opens_To_The_Right(char mark) {
    return mark == '.' || mark == '|' || mark == '<' || mark == '(';
}

// Multiversioned for processors with AVX2 and for plain x86-64, chosen at run time, as the
// other fills are; ThreadSanitizer builds take plain x86-64, and other processors their own.
#if !defined(__x86_64__) || defined(__SANITIZE_THREAD__)
#define RNA_CONSTRAINED_MULTIVERSIONED
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RNA_CONSTRAINED_MULTIVERSIONED
#endif
#endif
#ifndef RNA_CONSTRAINED_MULTIVERSIONED
#define RNA_CONSTRAINED_MULTIVERSIONED __attribute__((target_clones("arch=x86-64-v3", "default")))
#endif

// Raises to[j] to left + in[j] for every j from first to last that opens[j] lets pair.
RNA_CONSTRAINED_MULTIVERSIONED void Add_Candidates(int16_t* __restrict to,
                                                   const int16_t* __restrict in,
                                                   const uint8_t* __restrict opens, int32_t first,
                                                   int32_t last, int16_t left) {
    for (int32_t j = first; j <= last; ++j) {
        // Read in[j] whatever opens says, so that the loop is one vector step.
        const auto sum = static_cast<int16_t>(left + in[j]);
        const int16_t candidate = opens[j] != 0 ? sum : Constrained_Table::storedImpossible;
        to[j] = std::max(to[j], candidate);
    }
}

}  // namespace

Constrained_Table::Constrained_Table(Pair_Rule pairRule)
    : rule(std::move(pairRule)),
      n(rule.Length()),
      span(static_cast<int32_t>(std::min<int64_t>(rule.Model().Max_Span(), n))) {}

bool Constrained_Table::Reserve() {
    if (!prefix.empty()) return true;
    if (std::min(span, n) >= mostColumns) return false;
    try {
        rowStart.assign(static_cast<std::size_t>(n) + 1, 0);
        for (int32_t i = 0; i < n; ++i) {
            rowStart[static_cast<std::size_t>(i) + 1] =
                rowStart[static_cast<std::size_t>(i)] +
                static_cast<std::size_t>(std::min(span, n - 1 - i) + 1);
        }
        values.assign(rowStart.back(), storedImpossible);
        prefix.assign(static_cast<std::size_t>(n) + 1, 0);
    } catch (const std::bad_alloc&) {
        rowStart = {};
        values = {};
        prefix = {};
        return false;
    } catch (const std::length_error&) {
        rowStart = {};
        values = {};
        prefix = {};
        return false;
    }
    return true;
}

int32_t Constrained_Table::Opt(int32_t i, int32_t j) const {
    return span_reads::Opt(prefix, span, i, j,
                           [this](int32_t a, int32_t b) { return Stored(a, b); });
}

void Constrained_Table::Optimal_Ts(int32_t i, int32_t j, std::vector<int32_t>& optimalTs) const {
    span_reads::Optimal_Ts(*this, rule, i, j, optimalTs);
}

void Constrained_Table::Fill(const Fill_Progress_Call& progress, int32_t /*threads*/) {
    if (n == 0 || !Reserve()) return;
    const Hard_Constraints& marks = rule.Constraints();
    const int32_t minHairpin = rule.Model().Min_Hairpin();
    // For each letter, at position j: 1 when a left partner of that letter, not bound by '(',
    // may pair with j as the letters and j's mark go.
    std::vector<std::vector<uint8_t>> opensTo(Pairing_Model::letterCount,
                                              std::vector<uint8_t>(static_cast<std::size_t>(n)));
    for (int32_t letter = 0; letter < Pairing_Model::letterCount; ++letter) {
        for (int32_t j = 0; j < n; ++j) {
            opensTo[letter][static_cast<std::size_t>(j)] =
                rule.Model().Codes_Pair(letter, rule.Code(j)) && Opens_To_The_Left(marks.Mark(j));
        }
    }
    const std::size_t width = static_cast<std::size_t>(span) + 1;
    std::vector<int16_t> best(width);

    // Row i by the recurrence, for pairs t..j that the rule allows:
    //     OPT(i, j) = max(OPT(i, j - 1) when j may stay unpaired, max over t pairing with j of
    //                     OPT(i, t - 1) + 1 + OPT(t + 1, j - 1)),
    // impossible when neither exists, and OPT(i, i - 1) = 0. Over t increasing, OPT(i, t - 1)
    // is final once the partners before t are in, and t adds its candidate to every column
    // it may pair with at once.
    for (int32_t i = n - 1; i >= 0; --i) {
        const int32_t last = std::min(i + span, n - 1);
        int16_t* value = values.data() + rowStart[static_cast<std::size_t>(i)];
        std::fill(best.begin(), best.begin() + (last - i + 1), storedImpossible);
        int32_t final = 0;
        const auto finish = [&](int32_t k) {
            const int32_t unpaired =
                rule.May_Stay_Unpaired(i + k) ? (k > 0 ? value[k - 1] : 0) : storedImpossible;
            const int32_t v = std::max<int32_t>(unpaired, best[static_cast<std::size_t>(k)]);
            value[k] = v < 0 ? storedImpossible : static_cast<int16_t>(v);
        };
        for (int32_t t = i; t + minHairpin + 1 <= last; ++t) {
            const int32_t k = t - i;
            for (; final < k; ++final) finish(final);
            const int32_t left = k > 0 ? value[k - 1] : 0;
            const char mark = marks.Mark(t);
            if (left < 0 || !Opens_To_The_Right(mark)) continue;
            const int32_t from = t + minHairpin + 1;
            // Row t + 1 at column j - 1, and 0 for the empty inside of j = t + 1.
            const auto insideOf = [&](int32_t j) -> int32_t {
                return j - 1 < t + 1 ? 0
                                     : values[rowStart[static_cast<std::size_t>(t) + 1] +
                                              static_cast<std::size_t>(j - t - 2)];
            };
            if (mark == '(') {
                const int32_t j = marks.Partner(t);
                if (j >= from && j <= last && rule.May_Pair(t, j)) {
                    auto& at = best[static_cast<std::size_t>(j - i)];
                    at = static_cast<int16_t>(std::max<int32_t>(at, left + 1 + insideOf(j)));
                }
                continue;
            }
            const uint8_t* opens = opensTo[rule.Code(t)].data();
            if (from == t + 1) {
                if (opens[from]) {
                    auto& at = best[static_cast<std::size_t>(from - i)];
                    at = static_cast<int16_t>(std::max<int32_t>(at, left + 1));
                }
            }
            const int32_t first = std::max(from, t + 2);
            if (first > last) continue;
            Add_Candidates(best.data() - i,
                           values.data() + rowStart[static_cast<std::size_t>(t) + 1] - (t + 2),
                           opens, first, last, static_cast<int16_t>(left + 1));
        }
        for (; final <= last - i; ++final) finish(final);
        if (progress && (i & 1023) == 0) progress(0.9 * (n - i) / n);
    }

    // The prefixes, by the same recurrence with i = 0, for spans that leave row 0 short.
    for (int32_t j = 0; j < n; ++j) {
        int32_t top = rule.May_Stay_Unpaired(j) ? prefix[static_cast<std::size_t>(j)] : impossible;
        for (int32_t t = rule.First_Partner(j); t < j - minHairpin; ++t) {
            if (!rule.May_Pair(t, j)) continue;
            top = std::max(top, prefix[static_cast<std::size_t>(t)] + 1 + Opt(t + 1, j - 1));
        }
        prefix[static_cast<std::size_t>(j) + 1] = top < 0 ? impossible : top;
    }
    if (progress) progress(1.0);
}

std::size_t Constrained_Table::Estimated_Bytes(std::size_t n, int32_t maxSpan) {
    const long double length = static_cast<long double>(n);
    const long double span = maxSpan > 0 ? std::min<long double>(maxSpan, length) : length;
    if (span >= mostColumns) return std::numeric_limits<std::size_t>::max();
    // Row i keeps min(L, n - 1 - i) + 1 values; beside them lie a row start, a prefix and the
    // letters each base may pair with.
    const long double cells = length * (span + 1) - span * (span + 1) / 2;
    const long double bytes = cells * sizeof(int16_t) +
                              length * (sizeof(std::size_t) + sizeof(int32_t) + 8) +
                              Hard_Constraints::Bytes(n);
    const auto most = static_cast<long double>(std::numeric_limits<std::size_t>::max());
    return bytes >= most ? std::numeric_limits<std::size_t>::max()
                         : static_cast<std::size_t>(bytes);
}
