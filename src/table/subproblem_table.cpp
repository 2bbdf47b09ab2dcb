#include "table/subproblem_table.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace {

// Columns filled together: each row piece is read from memory once per batch instead of
// once per column. 16 values of 16 bits make one AVX2 register.
constexpr int32_t batchWidth = 16;

// Rows that share each chunk of a batch's columns, and the length of a chunk: 256 values of
// t make 8 KiB of cols, which stays in the first-level cache while the group takes it.
constexpr int32_t groupRows = 8;
constexpr int32_t chunkLength = 256;

std::size_t Row_Start(int32_t i, int32_t n) {
    const auto row = static_cast<std::size_t>(i);
    return row * (static_cast<std::size_t>(n) + 1) - row * (row - 1) / 2;
}

// One value per column of a batch, in one vector: a single AVX2 register of 16-bit values.
typedef uint16_t Narrow_Lanes __attribute__((vector_size(batchWidth * sizeof(uint16_t))));
typedef uint32_t Wide_Lanes __attribute__((vector_size(batchWidth * sizeof(uint32_t))));

// best[m] = max(best[m], max over t in tBegin..tEnd of rowT[t] + cols[t][m]) for every column
// m of the batch at once, for Rows rows side by side that share each load of cols. Written
// with the compiler's portable vectors, so that each target below runs the same arithmetic
// with the instructions it has.
template <typename V, typename Lanes, int Rows>
inline __attribute__((always_inline)) void Max_Plus_Body(const V* const* rowT, const V* cols,
                                                         int32_t tBegin, int32_t tEnd,
                                                         V* const* best) {
    Lanes most[Rows];
    for (int r = 0; r < Rows; ++r) std::memcpy(&most[r], best[r], sizeof(Lanes));
    for (int32_t t = tBegin; t <= tEnd; ++t) {
        Lanes column;
        std::memcpy(&column, cols + static_cast<std::size_t>(t) * batchWidth, sizeof column);
        for (int r = 0; r < Rows; ++r) {
            const Lanes candidate = rowT[r][t] + column;
            most[r] = most[r] > candidate ? most[r] : candidate;
        }
    }
    for (int r = 0; r < Rows; ++r) std::memcpy(best[r], &most[r], sizeof(Lanes));
}

template <typename V>
struct Lanes_Of;
template <>
struct Lanes_Of<uint16_t> {
    using Type = Narrow_Lanes;
};
template <>
struct Lanes_Of<uint32_t> {
    using Type = Wide_Lanes;
};

// Multiversioned functions cannot be templates, so a macro stamps out each one; V names a
// type and cannot take parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define RNA_FOLD_MAX_PLUS(V, Rows)                                                           \
    __attribute__((target_clones("avx2", "default"))) void Max_Plus_##Rows(                  \
        const V* const* rowT, const V* cols, int32_t tBegin, int32_t tEnd, V* const* best) { \
        Max_Plus_Body<V, Lanes_Of<V>::Type, Rows>(rowT, cols, tBegin, tEnd, best);           \
    }
// NOLINTEND(bugprone-macro-parentheses)

RNA_FOLD_MAX_PLUS(uint16_t, 1)
RNA_FOLD_MAX_PLUS(uint16_t, 2)
RNA_FOLD_MAX_PLUS(uint32_t, 1)
RNA_FOLD_MAX_PLUS(uint32_t, 2)
#undef RNA_FOLD_MAX_PLUS

