#include "traceback/representative.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace {

constexpr int32_t leaf = OPT_Struct_Counts::leaf;

// The best structure of every node of a counted sequence. All the optimal structures hold the
// same number of pairs and every frequency is a fraction of the same total, so sums of
// frequencies compare as sums of the numbers of structures holding each pair:
//     score(leaf) = 0,
//     score(N)    = max over the choices c of N of
//                   score(left) + score(inside) + [c pairs t with j] structures(t, j).
// Within one choice every left part spans the same interval, so the first dot-bracket among
// a choice's best structures is the first of the left part's followed by the first of the
// inside's: each node keeps one best choice, and where choices tie on the score their
// dot-brackets decide.
class Best_Structures {
  public:
    Best_Structures(const OPT_Struct_Counts& counts, const OPT_Pair_Frequencies& frequencies,
                    std::size_t budgetBytes)
        : counts(counts), scores(counts.Node_Count()), bestChoice(counts.Node_Count(), 0) {
        std::size_t usedBytes = counts.Node_Count() * (sizeof(Exact_Count) + 2 * sizeof(int32_t));
        Exact_Count candidate;
        for (const int32_t node : Nodes_By_Right_End(counts)) {
            const OPT_Struct_Counts::Node& interval = counts.Node_At(node);
            Exact_Count& score = scores[static_cast<std::size_t>(node)];
            for (int32_t c = interval.firstChoice; c < interval.endChoice; ++c) {
                const OPT_Struct_Counts::Choice& choice = counts.Choice_At(c);
                candidate = Score_Of(choice.left);
                candidate += Score_Of(choice.inside);
                if (choice.t >= 0)
                    candidate += frequencies.Structures_Holding(choice.t, interval.j);
                const int order =
                    c == interval.firstChoice ? 1 : exact_count::Compare(candidate, score);
                if (order > 0 || (order == 0 &&
                                  Is_Before(node, c, bestChoice[static_cast<std::size_t>(node)]))) {
                    score.swap(candidate);
                    bestChoice[static_cast<std::size_t>(node)] = c;
                }
            }
            usedBytes += exact_count::Digit_Bytes(score);
            if (usedBytes > budgetBytes) throw std::bad_alloc();
        }
    }

    // Replaces thisStruct with the best structure of the whole sequence, pairs by i.
    void Best(RNA_2nd_Struct& thisStruct) const {
        thisStruct.clear();
        std::vector<int32_t> toAdd{counts.Root()};
        while (!toAdd.empty()) {
            int32_t node = toAdd.back();
            toAdd.pop_back();
            while (node != leaf) {
                const OPT_Struct_Counts::Choice& choice =
                    counts.Choice_At(bestChoice[static_cast<std::size_t>(node)]);
                if (choice.t >= 0) {
                    thisStruct.push_back(Base_Pair{choice.t, counts.Node_At(node).j, 0});
                    toAdd.push_back(choice.inside);
                }
                node = choice.left;
            }
        }
        std::sort(thisStruct.begin(), thisStruct.end(), Less_By_I());
    }

  private:
    // A piece of a dot-bracket being compared: one letter at i, or the best structure of a
    // node over i..j (all dots for a leaf; nothing when j < i).
    struct Piece {
        int32_t i = 0;
        int32_t j = 0;
        int32_t node = leaf;
        char letter = 0;
    };

    const Exact_Count& Score_Of(int32_t node) const {
        return node == leaf ? zero : scores[static_cast<std::size_t>(node)];
    }

    // Adds the pieces of i..j split by choice to front, the first on top.
    void Push_Parts(std::vector<Piece>& front, int32_t i, int32_t j, int32_t c) const {
        const OPT_Struct_Counts::Choice& choice = counts.Choice_At(c);
        if (choice.t < 0) {
            front.push_back(Piece{j, j, leaf, '.'});
            front.push_back(Piece{i, j - 1, choice.left, 0});
        } else {
            front.push_back(Piece{j, j, leaf, ')'});
            front.push_back(Piece{choice.t + 1, j - 1, choice.inside, 0});
            front.push_back(Piece{choice.t, choice.t, leaf, '('});
            front.push_back(Piece{i, choice.t - 1, choice.left, 0});
        }
    }

