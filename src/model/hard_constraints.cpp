/*
 * Turns a line of marks into two arrays indexed by position, the marks and the partners, which the
 * header's queries read. Parse checks the length first, then matches brackets in one pass with a
 * stack. Both arrays are filled together or both stay empty, which means unconstrained.
 */
#include "model/hard_constraints.h"

#include "model/pairing_model.h"

// What a position marked 'x' is read as: a letter no model pairs.
static_assert(Pairing_Model::Letter_Code('x') == Pairing_Model::otherLetter);

std::optional<Hard_Constraints> Hard_Constraints::Parse(std::string_view line, std::size_t n,
                                                        std::string& error) {
    if (line.size() != n) {
        error = "the constraint has " + std::to_string(line.size()) + " characters for " +
                std::to_string(n) + " bases";
        return std::nullopt;
    }
    Hard_Constraints constraints;
    // An empty line, valid when n is 0, also returns here.
    if (line.find_first_not_of('.') == std::string_view::npos) return constraints;
    constraints.marks.assign(line);
    constraints.partners.assign(n, -1);
    // Positions of '(' still open, innermost last: "(())" gives partners 3, 2, 1, 0.
    std::vector<int32_t> open;
    for (std::size_t p = 0; p < n; ++p) {
        const char mark = line[p];
        const std::string at = " at position " + std::to_string(p + 1);
        if (marksAllowed.find(mark) == std::string_view::npos) {
            error = "the constraint holds '" + std::string(1, mark) + "'" + at +
                    ", which is none of " + std::string(marksAllowed);
            return std::nullopt;
        }
        if (mark == '(') open.push_back(static_cast<int32_t>(p));
        if (mark == ')') {
            if (open.empty()) {
                error = "the constraint's ')'" + at + " closes no '('";
                return std::nullopt;
            }
            // Set both ways, since Allows_Pair looks up only the left position's partner, even
            // when just the right one is a bracket.
            constraints.partners[p] = open.back();
            constraints.partners[static_cast<std::size_t>(open.back())] = static_cast<int32_t>(p);
            open.pop_back();
        }
    }
    if (!open.empty()) {
        error = "the constraint's '(' at position " + std::to_string(open.back() + 1) +
                " is never closed";
        return std::nullopt;
    }
    return constraints;
}

std::string Hard_Constraints::Unpaired_Unpairable(const std::string& bases) const {
    std::string letters = bases;
    // Without marks the bases come back unchanged; "GAC" under ".x." becomes "GxC".
    for (std::size_t p = 0; p < marks.size() && p < letters.size(); ++p) {
        if (marks[p] == 'x') letters[p] = 'x';
    }
    return letters;
}

std::size_t Hard_Constraints::Bytes(std::size_t n) {
    return n * (sizeof(char) + sizeof(int32_t)) + sizeof(Hard_Constraints);
}
