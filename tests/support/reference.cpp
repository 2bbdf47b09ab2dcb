/*
 * Finds the greatest number of nested pairs a sequence can hold, lists the structures that reach
 * it, and checks or prints structures. The fold's constructor fills its tables once; Opt reads
 * them, and Optimal_Ts and Add_Optimal trace back through Opt which partners reach the maximum.
 * Reference_All_Structures uses no table and tries each choice instead, so its results do not
 * depend on the fold. The remaining functions take pairs as (i, j) with i < j; the heights
 * computed from them set the columns of the drawing, and the answer text joins such drawings.
 */
#include "reference.h"

#include <algorithm>
#include <set>

// Both tables hold the same values in two layouts, so that the innermost loop reads neighbouring
// memory: OPT(i, j) is at byRow[i * width + j + 1] and at byColumn[j * width + i]. The shift by
// one gives the empty interval OPT(i, i - 1) a cell too, hence a width of one more than the
// length. Intervals too short for a pair are not written and keep their initial 0.
Reference_Fold::Reference_Fold(std::string bases, Reference_Rule rule)
    : sequence(std::move(bases)),
      rule(rule),
      n(static_cast<int32_t>(sequence.size())),
      width(sequence.size() + 1),
      byRow(width * width, 0),
      byColumn(width * width, 0) {
    // With L the least hairpin,
    //   OPT(i, j) = max(OPT(i, j - 1),
    //                   max over t in i..j - L - 1 pairing with j of
    //                       OPT(i, t - 1) + OPT(t + 1, j - 1) + 1).
    // Every interval read is shorter, so increasing j and, within it, decreasing i meet each
    // one after the ones it needs.
    std::vector<int32_t> partners;
    for (int32_t j = rule.minHairpin + 1; j < n; ++j) {
        partners.clear();
        for (int32_t t = 0; t < j - rule.minHairpin; ++t) {
            if (Reference_Can_Pair(sequence[t], sequence[j], rule.guPairs)) partners.push_back(t);
        }
        // inside[t] is OPT(t + 1, j - 1) and left[t] is OPT(i, t - 1), so left[j] is the case of j
        // unpaired. With a least hairpin of 3 and 0 pairing with 4, i = 0 and j = 4 give
        // max(left[4], left[0] + inside[0] + 1) = max(0, 0 + 0 + 1) = 1.
        const int32_t* inside = &byColumn[static_cast<std::size_t>(j - 1) * width + 1];
        for (int32_t i = j - rule.minHairpin - 1; i >= 0; --i) {
            const int32_t* left = &byRow[static_cast<std::size_t>(i) * width];
            int32_t best = left[j];
            // The partners were gathered by rising t, so the walk from the back can stop at the
            // first one left of i.
            for (auto t = partners.rbegin(); t != partners.rend() && *t >= i; ++t) {
                best = std::max(best, left[*t] + inside[*t] + 1);
            }
            byRow[static_cast<std::size_t>(i) * width + j + 1] = best;
            byColumn[static_cast<std::size_t>(j) * width + i] = best;
        }
    }
}

int32_t Reference_Fold::Opt(int32_t i, int32_t j) const {
    // Intervals that are empty, too short or out of range count 0 without a table read, so callers
    // need no special case for t = i or for an empty sequence, where j is -1.
    if (i < 0 || j >= n || !(i < j - rule.minHairpin)) return 0;
    return byRow[static_cast<std::size_t>(i) * width + j + 1];
}

std::vector<int32_t> Reference_Fold::Optimal_Ts(int32_t i, int32_t j) const {
    std::vector<int32_t> partners;
    const int32_t best = Opt(i, j);
    // The list stays empty when j can be left unpaired without loss, even if some t reaches the
    // same count; Add_Optimal follows both cases.
    if (best == Opt(i, j - 1)) return partners;
    for (int32_t t = i; t < j - rule.minHairpin; ++t) {
        if (Can_Pair_At(t, j) && Opt(i, t - 1) + Opt(t + 1, j - 1) + 1 == best) {
            partners.push_back(t);
        }
    }
    return partners;
}

