/*
 * Computes OPT under a largest span by plain recurrences and tests whole structures against a line
 * of constraints. The constructor fills band for the short intervals first and builds prefix from
 * it, after which Opt only looks values up. Separately, Reference_Optimal_Meeting enumerates
 * structures and keeps the largest that pass Reference_Meets.
 */
#include "reference_limits.h"

#include <algorithm>
#include <utility>

Reference_Band_Fold::Reference_Band_Fold(std::string bases, Reference_Rule rule, int32_t maxSpan)
    : n(static_cast<int32_t>(bases.size())),
      span(maxSpan),
      band(static_cast<std::size_t>(n) * static_cast<std::size_t>(maxSpan + 1), 0),
      prefix(static_cast<std::size_t>(n) + 1, 0) {
    const auto pairs = [&](int32_t t, int32_t j) {
        // At least minHairpin bases stay between the partners: with 4, t = 0 needs j = 5 or later.
        // The span test matters to the prefix loop only, as the band loop already keeps j - i <=
        // span.
        return t < j - rule.minHairpin && j - t <= span &&
               Reference_Can_Pair(bases[static_cast<std::size_t>(t)],
                                  bases[static_cast<std::size_t>(j)], rule.guPairs);
    };
    // A structure of i..j leaves j unpaired or pairs it with one t, which splits off
    // i..t-1 and t+1..j-1; all three are shorter and lie in the band, read here cell by cell.
    const auto at = [&](int32_t i, int32_t j) -> int32_t& {
        return band[static_cast<std::size_t>(i) * static_cast<std::size_t>(span + 1) +
                    static_cast<std::size_t>(j - i)];
    };
    const auto read = [&](int32_t i, int32_t j) { return j < i ? 0 : at(i, j); };
    // i falls and j rises because a cell reads its own row at smaller j and the rows of larger i.
    for (int32_t i = n - 1; i >= 0; --i) {
        for (int32_t j = i; j < n && j - i <= span; ++j) {
            int32_t best = read(i, j - 1);
            for (int32_t t = i; t < j; ++t) {
                if (pairs(t, j)) best = std::max(best, read(i, t - 1) + 1 + read(t + 1, j - 1));
            }
            at(i, j) = best;
        }
    }
    // prefix[j] is OPT(0, j - 1), and the span test keeps the inside t + 1..j - 1 within the band.
    // For GAAAAC with minHairpin 4 and span 5, t = 0 and j = 5 give 0 + 1 + 0, so prefix[6] = 1;
    // with span 4 it stays 0.
    for (int32_t j = 0; j < n; ++j) {
        int32_t best = prefix[static_cast<std::size_t>(j)];
        for (int32_t t = 0; t < j; ++t) {
            if (pairs(t, j)) {
                best = std::max(best, prefix[static_cast<std::size_t>(t)] + 1 + read(t + 1, j - 1));
            }
        }
        prefix[static_cast<std::size_t>(j) + 1] = best;
    }
}

int32_t Reference_Band_Fold::Opt(int32_t i, int32_t j) const {
    if (j < i) return 0;
    // Row 0 of band ends at j = span, prefix does not. For other i the caller keeps j - i <= span,
    // as a larger offset lands in the row of i + 1.
    if (i == 0) return prefix[static_cast<std::size_t>(j) + 1];
    return band[static_cast<std::size_t>(i) * static_cast<std::size_t>(span + 1) +
                static_cast<std::size_t>(j - i)];
}

bool Reference_Meets(const Reference_Pairs& pairs, std::size_t n, const std::string& constraint,
                     int32_t maxSpan) {
    std::vector<int32_t> partner(n, -1);
    for (const auto& [i, j] : pairs) {
        if (maxSpan > 0 && j - i > maxSpan) return false;
        partner[static_cast<std::size_t>(i)] = j;
        partner[static_cast<std::size_t>(j)] = i;
    }
    if (constraint.empty()) return true;
    std::vector<int32_t> match(n, -1);
    // Holds the brackets still open. The line needs n marks and an open '(' for every ')', since
    // back() of an empty vector is undefined.
    std::vector<int32_t> open;
    for (std::size_t p = 0; p < n; ++p) {
        if (constraint[p] == '(') open.push_back(static_cast<int32_t>(p));
        if (constraint[p] == ')') {
            match[p] = open.back();
            match[static_cast<std::size_t>(open.back())] = static_cast<int32_t>(p);
            open.pop_back();
        }
    }
    for (std::size_t p = 0; p < n; ++p) {
        const int32_t q = partner[p];
        const auto here = static_cast<int32_t>(p);
        switch (constraint[p]) {
            case 'x':
                if (q >= 0) return false;
                break;
            case '(':
            case ')':
                if (q != match[p]) return false;
                break;
            case '|':
                if (q < 0) return false;
                break;
            case '<':
                // An unpaired base has q = -1 and fails here too; '>' must ask for q < 0 itself.
                if (q <= here) return false;
                break;
            case '>':
                if (q < 0 || q > here) return false;
                break;
            default:
                break;
        }
    }
    return true;
}

std::vector<Reference_Pairs> Reference_Optimal_Meeting(const std::string& sequence,
                                                       Reference_Rule rule,
                                                       const std::string& constraint,
                                                       int32_t maxSpan) {
    std::vector<Reference_Pairs> optimal;
    std::size_t most = 0;
    for (Reference_Pairs& pairs :
         Reference_All_Structures(sequence, 0, static_cast<int32_t>(sequence.size()) - 1, rule)) {
        if (!Reference_Meets(pairs, sequence.size(), constraint, maxSpan)) continue;
        // A larger structure discards the smaller ones collected so far: sizes 1, 1, 2, 1 leave
        // only the 2.
        if (optimal.empty() || pairs.size() > most) {
            optimal.clear();
            most = pairs.size();
        }
        if (pairs.size() == most) optimal.push_back(std::move(pairs));
    }
    return optimal;
}
