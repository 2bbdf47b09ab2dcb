/*
 * Answers OPT queries under forced pairs by cutting the sequence into one part per forced pair
 * plus a root, and solving each part apart. The constructor lays out the parts and the maps from
 * positions to places; Fill then fills every part's table and sums, from the innermost part
 * outwards, what the forced pairs add. Reads go through Held_Opt, which needs those sums and so a
 * completed Fill. Opt and Optimal_Ts turn to a constrained table of the whole sequence, made once
 * on demand, when a part's table does not hold the interval.
 */
#include "table/forced_pair_table.h"

#include <algorithm>
#include <string>
#include <utility>

namespace {

// The shortest part the fill is given more than one thread for: shorter ones fill faster
// than threads start.
constexpr int32_t leastThreadedPart = 1024;

// Gives the letter of a letter code that a table reads as that code.
char Letter_Of(int32_t code) {
    static_assert(Pairing_Model::Letter_Code('x') == Pairing_Model::otherLetter);
    return code == Pairing_Model::otherLetter ? 'x' : "ACGU"[code];
}

}  // namespace

bool Forced_Pair_Table::Folds(const Pair_Rule& rule) {
    const Hard_Constraints& marks = rule.Constraints();
    const int32_t n = rule.Length();
    // A forced pair shrinks to a short stretch in its part, so distances there are not those of
    // the sequence and a largest span could not be checked in them.
    if (marks.Only_Unpaired() || rule.Model().Limits_Span(n)) return false;
    for (int32_t p = 0; p < n; ++p) {
        const char mark = marks.Mark(p);
        if (mark == '|' || mark == '<' || mark == '>') return false;
        if (mark == '(' && !rule.May_Pair(p, marks.Partner(p))) return false;
    }
    return true;
}

// One pass from left to right gives each position its part and place, with the enclosing forced
// pairs on a stack; the marks must be balanced, or the root would be popped. With a least hairpin
// of 3, the marks .(...). give a root of five places: the ends of the pair take places 1 and 3,
// the last position place 4, and the three inner positions form part 1.
Forced_Pair_Table::Forced_Pair_Table(Pair_Rule pairRule) : rule(std::move(pairRule)) {
    const int32_t n = rule.Length();
    const Hard_Constraints& marks = rule.Constraints();
    // At least one place stays even when the least hairpin is 0, since what the pair adds is
    // booked at the first place of its stretch.
    const int32_t stretch = std::max(rule.Model().Min_Hairpin(), 1);
    partOf.assign(static_cast<std::size_t>(n), 0);
    placeOf.assign(static_cast<std::size_t>(n), 0);
    roleOf.assign(static_cast<std::size_t>(n), Role::Plain);
    std::vector<std::string> letters(1);
    parentOf.push_back(-1);
    stretchAt.push_back(-1);
    // The parts of the forced pairs that enclose the position reached, innermost last.
    std::vector<int32_t> open{0};
    for (int32_t p = 0; p < n; ++p) {
        const char mark = marks.Mark(p);
        int32_t closed = -1;
        // The part is popped before the position is placed, so that the closing end falls in the
        // same part as its opening end.
        if (mark == ')') {
            closed = open.back();
            open.pop_back();
        }
        const int32_t part = open.back();
        std::string& partLetters = letters[static_cast<std::size_t>(part)];
        const auto at = static_cast<std::size_t>(p);
        partOf[at] = part;
        if (mark == '(') {
            placeOf[at] = static_cast<int32_t>(partLetters.size());
            roleOf[at] = Role::Opens;
            open.push_back(static_cast<int32_t>(letters.size()));
            parentOf.push_back(part);
            stretchAt.push_back(placeOf[at]);
            partLetters.append(static_cast<std::size_t>(stretch), 'x');
            // Growing letters may move its strings and leave partLetters dangling, so this comes
            // after the last use of that reference.
            letters.emplace_back();
        } else if (mark == ')') {
            placeOf[at] = stretchAt[static_cast<std::size_t>(closed)] + stretch - 1;
            roleOf[at] = Role::Closes;
        } else {
            placeOf[at] = static_cast<int32_t>(partLetters.size());
            partLetters += mark == 'x' ? 'x' : Letter_Of(rule.Code(p));
        }
    }
    parts.resize(letters.size());
    for (std::size_t k = 0; k < parts.size(); ++k) {
        Part& part = parts[k];
        part.length = static_cast<int32_t>(letters[k].size());
        part.origin.assign(letters[k].size(), -1);
        // The sizes above are read before this move empties the source; the part keeps its letters
        // because Reserve builds its table anew from them.
        part.letters = std::move(letters[k]);
        part.table = std::make_unique<Full_Table>(part.letters, rule.Model());
    }
    for (int32_t p = 0; p < n; ++p) {
        const auto at = static_cast<std::size_t>(p);
        if (roleOf[at] == Role::Plain) {
            parts[static_cast<std::size_t>(partOf[at])]
                .origin[static_cast<std::size_t>(placeOf[at])] = p;
        }
    }
}

