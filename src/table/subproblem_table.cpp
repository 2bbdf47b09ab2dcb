#include "table/subproblem_table.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

#include "table/lane_masks.h"
#include "table/opt_fill.h"

void Subproblem_Table::Reset(const std::string& rnaString, const Pairing_Model& pairingModel) {
    bases = rnaString;
    model = pairingModel;
    n = static_cast<int32_t>(
        std::min<std::size_t>(rnaString.size(), std::numeric_limits<int32_t>::max()));
    recordCount = 0;
    rows.Reset(n);
    reachedTo = {};
    inserted = {};
}

int32_t Subproblem_Table::Inserted_Value(int32_t i, int32_t j) const {
    if (inserted.empty()) return -1;
    const auto found = inserted.find(Key(i, j));
    return found == inserted.end() ? -1 : found->second;
}

void Subproblem_Table::Optimal_Ts(int32_t i, int32_t j, std::vector<int32_t>& optimalTs) const {
    optimalTs.clear();
    if (!Contains(i, j)) return;
    const int32_t best = Max_Pairs_Matched(i, j);
    if (best == Max_Pairs_Matched(i, j - 1)) return;
    if (inserted.empty()) {
        // Every interval a filled record reaches lies inside the filled stretch, whose rows
        // hold 0 for intervals too short to pair, so the rows answer without lookups; row i
        // is read in stretches rather than cell by cell.
        constexpr int32_t stretch = 256;
        // Decode writes every value read: no need to clear a kilobyte a lookup.
        std::array<uint32_t, stretch> left;
        const int32_t end = j - model.Min_Hairpin();
        // The letters that pair bases[j], at most two (the one twice when there is one).
        std::array<char, 2> partner{};
        std::size_t partnerCount = 0;
        for (const char letter : {'A', 'C', 'G', 'U'}) {
            if (model.Can_Pair(letter, bases[j]) && partnerCount < partner.size()) {
                partner[partnerCount++] = letter;
            }
        }
        if (partnerCount == 0) return;
        if (partnerCount == 1) partner[1] = partner[0];
        for (int32_t from = i; from < end; from += stretch) {
            const int32_t count = std::min(stretch, end - from);
            rows.Decode(i, from - 1, count, left.data());
            const auto take = [&](int32_t k) {
                const int32_t t = from + k;
                if (static_cast<int32_t>(left[k] + rows.Value(t + 1, j - 1)) + 1 == best) {
                    optimalTs.push_back(t);
                }
            };
            // Sixteen bases at a time give the mask of those that pair, so that only they
            // cost a test; the bases read lie before end, inside the sequence.
            int32_t k = 0;
            for (; k + 16 <= count; k += 16) {
                auto pairing =
                    lane_masks::Matching_Bytes(bases.data() + from + k, partner[0], partner[1]);
                for (; pairing != 0; pairing &= pairing - 1) take(k + __builtin_ctz(pairing));
            }
            for (; k < count; ++k) {
                const char base = bases[from + k];
                if (base == partner[0] || base == partner[1]) take(k);
            }
        }
        return;
    }
    for (int32_t t = i; t < j - model.Min_Hairpin(); ++t) {
        if (model.Can_Pair(bases[t], bases[j]) &&
            Max_Pairs_Matched(i, t - 1) + Max_Pairs_Matched(t + 1, j - 1) + 1 == best) {
            optimalTs.push_back(t);
        }
    }
}

void Subproblem_Table::Row_Values(int32_t i, int32_t jFrom, int32_t count, int32_t* values) const {
    if (count <= 0) return;
    if (inserted.empty() && rows.Is_Allocated() && In_Run(i, jFrom + count - 1)) {
        // The rows hold 0 for intervals too short to pair, as Max_Pairs_Matched gives.
        rows.Decode(i, jFrom, count, values);
        return;
    }
    for (int32_t k = 0; k < count; ++k) values[k] = Max_Pairs_Matched(i, jFrom + k);
}

std::optional<Subproblem> Subproblem_Table::Find(int32_t i, int32_t j) const {
    if (!Contains(i, j)) return std::nullopt;
    Subproblem record{i, j, Max_Pairs_Matched(i, j), {}};
    Optimal_Ts(i, j, record.optimalTs);
    return record;
}

