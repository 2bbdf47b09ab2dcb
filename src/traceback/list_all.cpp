/*
 * Lists structures lazily as a k-way merge over the nodes of the counting DAG. Next asks Make for
 * the root's structure of the next rank, and Make in turn has the parts' structures made on
 * demand; Add_Pairs then follows the stored ranks down to collect base pairs. A node's list of
 * made structures only grows, in sorted order, so a rank stored in a parent keeps meaning the same
 * structure.
 */
#include "traceback/list_all.h"

#include <algorithm>
#include <utility>

namespace {

bool Is_Below(uint64_t rank, const Exact_Count& count) {
    return exact_count::Above(count, rank);
}

}  // namespace

// Sizes the state table once; it is never resized, so references to a node's state stay valid
// while other nodes grow.
OPT_Struct_Lister::OPT_Struct_Lister(const OPT_Struct_Counts& counts)
    : counts(counts), states(counts.Node_Count()) {}

bool OPT_Struct_Lister::Is_Made(int32_t node, uint64_t rank) const {
    if (node == OPT_Struct_Counts::leaf) return true;
    return rank < states[static_cast<std::size_t>(node)].made.size();
}

// Pushes from right to left because front is a stack. For i = 0, j = 5, t = 2 the pops then give
// 0..1, '(' at 2, 3..4 and ')' at 5. With t = i the left piece spans i..i-1, which the reader
// drops as empty.
void OPT_Struct_Lister::Push_Parts(std::vector<Piece>& front, int32_t i, int32_t j,
                                   const Made& made) const {
    const OPT_Struct_Counts::Choice& choice = counts.Choice_At(made.choice);
    if (choice.t < 0) {
        front.push_back(Piece{j, j, OPT_Struct_Counts::leaf, 0, '.'});
        front.push_back(Piece{i, j - 1, choice.left, made.left, 0});
    } else {
        front.push_back(Piece{j, j, OPT_Struct_Counts::leaf, 0, ')'});
        front.push_back(Piece{choice.t + 1, j - 1, choice.inside, made.inside, 0});
        front.push_back(Piece{choice.t, choice.t, OPT_Struct_Counts::leaf, 0, '('});
        front.push_back(Piece{i, choice.t - 1, choice.left, made.left, 0});
    }
}

bool OPT_Struct_Lister::Is_Before(int32_t node, const Made& a, const Made& b) {
    // Both dot-brackets are read from the left as a sequence of pieces, the next on top of
    // each front, both fronts at the same position. Pieces over the same interval are the
    // same node, so they are equal when their ranks are and otherwise in the order of their
    // ranks; only where the pieces differ in length is the longer one opened up.
    const OPT_Struct_Counts::Node& interval = counts.Node_At(node);
    std::vector<Piece>& first = fronts[0];
    std::vector<Piece>& second = fronts[1];
    first.clear();
    second.clear();
    Push_Parts(first, interval.i, interval.j, a);
    Push_Parts(second, interval.i, interval.j, b);
    const auto open = [&](std::vector<Piece>& front) {
        // A copy, since the pushes below may overwrite or move the popped element.
        const Piece wider = front.back();
        front.pop_back();
        if (wider.node == OPT_Struct_Counts::leaf) {
            // A leaf over 3..5 becomes a dot at 3 and a leaf over 4..5; the rest shrinks until it
            // is empty.
            front.push_back(Piece{wider.i + 1, wider.j, OPT_Struct_Counts::leaf, 0, 0});
            front.push_back(Piece{wider.i, wider.i, OPT_Struct_Counts::leaf, 0, '.'});
        } else {
            Push_Parts(front, wider.i, wider.j,
                       states[static_cast<std::size_t>(wider.node)].made[wider.rank]);
        }
    };
    const auto isEmpty = [](const Piece& piece) { return piece.letter == 0 && piece.j < piece.i; };
    while (true) {
        while (!first.empty() && isEmpty(first.back())) first.pop_back();
        while (!second.empty() && isEmpty(second.back())) second.pop_back();
        if (first.empty() || second.empty()) return false;
        const Piece& p = first.back();
        const Piece& q = second.back();
        if (p.letter != 0 && q.letter != 0) {
            // Plain character order serves here, as ASCII has '(' < ')' < '.'.
            if (p.letter != q.letter) return p.letter < q.letter;
        } else if (p.letter == 0 && q.letter == 0 && p.j == q.j) {
            if (p.rank != q.rank) return p.rank < q.rank;
        } else {
            // A letter cannot be opened, so the other front is; between two intervals the one
            // reaching further right is opened. With 0..4 against 0..2 the first is split and the
            // comparison starts again.
            open(p.letter != 0 || (q.letter == 0 && q.j > p.j) ? second : first);
            continue;
        }
        first.pop_back();
        second.pop_back();
    }
}

