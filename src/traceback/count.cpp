#include "traceback/count.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <new>
#include <numeric>
#include <unordered_map>
#include <utility>

namespace {

// What one node costs beyond its choices and the digits of its count: the node, the count's
// own header and the map entry that finds it.
constexpr std::size_t nodeBytes = sizeof(OPT_Struct_Counts::Node) + sizeof(Exact_Count) + 64;

uint64_t Key(int32_t i, int32_t j, int32_t n) {
    return static_cast<uint64_t>(i) * (static_cast<uint64_t>(n) + 1) + static_cast<uint64_t>(j);
}

// The longest sequence whose nodes are found in a square of places rather than a hash map.
constexpr int32_t longestSquare = 512;

// Where the node of each interval is: for a sequence of at most longestSquare bases a square
// of n * n places, place i * n + j, that each thread keeps across its records and clears
// through the nodes when done; for a longer one a hash map.
class Node_Index {
  public:
    // Sets the index up for an n-base sequence whose nodes are nodes, empty now.
    Node_Index(int32_t n, const std::vector<OPT_Struct_Counts::Node>& nodes)
        : n(n), nodes(nodes), dense(n <= longestSquare) {
        const auto places = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
        if (dense && square.size() < places) square.assign(places, OPT_Struct_Counts::leaf);
    }
    Node_Index(const Node_Index&) = delete;
    Node_Index& operator=(const Node_Index&) = delete;
    ~Node_Index() {
        if (!dense) return;
        for (const OPT_Struct_Counts::Node& node : nodes)
            square[Place(node.i, node.j)] = OPT_Struct_Counts::leaf;
    }

    // Gives the place of the node of a..b, leaf while it has none.
    int32_t& Place_Of(int32_t a, int32_t b) {
        if (dense) return square[Place(a, b)];
        return map.try_emplace(Key(a, b, n), OPT_Struct_Counts::leaf).first->second;
    }

  private:
    std::size_t Place(int32_t a, int32_t b) const {
        return static_cast<std::size_t>(a) * static_cast<std::size_t>(n) +
               static_cast<std::size_t>(b);
    }

    int32_t n;
    const std::vector<OPT_Struct_Counts::Node>& nodes;
    bool dense;
    std::unordered_map<uint64_t, int32_t> map;
    static thread_local std::vector<int32_t> square;
};

thread_local std::vector<int32_t> Node_Index::square;

// Gives the bytes the digits of count take as an exact integer.
std::size_t Digit_Bytes_Of(uint64_t count) {
    constexpr std::size_t limbBits = 8 * exact_count::limbBytes;
    if (count == 0) return 0;
    const auto bits = static_cast<std::size_t>(64 - __builtin_clzll(count));
    return (bits + limbBits - 1) / limbBits * exact_count::limbBytes;
}

// Reads the OPT(i, t - 1) of a node i..j's partners t from the table, a call per node.
class Table_Rows {
  public:
    explicit Table_Rows(const Opt_Table& table) : table(table) {}

    // Readies the reads of node i..j, whose partners are ts[0 .. count).
    void Ready(int32_t i, int32_t j, const int32_t* ts, std::size_t count) {
        row = i;
        end = j;
        values.resize(count);
        table.Left_Opts(i, ts, count, values.data());
    }

    // Gives OPT(i, j) and OPT(i, j - 1) of the node readied.
    int32_t Opt_Whole() const { return table.Opt(row, end); }
    int32_t Opt_Before() const { return table.Opt(row, end - 1); }

    // Gives OPT(i, t - 1) of partner c, t, of the node readied.
    int32_t Left(std::size_t c, int32_t /*t*/) const { return values[c]; }

    // Sets out[k] to OPT(ts[k] + 1, j - 1).
    void Inside_Opts(int32_t j, const int32_t* ts, std::size_t count, int32_t* out) const {
        table.Inside_Opts(j, ts, count, out);
    }

