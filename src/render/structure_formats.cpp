/*
 * Turns a structure's 0-based pairs into text, one line per structure or one row per base. The
 * table writers first spread the pairs into an array indexed by position, so each row finds its
 * partner by one lookup; the dot-bracket string is marked directly, pair by pair.
 */
#include "render/structure_formats.h"

#include <vector>

namespace {

// Gives, for each position, the 1-based position of its partner, 0 when it is unpaired.
std::vector<std::size_t> Partners(const RNA_2nd_Struct& thisStruct, std::size_t n) {
    std::vector<std::size_t> partner(n, 0);
    for (const Base_Pair& pair : thisStruct) {
        // Both directions are stored, shifted by one so that 0 stays free for "unpaired": pair (0,
        // 5) gives partner[0] = 6 and partner[5] = 1.
        partner[static_cast<std::size_t>(pair.i)] = static_cast<std::size_t>(pair.j) + 1;
        partner[static_cast<std::size_t>(pair.j)] = static_cast<std::size_t>(pair.i) + 1;
    }
    return partner;
}

}  // namespace

std::string Dot_Bracket(const RNA_2nd_Struct& thisStruct, std::size_t n) {
    std::string text(n, '.');
    for (const Base_Pair& pair : thisStruct) {
        // The bracket follows the field, not a comparison, so i must be the left position.
        text[static_cast<std::size_t>(pair.i)] = '(';
        text[static_cast<std::size_t>(pair.j)] = ')';
    }
    return text;
}

void Write_Dot_Bracket(std::ostream& out, const std::string& sequence,
                       const RNA_2nd_Struct& thisStruct) {
    out << Dot_Bracket(thisStruct, sequence.size()) << "  (" << thisStruct.size() << ")\n";
}

void Write_Ct(std::ostream& out, const std::string& title, const std::string& sequence,
              const RNA_2nd_Struct& thisStruct) {
    const std::size_t n = sequence.size();
    const std::vector<std::size_t> partner = Partners(thisStruct, n);
    out << n << "  " << title << '\n';
    for (std::size_t k = 1; k <= n; ++k) {
        // The first row's previous position is 0 by plain subtraction; only the last row's next
        // needs the test.
        out << k << ' ' << sequence[k - 1] << ' ' << k - 1 << ' ' << (k < n ? k + 1 : 0) << ' '
            << partner[k - 1] << ' ' << k << '\n';
    }
}

void Write_Bpseq(std::ostream& out, const std::string& title, const std::string& sequence,
                 const RNA_2nd_Struct& thisStruct) {
    const std::vector<std::size_t> partner = Partners(thisStruct, sequence.size());
    out << "# " << title << '\n';
    for (std::size_t k = 1; k <= sequence.size(); ++k) {
        out << k << ' ' << sequence[k - 1] << ' ' << partner[k - 1] << '\n';
    }
}
