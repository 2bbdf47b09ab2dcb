#include "analysis/table_views.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "model/hard_constraints.h"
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

bool Explain_Cell(const Kept_Fold& fold, int32_t i, int32_t j, int32_t threads,
                  std::size_t availableBytes, Cell_Explanation& cell, std::string& message) {
    cell = Cell_Explanation{i, j, 0, {}, {}};
    const Fold_Options& options = fold.Options();
    const Pair_Rule& rule = fold.Rule();
    const std::string bases = fold.Sequence().substr(
        static_cast<std::size_t>(i), static_cast<std::size_t>(j) - static_cast<std::size_t>(i) + 1);
    const auto m = static_cast<int32_t>(bases.size());

    // The marks of i..j, with a bracket whose partner lies outside made 'x': that base can
    // neither pair within i..j nor stay unpaired, so no structure of an interval that holds it
    // meets the constraints; bound[p] counts those bases among the first p of i..j.
    std::vector<int32_t> bound(static_cast<std::size_t>(m) + 1, 0);
    Hard_Constraints marks;
    if (rule.Is_Constrained()) {
        std::string line(static_cast<std::size_t>(m), '.');
        for (int32_t p = 0; p < m; ++p) {
            const Hard_Constraints& all = rule.Constraints();
            const int32_t partner = all.Partner(i + p);
            const bool outside = partner >= 0 && (partner < i || partner > j);
            line[static_cast<std::size_t>(p)] = outside ? 'x' : all.Mark(i + p);
            bound[static_cast<std::size_t>(p) + 1] =
                bound[static_cast<std::size_t>(p)] + (outside ? 1 : 0);
        }
        std::string error;
        std::optional<Hard_Constraints> parsed = Hard_Constraints::Parse(line, bases.size(), error);
        // The brackets left pair within i..j, so the line always parses.
        if (parsed) marks = std::move(*parsed);
    }
    Fold_Options asked = Table_Only(options);
    asked.count = options.count;
    Kept_Fold own(fold.Names());
    if (!own.Fill(bases, asked, threads, availableBytes, {}, message, marks)) return false;

    // Positions within the fold of i..j count from i; its right end is m - 1.
    const auto opt = [&](int32_t a, int32_t b) {
        if (b < a) return 0;
        if (bound[static_cast<std::size_t>(b) + 1] != bound[static_cast<std::size_t>(a)]) return -1;
        const int32_t value = own.Opt(a, b);
        return value < 0 ? -1 : value;
    };
    const auto sum = [](int32_t left, int32_t inside) {
        return left < 0 || inside < 0 ? -1 : left + 1 + inside;
    };
    cell.value = opt(0, m - 1);
    if (rule.May_Stay_Unpaired(j)) {
        const int32_t left = opt(0, m - 2);
        cell.candidates.push_back(
            Cell_Candidate{-1, left, 0, left, left >= 0 && left == cell.value, {}});
    }
    for (int32_t t = std::max(i, rule.First_Partner(j)); t < j; ++t) {
        if (!rule.May_Pair(t, j)) continue;
        const int32_t left = opt(0, t - i - 1);
        const int32_t inside = opt(t - i + 1, m - 2);
        const int32_t value = sum(left, inside);
        cell.candidates.push_back(
            Cell_Candidate{t, left, inside, value, value >= 0 && value == cell.value, {}});
    }
    if (!options.count) return true;

    for (Cell_Candidate& candidate : cell.candidates) candidate.count.assign(1, '0');
    if (cell.value < 0) {
        cell.count.assign(1, '0');
        return true;
    }
    if (!own.Count(availableBytes, message)) return false;
    const OPT_Struct_Counts& counts = own.Counts();
    cell.count = exact_count::Decimal(counts.Total());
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
    const auto pixelOf = [&](int32_t p) {
        return static_cast<int32_t>(
            std::upper_bound(overview.starts.begin(), overview.starts.end(), p) -
            overview.starts.begin() - 1);
    };
    if (fold.Rule().Asks_For_Pairs()) {
        // Under marks that ask for pairs a row may hold no value at some columns and values
        // again beyond.
        for (int32_t i = 0; i < n; ++i) {
            const int32_t a = pixelOf(i);
            for (int32_t j = i; j < n; ++j) {
                int32_t& pixel = overview.values[static_cast<std::size_t>(a) * side + pixelOf(j)];
                pixel = std::max(pixel, std::max(fold.Opt(i, j), -1));
            }
        }
        return overview;
    }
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
        const int32_t a = pixelOf(i);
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

bool Every_Opt(const Kept_Fold& fold, int32_t threads, std::size_t availableBytes,
               std::vector<std::vector<int32_t>>& rows, std::string& message) {
    rows.clear();
    const std::string& sequence = fold.Sequence();
    const auto n = static_cast<int32_t>(sequence.size());
    if (fold.Rule().Asks_For_Pairs()) {
        // The constrained table computes every interval, reached or not.
        for (int32_t i = 0; i < n; ++i) {
            std::vector<int32_t> row;
            for (int32_t j = i; j < n; ++j) row.push_back(std::max(fold.Opt(i, j), -1));
            rows.push_back(std::move(row));
        }
        return true;
    }
    const Fold_Options tableOnly = Table_Only(fold.Options());
    const Hard_Constraints& marks = fold.Rule().Constraints();
    for (int32_t i = 0; i < n; ++i) {
        // Row 0 of a fold is reached from its whole sequence at every column. Marks that only
        // keep bases unpaired hold for the suffix as they are.
        Hard_Constraints suffixMarks;
        if (!marks.Is_Empty()) {
            std::string line;
            for (int32_t p = i; p < n; ++p) line += marks.Mark(p);
            std::string error;
            if (std::optional<Hard_Constraints> parsed =
                    Hard_Constraints::Parse(line, line.size(), error)) {
                suffixMarks = std::move(*parsed);
            }
        }
        Kept_Fold suffix(fold.Names());
        if (!suffix.Fill(sequence.substr(static_cast<std::size_t>(i)), tableOnly, threads,
                         availableBytes, {}, message, std::move(suffixMarks))) {
            rows.clear();
            return false;
        }
        std::vector<int32_t> row;
        for (int32_t j = i; j < n; ++j) row.push_back(suffix.Opt(0, j - i));
        rows.push_back(std::move(row));
    }
    return true;
}
