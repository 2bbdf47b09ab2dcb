#include "traceback/frequencies.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

namespace {

constexpr std::size_t limbBytes = sizeof(mp_limb_t);

std::size_t Limb_Bytes(const mpz_class& value) {
    return mpz_size(value.get_mpz_t()) * limbBytes;
}

// Gives the bytes a count of an n-base sequence takes on average, in the measure of the
// allowance of the counts: n / 16 bits.
long double Average_Count_Bytes(long double n) {
    return sizeof(mpz_class) + (n / 16 / 64 + 1) * limbBytes;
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
        std::vector<mpz_class> outside(nodeCount);
        outside[static_cast<std::size_t>(counts.Root())] = 1;
        // The structures holding t-j for the current right end j, by t, and which t have some.
        std::vector<mpz_class> holding(n);
        std::vector<int32_t> held;
        mpz_class withLeft;
        const auto addProduct = [&usedBytes](mpz_class& sum, const mpz_class& a,
                                             const mpz_class& b) {
            const std::size_t before = Limb_Bytes(sum);
            mpz_addmul(sum.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t());
            usedBytes += Limb_Bytes(sum) - before;
        };
        const auto addValue = [&usedBytes](mpz_class& sum, const mpz_class& a) {
            const std::size_t before = Limb_Bytes(sum);
            sum += a;
            usedBytes += Limb_Bytes(sum) - before;
        };
        const auto outsideOf = [&outside](int32_t node) -> mpz_class& {
            return outside[static_cast<std::size_t>(node)];
        };

        for (auto at = order.rbegin(); at != order.rend(); ++at) {
            const OPT_Struct_Counts::Node& interval = counts.Node_At(*at);
            mpz_class& around = outsideOf(*at);
            for (int32_t c = interval.firstChoice; c < interval.endChoice; ++c) {
                const OPT_Struct_Counts::Choice& choice = counts.Choice_At(c);
                const mpz_class& left = counts.Count_Of(choice.left);
                const mpz_class& inside = counts.Count_Of(choice.inside);
                // A choice leaving j unpaired has a leaf for inside, whose count is 1.
                if (choice.left != leaf) addProduct(outsideOf(choice.left), around, inside);
                if (choice.t < 0) continue;
                withLeft = around * left;
                if (choice.inside != leaf) addValue(outsideOf(choice.inside), withLeft);
                mpz_class& holdingT = holding[static_cast<std::size_t>(choice.t)];
                if (holdingT == 0) held.push_back(choice.t);
                addProduct(holdingT, withLeft, inside);
            }
            // Every node that reaches this one came before it: its outside count is spent.
            usedBytes -= Limb_Bytes(around);
            mpz_class().swap(around);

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

const mpz_class& OPT_Pair_Frequencies::Structures_Holding(int32_t i, int32_t j) const {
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
    return (counts.Node_Count() + n) * (sizeof(mpz_class) + sizeof(int32_t));
}

std::size_t OPT_Pair_Frequencies::Estimated_Bytes(std::size_t n) {
    // As many outside counts as the counts allow nodes, 16 a base, and as many pairs; the
    // scratch of one count and one index a base.
    const auto length = static_cast<long double>(n);
    const long double count = Average_Count_Bytes(length);
    const long double bytes = 16 * length * (count + sizeof(int32_t)) +
                              16 * length * (count - sizeof(mpz_class) + sizeof(Pair_Count)) +
                              length * (sizeof(mpz_class) + sizeof(int32_t));
    return static_cast<std::size_t>(Capped(bytes));
}

double OPT_Pair_Frequencies::Nearest_Double(const mpz_class& part, const mpz_class& whole) {
    if (part == 0) return 0.0;
    // q = floor(part * 2^shift / whole) has 62 or 63 bits, more than a double keeps; a
    // remainder sets its lowest bit, which lies below the rounding position and so only
    // tells an exact tie from a value just above it. The conversion then rounds to nearest.
    const auto shift = static_cast<long>(62 + mpz_sizeinbase(whole.get_mpz_t(), 2) -
                                         mpz_sizeinbase(part.get_mpz_t(), 2));
    mpz_class scaled;
    mpz_mul_2exp(scaled.get_mpz_t(), part.get_mpz_t(), static_cast<mp_bitcnt_t>(shift));
    mpz_class quotient;
    mpz_class remainder;
    mpz_fdiv_qr(quotient.get_mpz_t(), remainder.get_mpz_t(), scaled.get_mpz_t(), whole.get_mpz_t());
    uint64_t bits = mpz_get_ui(quotient.get_mpz_t());
    if (remainder != 0) bits |= 1U;
    return std::ldexp(static_cast<double>(static_cast<int64_t>(bits)), static_cast<int>(-shift));
}
