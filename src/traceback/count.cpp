#include "traceback/count.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <new>
#include <unordered_map>
#include <utility>

namespace {

// What one node costs beyond its choices and the digits of its count: the node, the count's
// own header and the map entry that finds it.
constexpr std::size_t nodeBytes = sizeof(OPT_Struct_Counts::Node) + sizeof(Exact_Count) + 64;

uint64_t Key(int32_t i, int32_t j, int32_t n) {
    return static_cast<uint64_t>(i) * (static_cast<uint64_t>(n) + 1) + static_cast<uint64_t>(j);
}

// What may pair under a rule that only the letters and the least hairpin shape: every
// position whose letter pairs, and any position may stay unpaired.
struct Letters_Only {
    static bool May_Pair(int32_t /*t*/, int32_t /*j*/) { return true; }
    static bool May_Stay_Unpaired(int32_t /*j*/) { return true; }
    static int32_t First_Partner(int32_t /*j*/) { return 0; }
};

// What may pair under any rule: as it says, its largest span and constraints included.
struct Whole_Rule {
    const Pair_Rule& rule;
    bool May_Pair(int32_t t, int32_t j) const { return rule.May_Pair(t, j); }
    bool May_Stay_Unpaired(int32_t j) const { return rule.May_Stay_Unpaired(j); }
    int32_t First_Partner(int32_t j) const { return rule.First_Partner(j); }
};

}  // namespace

bool OPT_Struct_Counts::Count(const Opt_Table& table, const std::string& rnaString,
                              std::size_t budgetBytes) {
    const Pair_Rule& rule = table.Rule();
    const auto n = static_cast<int64_t>(rnaString.size());
    if (!rule.Is_Constrained() && !rule.Model().Limits_Span(n)) {
        return Count_With(table, Letters_Only{}, rnaString, budgetBytes);
    }
    return Count_With(table, Whole_Rule{rule}, rnaString, budgetBytes);
}

