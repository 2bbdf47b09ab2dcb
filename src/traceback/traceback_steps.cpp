#include "traceback/traceback_steps.h"

#include <algorithm>
#include <utility>

namespace {

// Gives the partner of every position of thisStruct in an n-base sequence, -1 for none; gives
// false when a pair lies outside the sequence, is reversed or shares a position.
bool Partners_Of(const RNA_2nd_Struct& thisStruct, int32_t n, std::vector<int32_t>& partner) {
    partner.assign(static_cast<std::size_t>(std::max(n, 0)), -1);
    for (const Base_Pair& pair : thisStruct) {
        if (pair.i < 0 || pair.i >= pair.j || pair.j >= n) return false;
        auto& left = partner[static_cast<std::size_t>(pair.i)];
        auto& right = partner[static_cast<std::size_t>(pair.j)];
        if (left >= 0 || right >= 0) return false;
        left = pair.j;
        right = pair.i;
    }
    return true;
}

// Gives the choice of node that leaves j unpaired (t = -1) or pairs it with t; -1 when the
// node has none such.
int32_t Choice_With(const OPT_Struct_Counts& counts, int32_t node, int32_t t) {
    const OPT_Struct_Counts::Node& at = counts.Node_At(node);
    for (int32_t c = at.firstChoice; c < at.endChoice; ++c) {
        if (counts.Choice_At(c).t == t) return c;
    }
    return -1;
}

}  // namespace

bool Traceback_Steps(const OPT_Struct_Counts& counts, const RNA_2nd_Struct& thisStruct, int32_t n,
                     std::vector<Traceback_Step>& steps) {
    steps.clear();
    std::vector<int32_t> partner;
    if (!Partners_Of(thisStruct, n, partner)) return false;
    std::size_t pairsMet = 0;
    bool matched = true;
    // Nodes still to visit; the one on top is visited first, so a pair's enclosed part is
    // pushed before its left part.
    std::vector<int32_t> pending;
    if (counts.Root() != OPT_Struct_Counts::leaf) pending.push_back(counts.Root());
    while (!pending.empty()) {
        const int32_t node = pending.back();
        pending.pop_back();
        const OPT_Struct_Counts::Node& at = counts.Node_At(node);
        const int32_t p = partner[static_cast<std::size_t>(at.j)];
        // A partner outside i..j pairs j across the interval's ends: no choice does that.
        const int32_t c =
            p >= 0 && (p < at.i || p > at.j) ? -1 : Choice_With(counts, node, p >= 0 ? p : -1);
        if (c < 0) {
            matched = false;
            break;
        }
        steps.push_back(Traceback_Step{at.i, at.j, node, c});
        const OPT_Struct_Counts::Choice& choice = counts.Choice_At(c);
        if (choice.t >= 0) ++pairsMet;
        if (choice.inside != OPT_Struct_Counts::leaf) pending.push_back(choice.inside);
        if (choice.left != OPT_Struct_Counts::leaf) pending.push_back(choice.left);
    }
    // Every decision matched and every pair of the structure met: it is that optimal one.
    if (!matched || pairsMet != thisStruct.size()) {
        steps.clear();
        return false;
    }
    return true;
}

void Branch_OPT_Struct(const OPT_Struct_Counts& counts, const RNA_2nd_Struct& thisStruct, int32_t n,
                       std::size_t step, int32_t choice, RNA_2nd_Struct& branched) {
    branched.clear();
    std::vector<int32_t> partner;
    Partners_Of(thisStruct, n, partner);
    // Nodes still to visit, each marked when it lies below the new choice and so takes its
    // first choice.
    std::vector<std::pair<int32_t, bool>> pending;
    if (counts.Root() != OPT_Struct_Counts::leaf) pending.emplace_back(counts.Root(), false);
    // The walk meets the steps of thisStruct in their order up to the branch; the parts
    // still pending after it are those of thisStruct and take its decisions.
    std::size_t visited = 0;
    bool branchedYet = false;
    while (!pending.empty()) {
        const auto [node, below] = pending.back();
        pending.pop_back();
        const OPT_Struct_Counts::Node& at = counts.Node_At(node);
        int32_t c = at.firstChoice;
        bool first = below;
        if (!below) {
            const int32_t p = partner[static_cast<std::size_t>(at.j)];
            c = Choice_With(counts, node, p >= at.i && p < at.j ? p : -1);
            if (!branchedYet && visited == step) {
                // Taking the structure's own choice again changes nothing below it.
                first = choice != c;
                c = choice;
                branchedYet = true;
            }
            ++visited;
        }
        const OPT_Struct_Counts::Choice& taken = counts.Choice_At(c);
        if (taken.t >= 0) branched.push_back(Base_Pair{taken.t, at.j, 0});
        if (taken.inside != OPT_Struct_Counts::leaf) pending.emplace_back(taken.inside, first);
        if (taken.left != OPT_Struct_Counts::leaf) pending.emplace_back(taken.left, first);
    }
    std::sort(branched.begin(), branched.end(), Less_By_I());
}