bool Forced_Pair_Table::Reserve() {
    for (Part& part : parts) {
        if (part.table->Reserve()) continue;
        // All parts get their storage or none keeps it: fresh tables give back what the earlier
        // parts had already taken.
        for (Part& each : parts)
            each.table = std::make_unique<Full_Table>(each.letters, rule.Model());
        return false;
    }
    return true;
}

void Forced_Pair_Table::Fill(const Fill_Progress_Call& progress, int32_t threads) {
    if (filled || !Reserve()) return;
    // Progress weighs a part by the cube of its length plus one: with parts of lengths 9 and 4 the
    // weights are 1000 and 125, so the end of the first reports 1000/1125, about 0.89. The one
    // added keeps the sum above zero.
    const auto weightOf = [](const Part& part) {
        const auto length = static_cast<double>(part.length) + 1;
        return length * length * length;
    };
    double weights = 0;
    for (const Part& part : parts) weights += weightOf(part);
    double done = 0;
    for (Part& part : parts) {
        const double weight = weightOf(part);
        Fill_Progress_Call partProgress;
        if (progress) {
            partProgress = [&progress, done, weight, weights](double fraction) {
                progress((done + fraction * weight) / weights);
            };
        }
        part.table->Fill(partProgress, part.length >= leastThreadedPart ? threads : 1);
        done += weight;
    }
    // What each forced pair adds, innermost first: a part's own forced pairs have parts made
    // after it.
    std::vector<std::vector<int32_t>> addedAt(parts.size());
    for (std::size_t k = 0; k < parts.size(); ++k) {
        addedAt[k].assign(static_cast<std::size_t>(parts[k].length), 0);
    }
    for (std::size_t k = parts.size(); k-- > 0;) {
        Part& part = parts[k];
        const auto length = static_cast<std::size_t>(part.length);
        part.addedBefore.assign(length + 1, 0);
        for (std::size_t place = 0; place < length; ++place) {
            part.addedBefore[place + 1] = part.addedBefore[place] + addedAt[k][place];
        }
        // The root has no parent to add to, and its parentOf of -1 must not become an index.
        if (k == 0) break;
        // The stretches add nothing to the part's own OPT, so the pairs forced within it are added
        // here. For the marks ((...)) the inner pair adds 1 to the outer pair's part, whose inside
        // is then 0 + 1, and the outer pair adds 2 to the root.
        const int32_t inside =
            (part.length > 0 ? part.table->Opt(0, part.length - 1) : 0) + part.addedBefore[length];
        addedAt[static_cast<std::size_t>(parentOf[k])][static_cast<std::size_t>(stretchAt[k])] +=
            1 + inside;
    }
    filled = true;
    if (progress) progress(1.0);
}