template <typename Rule>
bool OPT_Struct_Counts::Count_With(const Opt_Table& table, const Rule& rule,
                                   const std::string& rnaString, std::size_t budgetBytes) {
    nodes.clear();
    choices.clear();
    counts.clear();
    root = leaf;
    const Pairing_Model& model = table.Rule().Model();
    const auto n = static_cast<int32_t>(rnaString.size());
    const int32_t minHairpin = model.Min_Hairpin();
    const auto opt = [&](int32_t a, int32_t b) { return table.Opt(a, b); };

    // The positions whose letter may pair with a right end of each letter, increasing.
    std::array<std::vector<int32_t>, Pairing_Model::letterCount> partnersOf;
    for (int32_t t = 0; t < n; ++t) {
        const int32_t code = Pairing_Model::Letter_Code(rnaString[static_cast<std::size_t>(t)]);
        for (int32_t right = 0; right < Pairing_Model::letterCount; ++right) {
            if (model.Codes_Pair(code, right)) partnersOf[right].push_back(t);
        }
    }

    std::unordered_map<uint64_t, int32_t> nodeOf;
    // The nodes still to expand, by their right end: every part of i..j ends before j, so
    // right ends from the last down meet each node after all the nodes that reach it.
    std::vector<std::vector<int32_t>> toExpand(static_cast<std::size_t>(n));
    std::size_t usedBytes =
        static_cast<std::size_t>(n) * (sizeof(int32_t) * 3 + sizeof(std::vector<int32_t>));
    // Gives the node of a, b, adding it to those still to expand when it is new.
    const auto reference = [&](int32_t a, int32_t b) {
        if (a < 0 || !model.Is_Valid_Interval(a, b, n) || opt(a, b) <= 0) return leaf;
        const auto [at, added] = nodeOf.try_emplace(Key(a, b, n), 0);
        if (added) {
            at->second = static_cast<int32_t>(nodes.size());
            nodes.push_back(Node{a, b, 0, 0});
            toExpand[static_cast<std::size_t>(b)].push_back(at->second);
            usedBytes += nodeBytes;
        }
        return at->second;
    };

    try {
        root = reference(0, n - 1);
        std::vector<int32_t> expanded;
        // OPT(t + 1, j - 1) for the partners t of the current right end j, read once for all
        // the nodes that end at j: a column of the table, which is slow to read. insideOpt[k]
        // is that of the partner at firstInside + k.
        std::vector<int32_t> insideOpt;
        // OPT(i, t - 1) for the partners t of one node.
        std::vector<int32_t> leftOpt;
        for (int32_t j = n - 1; j >= 0; --j) {
            std::vector<int32_t>& ending = toExpand[static_cast<std::size_t>(j)];
            if (ending.empty()) continue;
            const auto& partners =
                partnersOf[Pairing_Model::Letter_Code(rnaString[static_cast<std::size_t>(j)])];
            int32_t lowest = j;
            for (const int32_t node : ending) {
                lowest = std::min(lowest, nodes[static_cast<std::size_t>(node)].i);
            }
            lowest = std::max(lowest, rule.First_Partner(j));
            // The partners t of j that leave the least hairpin, from the lowest any node takes.
            const auto firstInside = std::lower_bound(partners.begin(), partners.end(), lowest);
            const auto endInside = std::lower_bound(firstInside, partners.end(), j - minHairpin);
            const auto insideCount = static_cast<std::size_t>(endInside - firstInside);
            insideOpt.resize(insideCount);
            table.Inside_Opts(j, std::to_address(firstInside), insideCount, insideOpt.data());
            for (std::size_t k = 0; k < ending.size(); ++k) {
                if (usedBytes > budgetBytes) throw std::bad_alloc();
                const int32_t node = ending[k];
                const int32_t i = nodes[static_cast<std::size_t>(node)].i;
                const int32_t best = opt(i, j);
                const auto first = static_cast<int32_t>(choices.size());
                if (rule.May_Stay_Unpaired(j) && opt(i, j - 1) == best) {
                    choices.push_back(Choice{-1, reference(i, j - 1), leaf});
                }
                const auto from =
                    std::lower_bound(firstInside, endInside, std::max(i, rule.First_Partner(j)));
                const auto count = static_cast<std::size_t>(endInside - from);
                leftOpt.resize(count);
                table.Left_Opts(i, std::to_address(from), count, leftOpt.data());
                const auto skipped = static_cast<std::size_t>(from - firstInside);
                for (std::size_t c = 0; c < count; ++c) {
                    const int32_t t = from[static_cast<std::ptrdiff_t>(c)];
                    if (rule.May_Pair(t, j) && leftOpt[c] + insideOpt[skipped + c] + 1 == best) {
                        choices.push_back(Choice{t, reference(i, t - 1), reference(t + 1, j - 1)});
                    }
                }
                nodes[static_cast<std::size_t>(node)].firstChoice = first;
                nodes[static_cast<std::size_t>(node)].endChoice =
                    static_cast<int32_t>(choices.size());
                usedBytes += (choices.size() - static_cast<std::size_t>(first)) * sizeof(Choice);
                expanded.push_back(node);
            }
            std::vector<int32_t>().swap(ending);
        }

        // Parts were expanded after the nodes that reach them, so they are counted before.
        std::reverse(expanded.begin(), expanded.end());
        counts.resize(nodes.size());
        for (const int32_t node : expanded) {
            const Node& at = nodes[static_cast<std::size_t>(node)];
            Exact_Count& count = counts[static_cast<std::size_t>(node)];
            for (int32_t c = at.firstChoice; c < at.endChoice; ++c) {
                const Choice& choice = choices[static_cast<std::size_t>(c)];
                if (choice.inside == leaf) {
                    count += Count_Of(choice.left);
                } else if (choice.left == leaf) {
                    count += Count_Of(choice.inside);
                } else {
                    exact_count::Add_Product(count, Count_Of(choice.left), Count_Of(choice.inside));
                }
            }
            usedBytes += exact_count::Digit_Bytes(count);
            if (usedBytes > budgetBytes) throw std::bad_alloc();
        }
    } catch (const std::bad_alloc&) {
        nodes = {};
        choices = {};
        counts = {};
        root = leaf;
        return false;
    }
    return true;
}