bool Reference_Fold::Can_Pair_At(int32_t t, int32_t j) const {
    return t >= 0 && j < n && t < j - rule.minHairpin &&
           Reference_Can_Pair(sequence[t], sequence[j], rule.guPairs);
}

int32_t Reference_Max_Pairs(const std::string& sequence, Reference_Rule rule) {
    return Reference_Fold(sequence, rule).Opt(0, static_cast<int32_t>(sequence.size()) - 1);
}

// An interval too short for a pair gives one structure without pairs, not an empty list, or the
// products of lefts and insides would vanish. Shared intervals are worked out again on each call
// and the results can grow exponentially, so this suits short sequences.
std::vector<Reference_Pairs> Reference_All_Structures(const std::string& sequence, int32_t i,
                                                      int32_t j, Reference_Rule rule) {
    // j stays unpaired, or pairs with some t, which splits the rest into the part left of t
    // and the part inside (t, j); the cases share no structure, so each comes once.
    if (!(i < j - rule.minHairpin)) return {{}};
    std::vector<Reference_Pairs> structures = Reference_All_Structures(sequence, i, j - 1, rule);
    for (int32_t t = i; t < j - rule.minHairpin; ++t) {
        if (!Reference_Can_Pair(sequence[t], sequence[j], rule.guPairs)) continue;
        const auto lefts = Reference_All_Structures(sequence, i, t - 1, rule);
        const auto insides = Reference_All_Structures(sequence, t + 1, j - 1, rule);
        for (const Reference_Pairs& left : lefts) {
            for (const Reference_Pairs& inside : insides) {
                Reference_Pairs structure = left;
                structure.insert(structure.end(), inside.begin(), inside.end());
                structure.emplace_back(t, j);
                structures.push_back(std::move(structure));
            }
        }
    }
    return structures;
}

namespace {

// Adds to structures every structure of i..j with OPT(i, j) pairs: j unpaired when i..j - 1
// alone reaches OPT(i, j), or paired with a t whose left part and inside reach it together.
void Add_Optimal(const Reference_Fold& fold, int32_t i, int32_t j,
                 std::vector<Reference_Pairs>& structures) {
    const int32_t best = fold.Opt(i, j);
    // The empty structure has to be added here: a caller combines lefts with insides, and an empty
    // list on either side would lose the other's structures.
    if (best == 0) {
        structures.emplace_back();
        return;
    }
    if (fold.Opt(i, j - 1) == best) Add_Optimal(fold, i, j - 1, structures);
    for (int32_t t = i; t < j; ++t) {
        if (!fold.Can_Pair_At(t, j) || fold.Opt(i, t - 1) + fold.Opt(t + 1, j - 1) + 1 != best) {
            continue;
        }
        std::vector<Reference_Pairs> lefts;
        std::vector<Reference_Pairs> insides;
        Add_Optimal(fold, i, t - 1, lefts);
        Add_Optimal(fold, t + 1, j - 1, insides);
        for (const Reference_Pairs& left : lefts) {
            for (const Reference_Pairs& inside : insides) {
                Reference_Pairs structure = left;
                structure.insert(structure.end(), inside.begin(), inside.end());
                structure.emplace_back(t, j);
                structures.push_back(std::move(structure));
            }
        }
    }
}

}  // namespace

std::vector<Reference_Pairs> Reference_Optimal_Structures(const std::string& sequence,
                                                          Reference_Rule rule) {
    const Reference_Fold fold(sequence, rule);
    std::vector<Reference_Pairs> structures;
    Add_Optimal(fold, 0, static_cast<int32_t>(sequence.size()) - 1, structures);
    return structures;
}

bool Reference_Is_Structure(const std::string& sequence, const Reference_Pairs& pairs,
                            Reference_Rule rule) {
    const auto n = static_cast<int32_t>(sequence.size());
    std::set<int32_t> used;
    for (const auto& [i, j] : pairs) {
        if (i < 0 || j >= n || !(i < j - rule.minHairpin)) return false;
        if (!Reference_Can_Pair(sequence[i], sequence[j], rule.guPairs)) return false;
        // A position may occur in one pair only, which also rejects a pair listed twice.
        if (!used.insert(i).second || !used.insert(j).second) return false;
    }
    for (const auto& [i, j] : pairs) {
        for (const auto& [k, l] : pairs) {
            // Each two pairs are met in both orders, so one test suffices: (0, 5) and (3, 8) cross
            // as 0 < 3 < 5 < 8, while (3, 6) inside (0, 8) passes.
            if (i < k && k < j && j < l) return false;
        }
    }
    return true;
}