void OPT_Struct_Lister::Make(int32_t node, uint64_t rank) {
    // Requests still to meet, the latest on top: a node that needs a part not yet made asks
    // for it and comes back to its own request once the part is there.
    std::vector<std::pair<int32_t, uint64_t>> requests{{node, rank}};
    while (!requests.empty()) {
        // Copied, because adding a request below may reallocate the vector.
        const int32_t at = requests.back().first;
        const uint64_t wanted = requests.back().second;
        if (Is_Made(at, wanted)) {
            requests.pop_back();
            continue;
        }
        const OPT_Struct_Counts::Node& interval = counts.Node_At(at);
        Node_State& state = states[static_cast<std::size_t>(at)];
        const int32_t choiceCount = interval.endChoice - interval.firstChoice;
        // Set up on first use, so nodes no request reaches hold no heads. Every head starts at
        // ranks 0, 0.
        if (!state.started) {
            state.heads.resize(static_cast<std::size_t>(choiceCount));
            state.started = true;
        }
        const auto headOf = [&](int32_t k) {
            const Head& head = state.heads[static_cast<std::size_t>(k)];
            return Made{interval.firstChoice + k, head.left, head.inside};
        };
        // Arguments are swapped because the standard heap keeps its greatest element on top, and
        // the merge needs the least.
        const auto later = [&](int32_t a, int32_t b) {
            return Is_Before(at, headOf(b), headOf(a));
        };

        // Every live choice's next structure must be ready before the least is taken.
        bool asked = false;
        for (int32_t k = 0; k < choiceCount && !asked; ++k) {
            Head& head = state.heads[static_cast<std::size_t>(k)];
            if (!head.live || !head.waiting) continue;
            const OPT_Struct_Counts::Choice& choice = counts.Choice_At(interval.firstChoice + k);
            if (!Is_Made(choice.left, head.left)) {
                requests.emplace_back(choice.left, head.left);
                asked = true;
            } else if (!Is_Made(choice.inside, head.inside)) {
                requests.emplace_back(choice.inside, head.inside);
                asked = true;
            } else {
                head.waiting = false;
                state.ready.push_back(k);
                std::push_heap(state.ready.begin(), state.ready.end(), later);
            }
        }
        // Heads already moved to the heap are no longer waiting, so the repeated pass does not add
        // them twice.
        if (asked) continue;

        // The heap cannot be empty here as long as the wanted rank is below the node's count. The
        // head is advanced only after leaving the heap, so no entry changes its order while
        // inside.
        std::pop_heap(state.ready.begin(), state.ready.end(), later);
        const int32_t k = state.ready.back();
        state.ready.pop_back();
        Head& head = state.heads[static_cast<std::size_t>(k)];
        const OPT_Struct_Counts::Choice& choice = counts.Choice_At(interval.firstChoice + k);
        state.made.push_back(Made{interval.firstChoice + k, head.left, head.inside});
        head.waiting = true;
        // Advances like an odometer with inside as the fast digit: for 2 left and 3 inside
        // structures, 0,2 is followed by 1,0.
        if (Is_Below(head.inside + 1, counts.Count_Of(choice.inside))) {
            ++head.inside;
        } else if (Is_Below(head.left + 1, counts.Count_Of(choice.left))) {
            ++head.left;
            head.inside = 0;
        } else {
            head.live = false;
        }
    }
}

// Walks with an explicit stack, so depth does not use the call stack. Pairs come out unsorted.
void OPT_Struct_Lister::Add_Pairs(int32_t node, uint64_t rank, RNA_2nd_Struct& thisStruct) const {
    std::vector<std::pair<int32_t, uint64_t>> toAdd{{node, rank}};
    while (!toAdd.empty()) {
        const auto [at, r] = toAdd.back();
        toAdd.pop_back();
        if (at == OPT_Struct_Counts::leaf) continue;
        const Made& made = states[static_cast<std::size_t>(at)].made[r];
        const OPT_Struct_Counts::Choice& choice = counts.Choice_At(made.choice);
        if (choice.t >= 0) thisStruct.push_back(Base_Pair{choice.t, counts.Node_At(at).j, 0});
        toAdd.emplace_back(choice.left, made.left);
        toAdd.emplace_back(choice.inside, made.inside);
    }
}

bool OPT_Struct_Lister::Next(RNA_2nd_Struct& thisStruct) {
    if (!Is_Below(nextRank, counts.Total())) return false;
    thisStruct.clear();
    // A leaf root has no state to make or read; its one structure has no pairs, so thisStruct
    // stays empty.
    if (counts.Root() != OPT_Struct_Counts::leaf) {
        Make(counts.Root(), nextRank);
        Add_Pairs(counts.Root(), nextRank, thisStruct);
        std::sort(thisStruct.begin(), thisStruct.end(), Less_By_I());
    }
    ++nextRank;
    return true;
}