// The bottom-up fill over lo..hi, column batch by column batch.
//
// With rowT(i)[t] = OPT(i, t - 1) and, for one column j,
//     col_j[t] = OPT(t + 1, j - 1) + 1 when t can pair with j, else 0,
// the recurrence reads
//     OPT(i, j) = max(OPT(i, j - 1), max over t in i..j-5 of rowT(i)[t] + col_j[t]).
// A 0 in col_j is harmless: rowT(i)[t] <= OPT(i, j - 1) already. Column j needs only
// columns before it, and col_j[t] needs row t + 1 only, so a batch of columns is filled row
// by row from the bottom up: when row i is reached, every col_j[t] with t >= i is known.
template <typename V>
void Fill_Cells(V* cells, const std::string& bases, const Pairing_Model& model, int32_t n,
                int32_t lo, int32_t hi, const std::function<void(double)>& progress) {
    const int32_t span = model.Min_Pair_Span();
    const auto rowT = [&](int32_t i) { return cells + (Row_Start(i, n) - i); };
    const auto colAt = [](int32_t t, int32_t m) {
        return static_cast<std::size_t>(t) * batchWidth + m;
    };
    std::vector<V> cols(static_cast<std::size_t>(n) * batchWidth, 0);
    const double length = hi - lo + 1;

    for (int32_t j0 = lo + span; j0 <= hi; j0 += batchWidth) {
        const int32_t width = std::min(batchWidth, hi + 1 - j0);
        for (int32_t t = lo; t <= j0 - span; ++t) {
            cols[colAt(t, 0)] =
                model.Can_Pair(bases[t], bases[j0]) ? static_cast<V>(rowT(t + 1)[j0] + 1) : V{0};
        }
        // Rows go in groups from the top down. What a group's rows share, t from the
        // group's top row on, was settled by the groups above, so they take it together,
        // chunk by chunk, while each chunk of cols stays in the nearest cache. Below the
        // top row, cols is only settled row by row, so each row finishes alone.
        for (int32_t top = j0 + width - span; top >= lo; top -= groupRows) {
            const int32_t bottom = std::max(lo, top - groupRows + 1);
            V best[groupRows][batchWidth] = {};
            const auto bestOf = [&](int32_t i) { return best[top - i]; };
            for (int32_t t0 = top; t0 <= j0 - span; t0 += chunkLength) {
                const int32_t t1 = std::min(j0 - span, t0 + chunkLength - 1);
                int32_t i = top;
                for (; i - 1 >= bottom; i -= 2) {
                    const V* rows[] = {rowT(i), rowT(i - 1)};
                    V* const bests[] = {bestOf(i), bestOf(i - 1)};
                    Max_Plus_2(rows, cols.data(), t0, t1, bests);
                }
                if (i == bottom) {
                    const V* rows[] = {rowT(i)};
                    V* const bests[] = {bestOf(i)};
                    Max_Plus_1(rows, cols.data(), t0, t1, bests);
                }
            }
            for (int32_t i = top; i >= bottom; --i) {
                V* row = rowT(i);
                V* rowBest = bestOf(i);
                const int32_t ownEnd = std::min(top - 1, j0 - span);
                if (ownEnd >= i) {
                    const V* rows[] = {row};
                    V* const bests[] = {rowBest};
                    Max_Plus_1(rows, cols.data(), i, ownEnd, bests);
                }
                for (int32_t m = 0; m < width; ++m) {
                    const int32_t j = j0 + m;
                    if (j - i < span) continue;
                    V value = std::max(rowBest[m], row[j]);
                    for (int32_t t = std::max(i, j0 - span + 1); t <= j - span; ++t) {
                        value = std::max(value, static_cast<V>(row[t] + cols[colAt(t, m)]));
                    }
                    row[j + 1] = value;
                }
                if (i - 1 < lo) continue;
                for (int32_t m = 1; m < width; ++m) {
                    const int32_t j = j0 + m;
                    if (i - 1 > j - span) continue;
                    cols[colAt(i - 1, m)] =
                        model.Can_Pair(bases[i - 1], bases[j]) ? static_cast<V>(row[j] + 1) : V{0};
                }
            }
        }
        if (progress) {
            const double done = (j0 + width - lo) / length;
            progress(done * done * done);
        }
    }
}

}  // namespace

Subproblem_Table::Subproblem_Table(int32_t narrowLengthLimit)
    : narrowLengthLimit(std::min(narrowLengthLimit, narrowLimit)) {}

void Subproblem_Table::Reset(const std::string& rnaString, const Pairing_Model& pairingModel) {
    bases = rnaString;
    model = pairingModel;
    n = static_cast<int32_t>(
        std::min<std::size_t>(rnaString.size(), std::numeric_limits<int32_t>::max()));
    recordCount = 0;
    narrowCells = {};
    wideCells = {};
}

std::size_t Subproblem_Table::Cell(int32_t i, int32_t j) const {
    return Row_Start(i, n) + static_cast<std::size_t>(j - i + 1);
}

uint32_t Subproblem_Table::Raw(std::size_t cell) const {
    return wideCells.empty() ? narrowCells[cell] : wideCells[cell];
}

void Subproblem_Table::Store(std::size_t cell, uint32_t value) {
    if (wideCells.empty()) {
        narrowCells[cell] = static_cast<uint16_t>(value);
    } else {
        wideCells[cell] = value;
    }
}

uint32_t Subproblem_Table::No_Record() const {
    return n <= narrowLengthLimit ? std::numeric_limits<uint16_t>::max()
                                  : std::numeric_limits<uint32_t>::max();
}

bool Subproblem_Table::Contains(int32_t i, int32_t j) const {
    return model.Is_Valid_Interval(i, j, n) && Is_Allocated() && Raw(Cell(i, j)) != No_Record();
}

int32_t Subproblem_Table::Max_Pairs_Matched(int32_t i, int32_t j) const {
    if (!model.Is_Valid_Interval(i, j, n)) return 0;
    if (!Contains(i, j)) return -1;
    return static_cast<int32_t>(Raw(Cell(i, j)));
}