  private:
    const Opt_Table& table;
    int32_t row = 0;
    int32_t end = 0;
    std::vector<int32_t> values;
};

// Reads the same, and the insides, from the rows of a sequence of at most longestSquare
// bases, each decoded as far as it is read into a square that each thread keeps: OPT(a, b)
// at a * (n + 1) + b + 1, for b >= a - 1. Right ends are met from the last down, so the first
// read of a row decodes nearly all of it that is read; a table reads a stretch of a row for
// far less than its cells one by one. Needs a rule that only the letters shape, so that
// every interval of a row before a reached one has its OPT.
class Cached_Rows {
  public:
    // Sets the rows up for an n-base sequence whose OPT table holds.
    Cached_Rows(const Opt_Table& table, int32_t n) : table(table), width(n + 1) {
        const auto places = static_cast<std::size_t>(n) * static_cast<std::size_t>(width);
        if (values.size() < places) values.resize(places);
        if (positions.size() < static_cast<std::size_t>(width)) {
            positions.resize(static_cast<std::size_t>(width));
            std::iota(positions.begin(), positions.end(), 0);
        }
        decodedTo.resize(static_cast<std::size_t>(n));
        for (int32_t a = 0; a < n; ++a) decodedTo[static_cast<std::size_t>(a)] = a - 2;
    }

    // Readies the reads of node i..j, as Table_Rows does.
    void Ready(int32_t i, int32_t j, const int32_t* /*ts*/, std::size_t /*count*/) {
        Reach(i, j);
        row = values.data() + Place(i, -1);
        end = j;
    }

    // Sets out[k] to OPT(ts[k] + 1, j - 1), as Opt_Table::Inside_Opts does.
    void Inside_Opts(int32_t j, const int32_t* ts, std::size_t count, int32_t* out) {
        for (std::size_t k = 0; k < count; ++k) {
            Reach(ts[k] + 1, j - 1);
            out[k] = values[Place(ts[k] + 1, j - 1)];
        }
    }

    // Give what Table_Rows's functions of the same names give.
    int32_t Opt_Whole() const { return row[end + 1]; }
    int32_t Opt_Before() const { return row[end]; }
    int32_t Left(std::size_t /*c*/, int32_t t) const { return row[t]; }

  private:
    std::size_t Place(int32_t a, int32_t b) const {
        return static_cast<std::size_t>(a) * static_cast<std::size_t>(width) +
               static_cast<std::size_t>(b + 1);
    }

    // Decodes row a as far as b.
    void Reach(int32_t a, int32_t b) {
        int32_t& decoded = decodedTo[static_cast<std::size_t>(a)];
        if (b <= decoded) return;
        const int32_t from = decoded + 1;
        const int32_t count = b - from + 1;
        table.Left_Opts(a, positions.data() + from + 1, static_cast<std::size_t>(count),
                        values.data() + Place(a, from));
        decoded = b;
    }

    const Opt_Table& table;
    int32_t width;
    // For each row, the last b whose OPT(a, b) is decoded.
    std::vector<int32_t> decodedTo;
    const int32_t* row = nullptr;
    int32_t end = 0;
    static thread_local std::vector<int32_t> values;
    // 0, 1, 2, ...: the partners t whose OPT(a, t - 1) a stretch of a row is.
    static thread_local std::vector<int32_t> positions;
};

thread_local std::vector<int32_t> Cached_Rows::values;
thread_local std::vector<int32_t> Cached_Rows::positions;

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
        if (n <= longestSquare) {
            Cached_Rows rows(table, static_cast<int32_t>(n));
            return Count_With(table, rows, Letters_Only{}, rnaString, budgetBytes);
        }
        Table_Rows rows(table);
        return Count_With(table, rows, Letters_Only{}, rnaString, budgetBytes);
    }
    Table_Rows rows(table);
    return Count_With(table, rows, Whole_Rule{rule}, rnaString, budgetBytes);
}

