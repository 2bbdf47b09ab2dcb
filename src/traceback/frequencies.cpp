#include "traceback/frequencies.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

namespace {

constexpr std::size_t limbBytes = exact_count::limbBytes;

std::size_t Limb_Bytes(const Exact_Count& value) {
    return exact_count::Digit_Bytes(value);
}

// Gives the bytes a count of an n-base sequence takes on average, in the measure of the
// allowance of the counts: n / 16 bits.
long double Average_Count_Bytes(long double n) {
    return sizeof(Exact_Count) + (n / 16 / 64 + 1) * limbBytes;
}

long double Capped(long double bytes) {
    const auto most = static_cast<long double>(std::numeric_limits<std::size_t>::max());
    return bytes >= most ? most : bytes;
}

}  // namespace

std::vector<int32_t> Nodes_By_Right_End(const OPT_Struct_Counts& counts) {
    const std::size_t nodeCount = counts.Node_Count();
    if (nodeCount == 0) return {};
    // The root is the whole sequence, so no node ends after it.
    const auto ends = static_cast<std::size_t>(counts.Node_At(counts.Root()).j) + 1;
    std::vector<int32_t> firstOfEnd(ends + 1, 0);
    for (std::size_t node = 0; node < nodeCount; ++node) {
        ++firstOfEnd[static_cast<std::size_t>(counts.Node_At(static_cast<int32_t>(node)).j) + 1];
    }
    for (std::size_t j = 1; j <= ends; ++j) firstOfEnd[j] += firstOfEnd[j - 1];
    std::vector<int32_t> order(nodeCount);
    for (std::size_t node = 0; node < nodeCount; ++node) {
        const auto j = static_cast<std::size_t>(counts.Node_At(static_cast<int32_t>(node)).j);
        order[static_cast<std::size_t>(firstOfEnd[j]++)] = static_cast<int32_t>(node);
    }
    return order;
}

bool OPT_Pair_Frequencies::Compute(const OPT_Struct_Counts& counts, std::size_t budgetBytes) {
    pairs.clear();
    total = counts.Total();
    const std::size_t nodeCount = counts.Node_Count();
    if (nodeCount == 0) return true;
    constexpr int32_t leaf = OPT_Struct_Counts::leaf;
    const auto n = static_cast<std::size_t>(counts.Node_At(counts.Root()).j) + 1;
    std::size_t usedBytes = Starting_Bytes(counts);
    try {
        if (usedBytes > budgetBytes) throw std::bad_alloc();
        const std::vector<int32_t> order = Nodes_By_Right_End(counts);
        std::vector<Exact_Count> outside(nodeCount);
        outside[static_cast<std::size_t>(counts.Root())] = 1;
        // The structures holding t-j for the current right end j, by t, and which t have some.
        std::vector<Exact_Count> holding(n);
        std::vector<int32_t> held;
        Exact_Count withLeft;
        const auto addProduct = [&usedBytes](Exact_Count& sum, const Exact_Count& a,
                                             const Exact_Count& b) {
            const std::size_t before = Limb_Bytes(sum);
            exact_count::Add_Product(sum, a, b);
            usedBytes += Limb_Bytes(sum) - before;
        };
        const auto addValue = [&usedBytes](Exact_Count& sum, const Exact_Count& a) {
            const std::size_t before = Limb_Bytes(sum);
            sum += a;
            usedBytes += Limb_Bytes(sum) - before;
        };
        const auto outsideOf = [&outside](int32_t node) -> Exact_Count& {
            return outside[static_cast<std::size_t>(node)];
        };

        for (auto at = order.rbegin(); at != order.rend(); ++at) {
            const OPT_Struct_Counts::Node& interval = counts.Node_At(*at);
            Exact_Count& around = outsideOf(*at);
            for (int32_t c = interval.firstChoice; c < interval.endChoice; ++c) {
                const OPT_Struct_Counts::Choice& choice = counts.Choice_At(c);
                const Exact_Count& left = counts.Count_Of(choice.left);
                const Exact_Count& inside = counts.Count_Of(choice.inside);
                // A choice leaving j unpaired has a leaf for inside, whose count is 1.
                if (choice.left != leaf) addProduct(outsideOf(choice.left), around, inside);
                if (choice.t < 0) continue;
                withLeft = around * left;
                if (choice.inside != leaf) addValue(outsideOf(choice.inside), withLeft);
                Exact_Count& holdingT = holding[static_cast<std::size_t>(choice.t)];
                if (holdingT == 0) held.push_back(choice.t);
                addProduct(holdingT, withLeft, inside);
            }
            // Every node that reaches this one came before it: its outside count is spent.
            usedBytes -= Limb_Bytes(around);
            Exact_Count().swap(around);

            const bool lastOfEnd =
                at + 1 == order.rend() || counts.Node_At(*(at + 1)).j != interval.j;
            if (lastOfEnd && !held.empty()) {
                std::sort(held.begin(), held.end());
                for (const int32_t t : held) {
                    pairs.push_back(Pair_Count{t, interval.j, 0});
                    pairs.back().structures.swap(holding[static_cast<std::size_t>(t)]);
                    usedBytes += sizeof(Pair_Count);
                }
                held.clear();
            }
            if (usedBytes > budgetBytes) throw std::bad_alloc();
        }
    } catch (const std::bad_alloc&) {
        pairs = {};
        total = 1;
        return false;
    }
    std::sort(pairs.begin(), pairs.end(), [](const Pair_Count& a, const Pair_Count& b) {
        return a.i != b.i ? a.i < b.i : a.j < b.j;
    });
    return true;
}

