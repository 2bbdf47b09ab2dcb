#pragma once

#include <string>
#include <string_view>

// Gives text from input (a file name, a header, a character read) as a message may show it on
// a terminal: every control character, C0, DEL and C1, and every byte that is not part of
// UTF-8 is written as an escape (\x1b, \u009b, \xff), so that no input can move the cursor,
// set a title or hide a line; everything else is kept as it is.
std::string Escape_Control_Characters(std::string_view text);