void Subproblem_Table::Insert(const Subproblem& record) {
    if (!model.Is_Valid_Interval(record.i, record.j, n) || Contains(record.i, record.j)) return;
    inserted.emplace(Key(record.i, record.j), std::max(record.maxPairsMatched, 0));
    ++recordCount;
}

bool Subproblem_Table::Reserve() {
    if (rows.Is_Allocated() || n <= model.Min_Pair_Span()) return true;
    if (!rows.Allocate()) return false;
    try {
        reachedTo.assign(static_cast<std::size_t>(n), -1);
    } catch (const std::bad_alloc&) {
        rows.Reset(n);
        return false;
    }
    return true;
}

std::size_t Subproblem_Table::Estimated_Bytes(std::size_t n, int32_t threads,
                                              const Pairing_Model& pairingModel) {
    // The rows keep at most 256 * b(b + 1) / 2 blocks for b blocks of columns; beside them
    // lie an offset and a run end per row, the sequence, what the fill allocates once and
    // each thread's buffers.
    const long double length = static_cast<long double>(n);
    const long double blocks = std::ceil(length / Opt_Rows::blockColumns);
    const long double blockBytes = sizeof(uint32_t) + Opt_Rows::wordsPerBlock * sizeof(uint64_t);
    const long double perThread = static_cast<long double>(Fill_Scratch_Bytes(
        std::min<std::size_t>(n, std::numeric_limits<int32_t>::max()), pairingModel));
    const long double bytes = Opt_Rows::blockColumns * blocks * (blocks + 1) / 2 * blockBytes +
                              length * (sizeof(std::size_t) + sizeof(int32_t) + 1) +
                              Fill_Shared_Bytes(n) + perThread * std::max(threads, 1);
    const auto most = static_cast<long double>(std::numeric_limits<std::size_t>::max());
    return bytes >= most ? std::numeric_limits<std::size_t>::max()
                         : static_cast<std::size_t>(bytes);
}

void Subproblem_Table::Fill_From(int32_t lo, int32_t hi,
                                 const std::function<void(double)>& progress, int32_t threads) {
    if (!Is_Empty() || !model.Is_Valid_Interval(lo, hi, n) || !Reserve()) return;
    Fill_Opt_Rows(rows, bases, model, lo, hi, progress, threads);

    // Keep only what the recurrence reaches from lo..hi. Row lo is reached up to hi. A row
    // a > lo is entered only as the inside (t + 1, j - 1) of a pair (t, j) with t = a - 1,
    // and every lo..j is reached, so row a is reached up to one less than the last partner j
    // of the base at a - 1 whose inside a..j-1 is long enough to hold a pair.
    const int32_t span = model.Min_Pair_Span();
    std::array<int32_t, Pairing_Model::letterCount> lastAt{};
    lastAt.fill(-1);
    for (int32_t j = lo; j <= hi; ++j) lastAt[Pairing_Model::Letter_Code(bases[j])] = j;
    // The last partner in lo..hi of each letter, or -1.
    std::array<int32_t, Pairing_Model::letterCount> lastPartnerOf{};
    for (int32_t left = 0; left < Pairing_Model::letterCount; ++left) {
        lastPartnerOf[left] = -1;
        for (int32_t letter = 0; letter < Pairing_Model::letterCount; ++letter) {
            if (model.Codes_Pair(left, letter))
                lastPartnerOf[left] = std::max(lastPartnerOf[left], lastAt[letter]);
        }
    }
    for (int32_t a = lo; a + span <= hi; ++a) {
        int32_t reached = hi;
        if (a > lo) {
            const int32_t lastPartner = lastPartnerOf[Pairing_Model::Letter_Code(bases[a - 1])];
            reached = lastPartner >= a + span + 1 ? lastPartner - 1 : a + span - 1;
        }
        if (reached >= a + span) reachedTo[static_cast<std::size_t>(a)] = reached;
        recordCount += static_cast<std::size_t>(std::max(0, reached - (a + span) + 1));
    }
}