std::vector<int32_t> Reference_Heights(const Reference_Pairs& pairs) {
    // By increasing span, everything nested inside a pair gets its height before the pair.
    std::vector<std::size_t> bySpan(pairs.size());
    for (std::size_t k = 0; k < bySpan.size(); ++k) bySpan[k] = k;
    // Pairs of equal span cannot contain each other, so their order among themselves does not
    // matter.
    std::sort(bySpan.begin(), bySpan.end(), [&](std::size_t a, std::size_t b) {
        return pairs[a].second - pairs[a].first < pairs[b].second - pairs[b].first;
    });
    std::vector<int32_t> heights(pairs.size(), 0);
    for (const std::size_t outer : bySpan) {
        int32_t deepestInside = 0;
        for (std::size_t inner = 0; inner < pairs.size(); ++inner) {
            if (pairs[outer].first < pairs[inner].first &&
                pairs[inner].second < pairs[outer].second) {
                deepestInside = std::max(deepestInside, heights[inner]);
            }
        }
        // Pairs (0, 9), (1, 4) and (5, 8) get 2, 1 and 1, in the order of the input.
        heights[outer] = deepestInside + 1;
    }
    return heights;
}

std::string Reference_Drawing(const std::string& sequence, const Reference_Pairs& pairs) {
    if (pairs.empty()) return {};
    const std::vector<int32_t> heights = Reference_Heights(pairs);
    std::string page = std::to_string(pairs.size()) + " pairs in the following solution:\n";
    for (std::size_t p = 0; p < sequence.size(); ++p) {
        std::string line{static_cast<char>('0' + p % 10), ' ', sequence[p], ' '};
        const auto position = static_cast<int32_t>(p);
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            const auto [i, j] = pairs[k];
            if (position < i || position > j) continue;
            // Height 1 puts the bar in column 5 and height 2 in column 7, right of the four
            // characters that start the line. Enclosing pairs are higher, so in a nested structure
            // the '=' run to a bar overwrites no other bar.
            const auto barColumn = static_cast<std::size_t>(2 * heights[k] + 3);
            if (line.size() <= barColumn) line.resize(barColumn + 1, ' ');
            line[barColumn] = '|';
            if (position == i || position == j) {
                for (std::size_t column = 4; column < barColumn; ++column) line[column] = '=';
            }
        }
        page += '\n';
        page += line;
    }
    return page;
}

std::string Reference_Answer_Text(const std::string& sequence,
                                  const std::vector<Reference_Pairs>& structures) {
    std::string text;
    for (const Reference_Pairs& pairs : structures) {
        // A structure without pairs adds only the line of asterisks, since its drawing is empty.
        text += "\n\n\n" + std::string(50, '*') + "\n" + Reference_Drawing(sequence, pairs);
    }
    return text;
}

// The pairs must lie within 0..n - 1, as the positions are written unchecked.
std::string Reference_Dot_Bracket(const Reference_Pairs& pairs, std::size_t n) {
    std::string text(n, '.');
    for (const auto& [i, j] : pairs) {
        text[static_cast<std::size_t>(i)] = '(';
        text[static_cast<std::size_t>(j)] = ')';
    }
    return text;
}

std::vector<std::string> Reference_Every_Sequence(std::size_t length) {
    static constexpr char letters[] = {'A', 'C', 'G', 'U'};
    std::size_t combinations = 1;
    for (std::size_t k = 0; k < length; ++k) combinations *= 4;
    std::vector<std::string> sequences(combinations, std::string(length, 'A'));
    for (std::size_t code = 0; code < combinations; ++code) {
        // The base-4 digits of code choose the letters, lowest digit first: for length 2, code 6
        // has digits 2 and 1 and gives "GC". Length 0 gives one empty sequence.
        for (std::size_t k = 0, rest = code; k < length; ++k, rest /= 4) {
            sequences[code][k] = letters[rest % 4];
        }
    }
    return sequences;
}
