#pragma once

// The pairing rule written out once more for the tests, apart from the program's own: the
// letter at the left partner first, upper case only.
inline bool Reference_Can_Pair(char left, char right, bool guPairs = false) {
    const auto is = [&](char a, char b) { return left == a && right == b; };
    return is('A', 'U') || is('U', 'A') || is('C', 'G') || is('G', 'C') ||
           (guPairs && (is('G', 'U') || is('U', 'G')));
}