template <typename Rows, typename Rule>
bool OPT_Struct_Counts::Count_With(const Opt_Table& table, Rows& rows, const Rule& rule,
                                   const std::string& rnaString, std::size_t budgetBytes) {
    nodes.clear();
    choices.clear();
    counts.clear();
    narrowCounts.clear();
    wide = false;
    widened = std::make_unique<std::once_flag>();
    root = leaf;
    total = 1;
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

    std::size_t usedBytes =
        static_cast<std::size_t>(n) * (sizeof(int32_t) * 3 + sizeof(std::vector<int32_t>));
    try {
        Node_Index nodeOf(n, nodes);
        // The nodes still to expand, by their right end, in the order they were reached: the
        // first and last of each right end, and after each node the next of its right end.
        // Every part of i..j ends before j, so right ends from the last down meet each node
        // after all the nodes that reach it.
        std::vector<int32_t> firstEnding(static_cast<std::size_t>(n), leaf);
        std::vector<int32_t> lastEnding(static_cast<std::size_t>(n), leaf);
        std::vector<int32_t> nextEnding;
        // Gives the node of a, b, whose OPT is value, adding it to those still to expand when
        // it is new.
        const auto reference = [&](int32_t a, int32_t b, int32_t value) {
            if (a < 0 || !model.Is_Valid_Interval(a, b, n) || value <= 0) return leaf;
            int32_t& place = nodeOf.Place_Of(a, b);
            if (place == leaf) {
                const auto added = static_cast<int32_t>(nodes.size());
                nodes.push_back(Node{a, b, 0, 0});
                nextEnding.push_back(leaf);
                place = added;
                const auto end = static_cast<std::size_t>(b);
                if (lastEnding[end] == leaf) {
                    firstEnding[end] = added;
                } else {
                    nextEnding[static_cast<std::size_t>(lastEnding[end])] = added;
                }
                lastEnding[end] = added;
                usedBytes += nodeBytes;
            }
            return place;
        };

        if (model.Is_Valid_Interval(0, n - 1, n)) root = reference(0, n - 1, opt(0, n - 1));
        std::vector<int32_t> expanded;
        // OPT(t + 1, j - 1) for the partners t of the current right end j, read once for all
        // the nodes that end at j: a column of the table, which is slow to read. insideOpt[k]
        // is that of the partner at firstInside + k.
        std::vector<int32_t> insideOpt;
        for (int32_t j = n - 1; j >= 0; --j) {
            const int32_t firstNode = firstEnding[static_cast<std::size_t>(j)];
            if (firstNode == leaf) continue;
            const auto& partners =
                partnersOf[Pairing_Model::Letter_Code(rnaString[static_cast<std::size_t>(j)])];
            int32_t lowest = j;
            for (int32_t node = firstNode; node != leaf;
                 node = nextEnding[static_cast<std::size_t>(node)]) {
                lowest = std::min(lowest, nodes[static_cast<std::size_t>(node)].i);
            }
            lowest = std::max(lowest, rule.First_Partner(j));
            // The partners t of j that leave the least hairpin, from the lowest any node takes.
            const auto firstInside = std::lower_bound(partners.begin(), partners.end(), lowest);
            const auto endInside = std::lower_bound(firstInside, partners.end(), j - minHairpin);
            const auto insideCount = static_cast<std::size_t>(endInside - firstInside);
            insideOpt.resize(insideCount);
            rows.Inside_Opts(j, std::to_address(firstInside), insideCount, insideOpt.data());
            for (int32_t node = firstNode; node != leaf;
                 node = nextEnding[static_cast<std::size_t>(node)]) {
                if (usedBytes > budgetBytes) throw std::bad_alloc();
                const int32_t i = nodes[static_cast<std::size_t>(node)].i;
                const auto from =
                    std::lower_bound(firstInside, endInside, std::max(i, rule.First_Partner(j)));
                const auto count = static_cast<std::size_t>(endInside - from);
                rows.Ready(i, j, std::to_address(from), count);
                const int32_t best = rows.Opt_Whole();
                const auto first = static_cast<int32_t>(choices.size());
                if (rule.May_Stay_Unpaired(j) && rows.Opt_Before() == best) {
                    choices.push_back(Choice{-1, reference(i, j - 1, best), leaf});
                }
                const auto skipped = static_cast<std::size_t>(from - firstInside);
                for (std::size_t c = 0; c < count; ++c) {
                    const int32_t t = from[static_cast<std::ptrdiff_t>(c)];
                    const int32_t left = rows.Left(c, t);
                    const int32_t inside = insideOpt[skipped + c];
                    if (rule.May_Pair(t, j) && left + inside + 1 == best) {
                        choices.push_back(
                            Choice{t, reference(i, t - 1, left), reference(t + 1, j - 1, inside)});
                    }
                }
                nodes[static_cast<std::size_t>(node)].firstChoice = first;
                nodes[static_cast<std::size_t>(node)].endChoice =
                    static_cast<int32_t>(choices.size());
                usedBytes += (choices.size() - static_cast<std::size_t>(first)) * sizeof(Choice);
                expanded.push_back(node);
            }
        }

        // Parts were expanded after the nodes that reach them, so they are counted before.
        const std::size_t beforeCounts = usedBytes;
        if (!Count_Narrow(expanded, usedBytes, budgetBytes)) {
            usedBytes = beforeCounts;
            narrowCounts = {};
            wide = true;
            Count_Wide(expanded, usedBytes, budgetBytes);
        }
        if (root != leaf) {
            total = wide ? counts[static_cast<std::size_t>(root)]
                         : Exact_Count(narrowCounts[static_cast<std::size_t>(root)]);
        }
    } catch (const std::bad_alloc&) {
        nodes = {};
        choices = {};
        counts = {};
        narrowCounts = {};
        wide = false;
        root = leaf;
        total = 1;
        return false;
    }
    return true;
}