int32_t Forced_Pair_Table::Held_Opt(int32_t i, int32_t j) const {
    // Comes before any lookup, since an empty interval may have an end outside the sequence, as
    // 0..-1 has.
    if (j < i) return 0;
    const auto first = static_cast<std::size_t>(i);
    const auto last = static_cast<std::size_t>(j);
    const int32_t part = partOf[first];
    // An interval that holds one end of a forced pair alone has no structure.
    if (part != partOf[last] || roleOf[first] == Role::Closes || roleOf[last] == Role::Opens) {
        return impossible;
    }
    const Part& held = parts[static_cast<std::size_t>(part)];
    const int32_t from = placeOf[first];
    const int32_t to = placeOf[last];
    const int32_t outside = held.table->Opt(from, to);
    // A negative value is passed on untouched: adding the forced pairs to it could make it look
    // like a count.
    if (outside < 0) return outside;
    // Both ends lie in one part and cut no stretch, so the difference counts exactly the forced
    // pairs held. For .(...). and the interval 1..5, the places are 1 to 3 and the sums 1 - 0 give
    // 1.
    return outside + held.addedBefore[static_cast<std::size_t>(to) + 1] -
           held.addedBefore[static_cast<std::size_t>(from)];
}

int32_t Forced_Pair_Table::Opt(int32_t i, int32_t j) const {
    const int32_t held = Held_Opt(i, j);
    // Two negative values differ here: impossible is a final answer, any other one means that the
    // part's table does not hold the interval.
    if (held >= 0 || held == impossible) return held;
    const Constrained_Table* whole = Plain_Table();
    return whole != nullptr ? whole->Opt(i, j) : impossible;
}

void Forced_Pair_Table::Left_Opts(int32_t i, const int32_t* ts, std::size_t count,
                                  int32_t* values) const {
    for (std::size_t k = 0; k < count; ++k) values[k] = Held_Opt(i, ts[k] - 1);
}

void Forced_Pair_Table::Inside_Opts(int32_t j, const int32_t* ts, std::size_t count,
                                    int32_t* values) const {
    for (std::size_t k = 0; k < count; ++k) values[k] = Held_Opt(ts[k] + 1, j - 1);
}

const Constrained_Table* Forced_Pair_Table::Plain_Table() const {
    std::call_once(plainOnce, [this] {
        auto table = std::make_unique<Constrained_Table>(rule);
        // Returning without an exception still uses up plainOnce, so after a failed Reserve later
        // calls give null without another try.
        if (!table->Reserve()) return;
        table->Fill({}, 1);
        plain = std::move(table);
        // Set after the table is in place, so a reader who sees true knows that the fill is over.
        plainFilled = true;
    });
    return plain.get();
}

void Forced_Pair_Table::Optimal_Ts(int32_t i, int32_t j, std::vector<int32_t>& optimalTs) const {
    optimalTs.clear();
    const int32_t best = Opt(i, j);
    // Zero means that no pair fits and a negative value that there is no structure; either way j
    // has no partner to give.
    if (best <= 0) return;
    const auto last = static_cast<std::size_t>(j);
    if (roleOf[last] == Role::Closes) {
        // j pairs with its forced partner, which the interval holds, and only with it.
        const int32_t t = rule.Constraints().Partner(j);
        if (Opt(i, t - 1) + 1 + Opt(t + 1, j - 1) == best) optimalTs.push_back(t);
        return;
    }
    // Otherwise j's partners lie in its own part, and the forced pairs between them and j add
    // alike to every candidate and to leaving j unpaired.
    const Part& held = parts[static_cast<std::size_t>(partOf[last])];
    const int32_t from = placeOf[static_cast<std::size_t>(i)];
    // As best is positive, a negative value here means that Opt read it from the constrained
    // table, so Plain_Table() cannot be null.
    if (Held_Opt(i, j) < 0) {
        Plain_Table()->Optimal_Ts(i, j, optimalTs);
        return;
    }
    held.table->Optimal_Ts(from, placeOf[last], optimalTs);
    // Turns places of the part into positions of the sequence; partners never lie on a stretch,
    // whose letters pair with nothing, so no -1 is read.
    for (int32_t& t : optimalTs) t = held.origin[static_cast<std::size_t>(t)];
}
