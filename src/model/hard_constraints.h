#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The hard constraints of one sequence in RNAfold's notation, one mark per position:
//     .  no constraint          x  unpaired
//     (  paired with the ) that closes it, and ) with the ( it closes
//     |  paired                 <  paired with a later position    >  with an earlier one
// Without marks (or with nothing but '.') every position may do anything.
class Hard_Constraints {
  public:
    // The marks of the notation, in the order the messages list them.
    static constexpr std::string_view marksAllowed = ".x()|<>";

    // Gives constraints that constrain nothing.
    Hard_Constraints() = default;

    // Gives the constraints a line of marks sets for a sequence of n bases, or nothing, with
    // what is wrong with the line in error: a length other than n, a character that is not a
    // mark, a bracket without its partner.
    static std::optional<Hard_Constraints> Parse(std::string_view line, std::size_t n,
                                                 std::string& error);

    // Gives true when nothing is constrained.
    bool Is_Empty() const { return marks.empty(); }

    // Gives the mark of position p, '.' when nothing is constrained.
    char Mark(int32_t p) const { return marks.empty() ? '.' : marks[static_cast<std::size_t>(p)]; }

    // Gives the position that p must pair with ('(' and ')'), or -1.
    int32_t Partner(int32_t p) const {
        return partners.empty() ? -1 : partners[static_cast<std::size_t>(p)];
    }

    // Gives true when the constraints let position p stay unpaired.
    bool May_Stay_Unpaired(int32_t p) const {
        const char mark = Mark(p);
        return mark == '.' || mark == 'x';
    }

    // Gives true when the constraints let positions t < j pair with each other.
    bool Allows_Pair(int32_t t, int32_t j) const {
        if (marks.empty()) return true;
        const char left = marks[static_cast<std::size_t>(t)];
        const char right = marks[static_cast<std::size_t>(j)];
        if (left == 'x' || left == ')' || left == '>') return false;
        if (right == 'x' || right == '(' || right == '<') return false;
        if (left == '(' || right == ')') return Partner(t) == j;
        return true;
    }

    // Gives true when no mark asks for a pair: every position is '.' or 'x', so the
    // constraints only keep some positions unpaired.
    bool Only_Unpaired() const { return Only_Unpaired(marks); }

    // Gives true when every character of a line of marks is '.' or 'x' (for a line not yet
    // parsed: any other character counts as asking for a pair).
    static bool Only_Unpaired(std::string_view line) {
        return line.find_first_not_of(".x") == std::string_view::npos;
    }

    // Gives bases with each position marked 'x' replaced by a letter that pairs with nothing,
    // which a fill of the letters alone folds as these constraints ask when Only_Unpaired().
    std::string Unpaired_Unpairable(const std::string& bases) const;

    // Gives the bytes the constraints of an n-base sequence hold.
    static std::size_t Bytes(std::size_t n);

  private:
    std::string marks;
    std::vector<int32_t> partners;
};
