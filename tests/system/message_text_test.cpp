/*
 * Runs a table of strings through Escape_Control_Characters and compares each result with the
 * exact text expected.
 */
#include "system/message_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Control characters and bytes that are not UTF-8 become escapes; text, UTF-8 included, is
// kept byte for byte.
TEST(Message_Text, EscapesEveryControlCharacterAndKeepsTheRest) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain \"header\" 1-2 'x' \\ ok", "plain \"header\" 1-2 'x' \\ ok"},
        {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {"\x1b[2J\x1b[31mred", "\\x1b[2J\\x1b[31mred"},
        {"a\rb\nc\td\be", "a\\x0db\\x0ac\\x09d\\x08e"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"del\x7f", "del\\x7f"},
        {"\xc2\x9b"
         "31m",
         "\\u009b31m"},
        {"\xc2\x85", "\\u0085"},
        {"\xc2\xa0\xc3\xa9t\xc3\xa9 \xe2\x80\x94 \xf0\x9f\xa7\xac",
         "\xc2\xa0\xc3\xa9t\xc3\xa9 \xe2\x80\x94 \xf0\x9f\xa7\xac"},
        {"\x9b", "\\x9b"},
        {"\xff\xfe", "\\xff\\xfe"},
        {"cut \xe2\x80", "cut \\xe2\\x80"},
        {"\xc0\x9b", "\\xc0\\x9b"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"", ""},
    };
    // The trace shows the escaped text, so a failure names its case without raw control
    // characters; EXPECT_EQ lets later cases still run.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(Escape_Control_Characters(c.in), c.out);
    }
}

}  // namespace