const Exact_Count& OPT_Pair_Frequencies::Structures_Holding(int32_t i, int32_t j) const {
    const auto at = std::lower_bound(pairs.begin(), pairs.end(), std::pair(i, j),
                                     [](const Pair_Count& a, const std::pair<int32_t, int32_t>& b) {
                                         return a.i != b.first ? a.i < b.first : a.j < b.second;
                                     });
    return at != pairs.end() && at->i == i && at->j == j ? at->structures : zero;
}

std::size_t OPT_Pair_Frequencies::Bytes() const {
    std::size_t bytes = pairs.size() * sizeof(Pair_Count);
    for (const Pair_Count& pair : pairs) bytes += Limb_Bytes(pair.structures);
    return bytes;
}

std::size_t OPT_Pair_Frequencies::Starting_Bytes(const OPT_Struct_Counts& counts) {
    if (counts.Node_Count() == 0) return 0;
    const auto n = static_cast<std::size_t>(counts.Node_At(counts.Root()).j) + 1;
    return (counts.Node_Count() + n) * (sizeof(Exact_Count) + sizeof(int32_t));
}

std::size_t OPT_Pair_Frequencies::Estimated_Bytes(std::size_t n) {
    // As many outside counts as the counts allow nodes, 16 a base, and as many pairs; the
    // scratch of one count and one index a base.
    const auto length = static_cast<long double>(n);
    const long double count = Average_Count_Bytes(length);
    const long double bytes = 16 * length * (count + sizeof(int32_t)) +
                              16 * length * (count - sizeof(Exact_Count) + sizeof(Pair_Count)) +
                              length * (sizeof(Exact_Count) + sizeof(int32_t));
    return static_cast<std::size_t>(Capped(bytes));
}

double OPT_Pair_Frequencies::Nearest_Double(const Exact_Count& part, const Exact_Count& whole) {
    if (part == 0) return 0.0;
    // q = floor(part * 2^shift / whole) has 62 or 63 bits, more than a double keeps; a
    // remainder sets its lowest bit, which lies below the rounding position and so only
    // tells an exact tie from a value just above it. The conversion then rounds to nearest.
    const auto shift = static_cast<long>(62 + exact_count::Bits(whole) - exact_count::Bits(part));
    Exact_Count quotient = exact_count::Shifted_Left(part, static_cast<std::size_t>(shift));
    const Exact_Count remainder = exact_count::Divide(quotient, whole);
    uint64_t bits = exact_count::Low_Word(quotient);
    if (remainder != 0) bits |= 1U;
    return std::ldexp(static_cast<double>(static_cast<int64_t>(bits)), static_cast<int>(-shift));
}
