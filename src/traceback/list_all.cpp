#include "traceback/list_all.h"

#include <algorithm>
#include <utility>

namespace {

bool Is_Below(uint64_t rank, const mpz_class& count) {
    return mpz_cmp_ui(count.get_mpz_t(), rank) > 0;
}

}  // namespace

OPT_Struct_Lister::OPT_Struct_Lister(const OPT_Struct_Counts& counts)
    : counts(counts), states(counts.Node_Count()) {}

bool OPT_Struct_Lister::Is_Made(int32_t node, uint64_t rank) const {
    if (node == OPT_Struct_Counts::leaf) return true;
    return rank < states[static_cast<std::size_t>(node)].made.size();
}

void OPT_Struct_Lister::Spell(int32_t node, const Made& made, std::string& text) const {
    const int32_t origin = counts.Node_At(node).i;
    text.assign(static_cast<std::size_t>(counts.Node_At(node).j - origin + 1), '.');
    std::vector<std::pair<int32_t, Made>> toSpell{{node, made}};
    while (!toSpell.empty()) {
        const auto [at, structure] = toSpell.back();
        toSpell.pop_back();
        const OPT_Struct_Counts::Choice& choice = counts.Choice_At(structure.choice);
        if (choice.t >= 0) {
            text[static_cast<std::size_t>(choice.t - origin)] = '(';
            text[static_cast<std::size_t>(counts.Node_At(at).j - origin)] = ')';
        }
        if (choice.left != OPT_Struct_Counts::leaf) {
            toSpell.emplace_back(
                choice.left, states[static_cast<std::size_t>(choice.left)].made[structure.left]);
        }
        if (choice.inside != OPT_Struct_Counts::leaf) {
            toSpell.emplace_back(
                choice.inside,
                states[static_cast<std::size_t>(choice.inside)].made[structure.inside]);
        }
    }
}

void OPT_Struct_Lister::Make(int32_t node, uint64_t rank) {
    // Requests still to meet, the latest on top: a node that needs a part not yet made asks
    // for it and comes back to its own request once the part is there.
    std::vector<std::pair<int32_t, uint64_t>> requests{{node, rank}};
    while (!requests.empty()) {
        const auto [at, wanted] = requests.back();
        if (Is_Made(at, wanted)) {
            requests.pop_back();
            continue;
        }
        const OPT_Struct_Counts::Node& interval = counts.Node_At(at);
        Node_State& state = states[static_cast<std::size_t>(at)];
        const int32_t choiceCount = interval.endChoice - interval.firstChoice;
        if (!state.started) {
            state.heads.resize(static_cast<std::size_t>(choiceCount));
            state.started = true;
        }
        const auto later = [&](int32_t a, int32_t b) {
            return state.heads[static_cast<std::size_t>(b)].text <
                   state.heads[static_cast<std::size_t>(a)].text;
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
                if (choiceCount > 1) {
                    Spell(at, Made{interval.firstChoice + k, head.left, head.inside}, head.text);
                }
                state.ready.push_back(k);
                std::push_heap(state.ready.begin(), state.ready.end(), later);
            }
        }
        if (asked) continue;

        std::pop_heap(state.ready.begin(), state.ready.end(), later);
        const int32_t k = state.ready.back();
        state.ready.pop_back();
        Head& head = state.heads[static_cast<std::size_t>(k)];
        const OPT_Struct_Counts::Choice& choice = counts.Choice_At(interval.firstChoice + k);
        state.made.push_back(Made{interval.firstChoice + k, head.left, head.inside});
        head.text.clear();
        head.waiting = true;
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
    if (counts.Root() != OPT_Struct_Counts::leaf) {
        Make(counts.Root(), nextRank);
        Add_Pairs(counts.Root(), nextRank, thisStruct);
        std::sort(thisStruct.begin(), thisStruct.end(), Less_By_I());
    }
    ++nextRank;
    return true;
}