std::size_t OPT_Struct_Counts::Bytes() const {
    std::size_t bytes = nodes.size() * nodeBytes + choices.size() * sizeof(Choice);
    for (const Exact_Count& count : counts) bytes += exact_count::Digit_Bytes(count);
    return bytes;
}

std::size_t OPT_Struct_Counts::Estimated_Bytes(std::size_t n, std::size_t span) {
    const long double length = static_cast<long double>(n);
    const auto perNode = [](long double countBases) {
        return nodeBytes + 2 * sizeof(Choice) + (countBases / 16 / 64 + 1) * exact_count::limbBytes;
    };
    // Under a span, only the prefixes' counts grow with the sequence.
    const bool banded = span > 0 && span + 1 < n;
    const long double nodes = banded ? length * perNode(length) +
                                           15 * length * perNode(static_cast<long double>(span) + 1)
                                     : 16 * length * perNode(length);
    const long double bytes = nodes + length * (3 * sizeof(int32_t) + sizeof(std::vector<int32_t>));
    const auto most = static_cast<long double>(std::numeric_limits<std::size_t>::max());
    return bytes >= most ? std::numeric_limits<std::size_t>::max()
                         : static_cast<std::size_t>(bytes);
}

void OPT_Struct_Counts::Unrank(const Exact_Count& rank, RNA_2nd_Struct& thisStruct) const {
    thisStruct.clear();
    // Parts still to unrank, each with its rank among the part's own structures. A choice
    // that pairs t with j holds count(left) * count(inside) structures: rank r among them
    // is the left part's rank r / count(inside) with the inside's rank r % count(inside).
    std::vector<std::pair<int32_t, Exact_Count>> toUnrank;
    toUnrank.emplace_back(root, rank);
    Exact_Count withChoice;
    while (!toUnrank.empty()) {
        auto [node, r] = std::move(toUnrank.back());
        toUnrank.pop_back();
        while (node != leaf) {
            const Node& at = nodes[static_cast<std::size_t>(node)];
            int32_t c = at.firstChoice;
            for (;; ++c) {
                const Choice& choice = choices[static_cast<std::size_t>(c)];
                withChoice = Count_Of(choice.left) * Count_Of(choice.inside);
                if (r < withChoice || c + 1 == at.endChoice) break;
                r -= withChoice;
            }
            const Choice& choice = choices[static_cast<std::size_t>(c)];
            if (choice.t >= 0) {
                thisStruct.push_back(Base_Pair{choice.t, at.j, 0});
                if (choice.inside != leaf) {
                    toUnrank.emplace_back(choice.inside,
                                          exact_count::Divide(r, Count_Of(choice.inside)));
                }
            }
            node = choice.left;
        }
    }
    std::sort(thisStruct.begin(), thisStruct.end(), Less_By_I());
}

Exact_Count OPT_Struct_Counts::Uniform_Below(const Exact_Count& bound, std::mt19937_64& generator) {
    const std::size_t bits = exact_count::Bits(bound);
    std::vector<uint64_t> words((bits + 63) / 64);
    Exact_Count drawn;
    do {
        for (uint64_t& word : words) word = generator();
        drawn = exact_count::From_Words(words, bits);
    } while (drawn >= bound);
    return drawn;
}

void OPT_Struct_Counts::Draw_Uniform(std::mt19937_64& generator, RNA_2nd_Struct& thisStruct) const {
    Unrank(Uniform_Below(Total(), generator), thisStruct);
}
