#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/pair_rule.h"
#include "table/constrained_table.h"
#include "table/full_table.h"
#include "table/opt_table.h"

// The table of a sequence whose constraints force pairs '(' ')' and keep positions unpaired
// 'x', without a largest span that keeps a pair out: the forced pairs split it into parts,
// each filled by the bit table on all cores and read back in the whole sequence's
// coordinates.
//
// A forced pair a..b is in every structure and no pair crosses it, so for an interval that
// holds both ends of every forced pair it meets, OPT is the sum of what lies outside the
// pairs it holds and, for each such pair, 1 + OPT(a + 1, b - 1); an interval that holds one
// end of a forced pair alone has no structure (impossible). The part of a forced pair holds
// its inside, the root part the whole sequence, each with its own forced pairs a..b that no
// other encloses replaced by stretch positions that pair with nothing: max(min loop, 1) of
// them, so that a pair enclosing a..b still spans enough, and a's own position at the first
// of them, b's at the last. Positions marked 'x' become letters that pair with nothing.
//
// A part's table holds what the recurrence reaches from the whole part, which covers what the
// optimal structures' decomposition reaches from the whole sequence in it; an interval beyond
// that (which only a view of every interval asks for) is read from a constrained table of the
// whole sequence, filled the first time one is asked.
class Forced_Pair_Table final : public Opt_Table {
  public:
    // Sets the table up for the bases of rule, which Folds; allocates nothing beyond the
    // parts' letters.
    explicit Forced_Pair_Table(Pair_Rule rule);

    // Gives true when the table folds rule exactly: its marks are '.', 'x', '(' and ')' alone,
    // with some forced pair, each of which the letters and the least hairpin allow, and the
    // largest span keeps no pair out.
    static bool Folds(const Pair_Rule& rule);

    bool Reserve() override;

    void Fill(const Fill_Progress_Call& progress, int32_t threads) override;

    const Pair_Rule& Rule() const override { return rule; }

    int32_t Opt(int32_t i, int32_t j) const override;

    void Optimal_Ts(int32_t i, int32_t j, std::vector<int32_t>& optimalTs) const override;

    // Read from the parts alone: an interval beyond their tables, which the recurrence does
    // not reach, gives a negative value, so that candidates the rule forbids cost no fill.
    void Left_Opts(int32_t i, const int32_t* ts, std::size_t count, int32_t* values) const override;

    void Inside_Opts(int32_t j, const int32_t* ts, std::size_t count,
                     int32_t* values) const override;

    // Gives true once some interval beyond the parts' tables has been asked for and the
    // constrained table filled for it.
    bool Plain_Table_Filled() const { return plainFilled.load(); }

  private:
    // Gives OPT(i, j) from the parts, or a negative value for an interval beyond their tables.
    int32_t Held_Opt(int32_t i, int32_t j) const;

    // Gives the constrained table of the whole sequence, filled on the first call; null when
    // its storage cannot be had. Safe from several threads at once.
    const Constrained_Table* Plain_Table() const;

    // What a position is in the part that holds it.
    enum class Role : uint8_t { Plain, Opens, Closes };

    // One part: its table, where its positions lie in the whole sequence and what the forced
    // pairs it holds add.
    struct Part {
        std::unique_ptr<Full_Table> table;
        // Its letters.
        std::string letters;
        int32_t length = 0;
        // The whole sequence's position of each of the part's positions, -1 on a stretch.
        std::vector<int32_t> origin;
        // At k + 1, what the forced pairs whose stretches start before k add: for each,
        // 1 + OPT of its inside.
        std::vector<int32_t> addedBefore;
    };

    Pair_Rule rule;
    std::vector<Part> parts;
    // For each position: its part, its place in that part and its role there.
    std::vector<int32_t> partOf;
    std::vector<int32_t> placeOf;
    std::vector<Role> roleOf;
    // For each part but the root: the part holding its stretch and where the stretch starts.
    std::vector<int32_t> parentOf;
    std::vector<int32_t> stretchAt;
    bool filled = false;
    mutable std::once_flag plainOnce;
    mutable std::unique_ptr<Constrained_Table> plain;
    mutable std::atomic<bool> plainFilled{false};
};