void Subproblem_Table::Optimal_Ts(int32_t i, int32_t j, std::vector<int32_t>& optimalTs) const {
    optimalTs.clear();
    if (!Contains(i, j)) return;
    const int32_t best = Max_Pairs_Matched(i, j);
    if (best == Max_Pairs_Matched(i, j - 1)) return;
    for (int32_t t = i; t < j - model.Min_Hairpin(); ++t) {
        if (model.Can_Pair(bases[t], bases[j]) &&
            Max_Pairs_Matched(i, t - 1) + Max_Pairs_Matched(t + 1, j - 1) + 1 == best) {
            optimalTs.push_back(t);
        }
    }
}

std::optional<Subproblem> Subproblem_Table::Find(int32_t i, int32_t j) const {
    if (!Contains(i, j)) return std::nullopt;
    Subproblem record{i, j, Max_Pairs_Matched(i, j), {}};
    Optimal_Ts(i, j, record.optimalTs);
    return record;
}

void Subproblem_Table::Insert(const Subproblem& record) {
    if (!model.Is_Valid_Interval(record.i, record.j, n) || !Reserve()) return;
    const std::size_t cell = Cell(record.i, record.j);
    if (Raw(cell) == No_Record()) ++recordCount;
    const auto value = static_cast<uint32_t>(std::max(record.maxPairsMatched, 0));
    Store(cell, std::min(value, No_Record() - 1));
}

bool Subproblem_Table::Reserve() {
    const int32_t shortCellsPerRow = model.Min_Pair_Span() + 1;
    if (Is_Allocated() || n < shortCellsPerRow) return true;
    const std::size_t cellCount = Row_Start(n, n);
    try {
        if (n <= narrowLengthLimit) {
            narrowCells.assign(cellCount, std::numeric_limits<uint16_t>::max());
        } else {
            wideCells.assign(cellCount, std::numeric_limits<uint32_t>::max());
        }
    } catch (const std::bad_alloc&) {
        narrowCells = {};
        wideCells = {};
        return false;
    } catch (const std::length_error&) {
        narrowCells = {};
        wideCells = {};
        return false;
    }
    for (int32_t i = 0; i < n; ++i) {
        const int32_t rowLength = n - i + 1;
        for (int32_t k = 0; k < std::min(shortCellsPerRow, rowLength); ++k) {
            Store(Row_Start(i, n) + static_cast<std::size_t>(k), 0);
        }
    }
    return true;
}

std::size_t Subproblem_Table::Estimated_Bytes(std::size_t n) {
    const long double length = static_cast<long double>(n);
    const long double valueBytes = n <= static_cast<std::size_t>(narrowLimit) ? 2 : 4;
    const long double bytes =
        ((length * length + 3 * length) / 2 + length * batchWidth) * valueBytes + length;
    const auto most = static_cast<long double>(std::numeric_limits<std::size_t>::max());
    return bytes >= most ? std::numeric_limits<std::size_t>::max()
                         : static_cast<std::size_t>(bytes);
}

void Subproblem_Table::Fill_From(int32_t lo, int32_t hi,
                                 const std::function<void(double)>& progress,
                                 int32_t /*threads*/) {
    if (!Is_Empty() || !model.Is_Valid_Interval(lo, hi, n) || !Reserve()) return;
    if (wideCells.empty()) {
        Fill_Cells(narrowCells.data(), bases, model, n, lo, hi, progress);
    } else {
        Fill_Cells(wideCells.data(), bases, model, n, lo, hi, progress);
    }

    // Keep only what the recurrence reaches from lo..hi. Row lo is reached up to hi. A row
    // a > lo is entered only as the inside (t + 1, j - 1) of a pair (t, j) with t = a - 1,
    // and every lo..j is reached, so row a is reached up to one less than the last partner j
    // of the base at a - 1 whose inside a..j-1 is long enough to hold a pair.
    const int32_t span = model.Min_Pair_Span();
    std::array<int32_t, Pairing_Model::letterCount> lastAt{};
    lastAt.fill(-1);
    for (int32_t j = lo; j <= hi; ++j) lastAt[Pairing_Model::Letter_Code(bases[j])] = j;
    for (int32_t a = lo; a + span <= hi; ++a) {
        int32_t reachedTo = hi;
        if (a > lo) {
            const int32_t left = Pairing_Model::Letter_Code(bases[a - 1]);
            int32_t lastPartner = -1;
            for (int32_t letter = 0; letter < Pairing_Model::letterCount; ++letter) {
                if (model.Codes_Pair(left, letter)) lastPartner = std::max(lastPartner, lastAt[letter]);
            }
            reachedTo = lastPartner >= a + span + 1 ? lastPartner - 1 : a + span - 1;
        }
        for (int32_t b = reachedTo + 1; b <= hi; ++b) Store(Cell(a, b), No_Record());
        recordCount += static_cast<std::size_t>(std::max(0, reachedTo - (a + span) + 1));
    }
}