bool OPT_Struct_Counts::Count_Narrow(const std::vector<int32_t>& expanded, std::size_t& usedBytes,
                                     std::size_t budgetBytes) {
    narrowCounts.assign(nodes.size(), 0);
    const auto countOf = [&](int32_t node) {
        return node == leaf ? uint64_t{1} : narrowCounts[static_cast<std::size_t>(node)];
    };
    for (auto at = expanded.rbegin(); at != expanded.rend(); ++at) {
        const Node& node = nodes[static_cast<std::size_t>(*at)];
        uint64_t count = 0;
        for (int32_t c = node.firstChoice; c < node.endChoice; ++c) {
            const Choice& choice = choices[static_cast<std::size_t>(c)];
            uint64_t ways = 0;
            if (__builtin_mul_overflow(countOf(choice.left), countOf(choice.inside), &ways) ||
                __builtin_add_overflow(count, ways, &count)) {
                return false;
            }
        }
        narrowCounts[static_cast<std::size_t>(*at)] = count;
        usedBytes += Digit_Bytes_Of(count);
        if (usedBytes > budgetBytes) throw std::bad_alloc();
    }
    return true;
}

void OPT_Struct_Counts::Count_Wide(const std::vector<int32_t>& expanded, std::size_t& usedBytes,
                                   std::size_t budgetBytes) {
    counts.resize(nodes.size());
    for (auto at = expanded.rbegin(); at != expanded.rend(); ++at) {
        const Node& node = nodes[static_cast<std::size_t>(*at)];
        Exact_Count& count = counts[static_cast<std::size_t>(*at)];
        for (int32_t c = node.firstChoice; c < node.endChoice; ++c) {
            const Choice& choice = choices[static_cast<std::size_t>(c)];
            if (choice.inside == leaf) {
                count += Count_Of_Wide(choice.left);
            } else if (choice.left == leaf) {
                count += Count_Of_Wide(choice.inside);
            } else {
                exact_count::Add_Product(count, Count_Of_Wide(choice.left),
                                         Count_Of_Wide(choice.inside));
            }
        }
        usedBytes += exact_count::Digit_Bytes(count);
        if (usedBytes > budgetBytes) throw std::bad_alloc();
    }
}

void OPT_Struct_Counts::Widen() const {
    if (wide) return;
    // Made aside, so that a failed allocation leaves counts as they were for the next ask.
    std::vector<Exact_Count> made;
    made.reserve(narrowCounts.size());
    for (const uint64_t count : narrowCounts) made.emplace_back(count);
    counts = std::move(made);
}

std::size_t OPT_Struct_Counts::Bytes() const {
    std::size_t bytes = nodes.size() * nodeBytes + choices.size() * sizeof(Choice);
    if (wide) {
        for (const Exact_Count& count : counts) bytes += exact_count::Digit_Bytes(count);
    } else {
        for (const uint64_t count : narrowCounts) bytes += Digit_Bytes_Of(count);
    }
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
