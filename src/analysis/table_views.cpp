#include "analysis/table_views.h"

#include <algorithm>

#include "model/pair_rule.h"
#include "traceback/exact_count.h"

namespace {

// Gives the options that fill a table only: nothing counted, drawn or listed.
Fold_Options Table_Only(const Fold_Options& options) {
    Fold_Options tableOnly;
    tableOnly.guPairs = options.guPairs;
    tableOnly.minLoop = options.minLoop;
    tableOnly.maxSpan = options.maxSpan;
    return tableOnly;
}

}  // namespace

bool Explain_Cell(const std::string& sequence, const Fold_Options& options,
                  const Field_Names& names, int32_t i, int32_t j, int32_t threads,
                  std::size_t availableBytes, Cell_Explanation& cell, std::string& message) {
    cell = Cell_Explanation{i, j, 0, {}, {}};
    const std::string bases = sequence.substr(
        static_cast<std::size_t>(i), static_cast<std::size_t>(j) - static_cast<std::size_t>(i) + 1);
    Fold_Options asked = Table_Only(options);
    asked.count = options.count;
    Kept_Fold fold(names);
    if (!fold.Fill(bases, asked, threads, availableBytes, {}, message)) return false;
    if (options.count && !fold.Count(availableBytes, message)) return false;

    // Positions within the fold of i..j count from i; its right end is m - 1.
    const auto m = static_cast<int32_t>(bases.size());
    const Pair_Rule rule(bases, asked.Model());
    const auto opt = [&](int32_t a, int32_t b) { return b < a ? 0 : fold.Opt(a, b); };
    cell.value = opt(0, m - 1);
    if (rule.May_Stay_Unpaired(m - 1)) {
        const int32_t left = opt(0, m - 2);
        cell.candidates.push_back(Cell_Candidate{-1, left, 0, left, left == cell.value, {}});
    }
    for (int32_t t = rule.First_Partner(m - 1); t < m - 1; ++t) {
        if (!rule.May_Pair(t, m - 1)) continue;
        const int32_t left = opt(0, t - 1);
        const int32_t inside = opt(t + 1, m - 2);
        const int32_t value = left + 1 + inside;
        cell.candidates.push_back(
            Cell_Candidate{i + t, left, inside, value, value == cell.value, {}});
    }
    if (!options.count) return true;

    const OPT_Struct_Counts& counts = fold.Counts();
    cell.count = exact_count::Decimal(counts.Total());
    for (Cell_Candidate& candidate : cell.candidates) candidate.count.assign(1, '0');
    if (counts.Root() == OPT_Struct_Counts::leaf) {
        // The empty structure is the only optimal one, and it leaves j unpaired.
        for (Cell_Candidate& candidate : cell.candidates) {
            if (candidate.t < 0) candidate.count.assign(1, '1');
        }
        return true;
    }
    const OPT_Struct_Counts::Node& root = counts.Node_At(counts.Root());
    for (Cell_Candidate& candidate : cell.candidates) {
        if (!candidate.best) continue;
        for (int32_t c = root.firstChoice; c < root.endChoice; ++c) {
            const OPT_Struct_Counts::Choice& choice = counts.Choice_At(c);
            if ((choice.t < 0 ? -1 : i + choice.t) != candidate.t) continue;
            const Exact_Count ways = counts.Count_Of(choice.left) * counts.Count_Of(choice.inside);
            candidate.count = exact_count::Decimal(ways);
        }
    }
    return true;
}

Table_Overview Overview_Of(const Kept_Fold& fold, int32_t pixels) {
    const auto n = static_cast<int32_t>(fold.Sequence().size());
    Table_Overview overview;
    overview.pixels = std::max(0, std::min(pixels, n));
    const int32_t side = overview.pixels;
    for (int32_t a = 0; a <= side; ++a) {
        overview.starts.push_back(
            static_cast<int32_t>(static_cast<int64_t>(a) * n / std::max(side, 1)));
    }
    overview.values.assign(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), -1);
    // The full table holds row i from j = i up to a last reached column, and OPT grows with j,
    // so the largest value a row holds within columns j0..j1 is the one at the last column
    // of that stretch it holds.
    for (int32_t i = 0; i < n; ++i) {
        int32_t low = i;
        int32_t high = n - 1;
        while (low < high) {
            const int32_t middle = low + (high - low + 1) / 2;
            if (fold.Opt(i, middle) >= 0)
                low = middle;
            else
                high = middle - 1;
        }
        const int32_t held = low;
        const auto a = static_cast<int32_t>(
            std::upper_bound(overview.starts.begin(), overview.starts.end(), i) -
            overview.starts.begin() - 1);
        for (int32_t b = a; b < side; ++b) {
            const int32_t from = std::max(i, overview.starts[static_cast<std::size_t>(b)]);
            const int32_t to = std::min(held, overview.starts[static_cast<std::size_t>(b) + 1] - 1);
            if (from > to) continue;
            int32_t& pixel = overview.values[static_cast<std::size_t>(a) * side + b];
            pixel = std::max(pixel, fold.Opt(i, to));
        }
    }
    return overview;
}

bool Every_Opt(const std::string& sequence, const Fold_Options& options, const Field_Names& names,
               int32_t threads, std::size_t availableBytes, std::vector<std::vector<int32_t>>& rows,
               std::string& message) {
    rows.clear();
    const auto n = static_cast<int32_t>(sequence.size());
    const Fold_Options tableOnly = Table_Only(options);
    for (int32_t i = 0; i < n; ++i) {
        // Row 0 of a fold is reached from its whole sequence at every column.
        Kept_Fold suffix(names);
        if (!suffix.Fill(sequence.substr(static_cast<std::size_t>(i)), tableOnly, threads,
                         availableBytes, {}, message)) {
            rows.clear();
            return false;
        }
        std::vector<int32_t> row;
        for (int32_t j = i; j < n; ++j) row.push_back(suffix.Opt(0, j - i));
        rows.push_back(std::move(row));
    }
    return true;
}