    // Gives true when the dot-bracket of node split by choice a comes before the one split by
    // choice b; the parts of both must have their best choices.
    bool Is_Before(int32_t node, int32_t a, int32_t b) {
        // Both are read from the left as pieces, both fronts at the same position. Two
        // pieces over the same interval hold the same best structure and are passed over
        // whole, so only where the two differ in shape is the wider piece opened up.
        const OPT_Struct_Counts::Node& interval = counts.Node_At(node);
        std::vector<Piece>& first = fronts[0];
        std::vector<Piece>& second = fronts[1];
        first.clear();
        second.clear();
        Push_Parts(first, interval.i, interval.j, a);
        Push_Parts(second, interval.i, interval.j, b);
        const auto open = [&](std::vector<Piece>& front) {
            const Piece wider = front.back();
            front.pop_back();
            if (wider.node == leaf) {
                front.push_back(Piece{wider.i + 1, wider.j, leaf, 0});
                front.push_back(Piece{wider.i, wider.i, leaf, '.'});
            } else {
                Push_Parts(front, wider.i, wider.j,
                           bestChoice[static_cast<std::size_t>(wider.node)]);
            }
        };
        const auto isEmpty = [](const Piece& piece) {
            return piece.letter == 0 && piece.j < piece.i;
        };
        while (true) {
            while (!first.empty() && isEmpty(first.back())) first.pop_back();
            while (!second.empty() && isEmpty(second.back())) second.pop_back();
            if (first.empty() || second.empty()) return false;
            Piece& p = first.back();
            Piece& q = second.back();
            if (p.letter != 0 && q.letter != 0) {
                if (p.letter != q.letter) return p.letter < q.letter;
            } else if (p.letter == 0 && q.letter == 0 && p.j == q.j) {
                // The same interval: the same best structure.
            } else if (p.letter == 0 && q.letter == 0 && p.node == leaf && q.node == leaf) {
                // Two runs of dots: the shorter one is passed over in both at once.
                Piece& longer = p.j > q.j ? p : q;
                longer.i = std::min(p.j, q.j) + 1;
                (p.j > q.j ? second : first).pop_back();
                continue;
            } else {
                open(p.letter != 0 || (q.letter == 0 && q.j > p.j) ? second : first);
                continue;
            }
            first.pop_back();
            second.pop_back();
        }
    }

    const OPT_Struct_Counts& counts;
    std::vector<Exact_Count> scores;
    std::vector<int32_t> bestChoice;
    std::vector<Piece> fronts[2];
    const Exact_Count zero = 0;
};

}  // namespace

bool Most_Representative_Struct(const OPT_Struct_Counts& counts,
                                const OPT_Pair_Frequencies& frequencies, RNA_2nd_Struct& thisStruct,
                                std::size_t budgetBytes) {
    thisStruct.clear();
    if (counts.Root() == leaf) return true;
    try {
        const Best_Structures best(counts, frequencies, budgetBytes);
        best.Best(thisStruct);
    } catch (const std::bad_alloc&) {
        thisStruct.clear();
        return false;
    }
    return true;
}

std::size_t Most_Representative_Estimated_Bytes(std::size_t n) {
    const auto length = static_cast<long double>(n);
    const long double perNode =
        sizeof(Exact_Count) + 3 * sizeof(int32_t) + (length / 16 / 64 + 2) * exact_count::limbBytes;
    const long double bytes = 16 * length * perNode;
    const auto most = static_cast<long double>(std::numeric_limits<std::size_t>::max());
    return bytes >= most ? std::numeric_limits<std::size_t>::max()
                         : static_cast<std::size_t>(bytes);
}
