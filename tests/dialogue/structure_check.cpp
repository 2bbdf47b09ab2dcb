/*
 * Turns the text that one analysis wrote back into pairs and checks them against an independent
 * reference. Analysis_Output first strips the prompts and blocks around that text; the rest goes
 * to Expect_Two_Optimal_Structures, which reads the console listings and the answer file's
 * drawings with separate parsers. Both parsers yield Shown_Pair vectors in the same order, so a
 * listing and its drawing compare with a plain ==. On malformed text a parser records a test
 * failure and returns early with what it has, so callers check the number of results before they
 * index them.
 */
#include "structure_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string_view>

#include "dialogue_harness.h"
#include "reference.h"

namespace {

const std::string listingHeader = "************  Base pairs ************";
// The first of the three line ends closes the last line of the drawing before it, so a drawing cut
// out between separators has no line end of its own. Parse_Drawing counts on that: one more line
// end would give Lines_Of an extra empty line.
const std::string separator = "\n\n\n" + std::string(50, '*') + "\n";

// Gives the pieces of text between line ends; the piece after the last one is a line too.
std::vector<std::string> Lines_Of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (true) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) break;
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    // Reached for empty text too, so the result holds at least one line; "a\n" gives "a" and an
    // empty line.
    lines.push_back(text.substr(at));
    return lines;
}

// Reads a line piece by piece from its start; each step gives false when the piece is not
// there.
class Line_Reader {
  public:
    explicit Line_Reader(const std::string& line) : line(line) {}

    // Takes text exactly.
    bool Literal(std::string_view text) {
        // The position never passes the end of the line, which compare would answer with an
        // exception; a remainder shorter than text merely compares unequal.
        if (line.compare(at, text.size(), text) != 0) return false;
        at += text.size();
        return true;
    }

    // Takes a decimal number of one to nine digits, without leading zeros.
    bool Number(int& value) {
        const std::size_t start = at;
        // "0" alone or before a non-digit passes, while "07" is refused, so one value has just one
        // accepted spelling.
        if (line.compare(at, 1, "0") == 0 && at + 1 < line.size() &&
            std::isdigit(static_cast<unsigned char>(line[at + 1]))) {
            return false;
        }
        value = 0;
        // Nine digits reach at most 999,999,999, which fits an int. A tenth digit stays untaken
        // and makes the caller's next Literal or At_End fail.
        while (at < line.size() && at - start < 9 &&
               std::isdigit(static_cast<unsigned char>(line[at]))) {
            value = value * 10 + (line[at++] - '0');
        }
        return at > start;
    }

    // Takes any one character.
    bool Character(char& c) {
        if (at >= line.size()) return false;
        c = line[at++];
        return true;
    }

    // Gives true when the whole line has been taken.
    bool At_End() const { return at == line.size(); }

  private:
    // Only a reference is held, so the line must outlive its reader.
    const std::string& line;
    std::size_t at = 0;
};

// Gives the listings of the console text, in order; stops at the first malformed line.
std::vector<std::vector<Shown_Pair>> Parse_Listings(const std::string& analysis,
                                                    const std::string& sequence) {
    // The loop below consumes the text exactly, byte after byte, so stray text before, between or
    // after listings fails as a missing header.
    const std::string opening = "\n\n" + listingHeader + "\n";
    const std::string closing = "\n" + listingHeader + "\n\n";
    const auto n = static_cast<int>(sequence.size());
    std::vector<std::vector<Shown_Pair>> listings;
    std::size_t at = 0;
    while (at < analysis.size()) {
        if (analysis.compare(at, opening.size(), opening) != 0) {
            ADD_FAILURE() << "no listing header at byte " << at << " of the console output";
            return listings;
        }
        at += opening.size();
        std::vector<Shown_Pair> pairs;
        // The closing text begins with a line end and a pair line with "(", so testing for the
        // closing first cannot swallow a pair. If the closing never comes, find gives npos at the
        // end of the text, the line counts as malformed and the loop ends.
        while (analysis.compare(at, closing.size(), closing) != 0) {
            const std::size_t end = analysis.find('\n', at);
            const std::string line = analysis.substr(at, end - at);
            Shown_Pair pair;
            char atI = 0;
            char atJ = 0;
            Line_Reader read(line);
            // The pieces are taken strictly left to right, stopping at the first that fails. "(
            // b[1], b[6] )=(G, C)\t\tHeight=1" gives i = 1, j = 6, the letters G and C, and height
            // 1. A last line without a line end is refused before anything is read.
            const bool wellFormed =
                end != std::string::npos && read.Literal("( b[") && read.Number(pair.i) &&
                read.Literal("], b[") && read.Number(pair.j) && read.Literal("] )=(") &&
                read.Character(atI) && read.Literal(", ") && read.Character(atJ) &&
                read.Literal(")\t\tHeight=") && read.Number(pair.height) && read.At_End();
            if (!wellFormed) {
                ADD_FAILURE() << "not a listing line: " << line;
                return listings;
            }
            // Must come before the letters are compared, since i and j index the sequence there.
            // Number never gives a negative value, so only the upper bound needs a test.
            if (pair.i >= n || pair.j >= n) {
                ADD_FAILURE() << "position outside the sequence: " << line;
                return listings;
            }
            EXPECT_EQ(atI, sequence[pair.i]) << line;
            EXPECT_EQ(atJ, sequence[pair.j]) << line;
            pairs.push_back(pair);
            at = end + 1;
        }
        at += closing.size();
        listings.push_back(pairs);
    }
    return listings;
}

// Gives the pairs that one drawing shows, in the order in which they close; a pair of
// height h is a bar in column 2h + 3 from the line of i to the line of j, with arms of '='
// from column 4 on those two lines.
std::vector<Shown_Pair> Parse_Drawing(const std::string& drawing, const std::string& sequence) {
    const std::vector<std::string> lines = Lines_Of(drawing);
    int count = 0;
    // The size test comes first because it guarantees that lines[0] and lines[1] exist, even for
    // an empty sequence. Eight bases need ten lines.
    if (lines.size() != sequence.size() + 2 || !Line_Reader(lines[0]).Number(count) ||
        lines[0] != std::to_string(count) + " pairs in the following solution:" ||
        !lines[1].empty()) {
        ADD_FAILURE() << "a drawing needs its header, an empty line and one line per base";
        return {};
    }

    std::vector<Shown_Pair> pairs;
    // Maps a height to the position where its open bar began. One entry per height is enough
    // because bars of equal height share a column and can only follow one another.
    std::map<int, int> openSince;
    for (std::size_t p = 0; p < sequence.size(); ++p) {
        const std::string& line = lines[p + 2];
        SCOPED_TRACE("drawing line of position " + std::to_string(p) + ": " + line);
        const std::string label{static_cast<char>('0' + p % 10), ' ', sequence[p], ' '};
        if (line.compare(0, 4, label) != 0) {
            ADD_FAILURE() << "the line must begin with the last digit, a blank, the base, a blank";
            return pairs;
        }
        std::size_t column = 4;
        // Zero means that the line has no arm. It matches no bar, since the lowest bar column is
        // 5, which is height 1.
        int armHeight = 0;
        while (column < line.size() && line[column] == '=') ++column;
        if (column > 4) {
            if (column >= line.size() || line[column] != '|' || (column - 3) % 2 != 0) {
                ADD_FAILURE() << "an arm must end in the bar of its pair";
                return pairs;
            }
            // An arm whose bar stands in column 7 has height (7 - 3) / 2 = 2.
            armHeight = static_cast<int>(column - 3) / 2;
        }
        std::set<int> bars;
        // Scanning resumes on the bar that ends the arm, not after it, so that bar is collected
        // with the others.
        for (; column < line.size(); ++column) {
            if (line[column] == ' ') continue;
            if (line[column] != '|' || (column - 3) % 2 != 0) {
                ADD_FAILURE() << "unexpected mark in column " << column;
                return pairs;
            }
            bars.insert(static_cast<int>(column - 3) / 2);
        }
        EXPECT_TRUE(line.size() == 4 || line.back() == '|') << "a line ends with its last bar";
        // Checked before this line opens or closes anything: a bar begun on an earlier line must
        // show here, on its closing line as well.
        for (const auto& [height, since] : openSince) {
            EXPECT_TRUE(bars.contains(height)) << "the bar of height " << height << " breaks";
        }
        for (const int height : bars) {
            const bool open = openSince.contains(height);
            // The first arm of a height opens its bar and the next one closes it; erasing the
            // entry lets a later pair reuse the height.
            if (height == armHeight && open) {
                pairs.push_back({openSince[height], static_cast<int>(p), height});
                openSince.erase(height);
            } else if (height == armHeight) {
                openSince[height] = static_cast<int>(p);
            } else {
                EXPECT_TRUE(open) << "a bar of height " << height << " without an arm above";
            }
        }
    }
    EXPECT_TRUE(openSince.empty()) << "a bar runs past the last base";
    EXPECT_EQ(static_cast<std::size_t>(count), pairs.size())
        << "the header must count the pairs drawn";
    return pairs;
}

// Gives the drawings of an answer file, each after its separator.
std::vector<std::vector<Shown_Pair>> Parse_Answer_File(const std::string& answerFile,
                                                       const std::string& sequence) {
    std::vector<std::vector<Shown_Pair>> drawings;
    if (!answerFile.starts_with(separator)) {
        ADD_FAILURE() << "the answer file must begin with a separator";
        return drawings;
    }
    std::size_t at = separator.size();
    while (true) {
        const std::size_t next = answerFile.find(separator, at);
        // When no further separator follows, next is npos and the length is still larger than the
        // remainder, so substr takes everything to the end.
        const std::string drawing = answerFile.substr(at, next - at);
        // A structure without pairs leaves nothing after its separator. Parse_Drawing would refuse
        // such text for lacking a header, so it is turned into an empty list here.
        drawings.push_back(drawing.empty() ? std::vector<Shown_Pair>{}
                                           : Parse_Drawing(drawing, sequence));
        if (next == std::string::npos) break;
        at = next + separator.size();
    }
    return drawings;
}

// Expects pairs, listed in increasing order of j, to be a secondary structure of sequence
// with wanted pairs, each with its height by the reference.
void Expect_Valid_Structure(const std::vector<Shown_Pair>& pairs, const std::string& sequence,
                            int wanted) {
    EXPECT_EQ(static_cast<int>(pairs.size()), wanted) << "not an optimal structure";
    EXPECT_TRUE(std::is_sorted(pairs.begin(), pairs.end(),
                               [](const Shown_Pair& a, const Shown_Pair& b) { return a.j < b.j; }))
        << "the pairs must be listed in increasing order of j";
    Reference_Pairs structure;
    for (const Shown_Pair& p : pairs) structure.emplace_back(p.i, p.j);
    // Stops here on failure, so that heights are computed only for pairs the reference accepts.
    ASSERT_TRUE(Reference_Is_Structure(sequence, structure)) << "not a secondary structure";
    const std::vector<int32_t> heights = Reference_Heights(structure);
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        EXPECT_EQ(pairs[k].height, heights[k])
            << "wrong height of (" << pairs[k].i << ", " << pairs[k].j << ")";
    }
}

}  // namespace

std::string Joined_Words(const std::string& content) {
    std::string joined;
    for (const char c : content) {
        if (std::string_view(" \t\n\v\f\r").find(c) == std::string_view::npos) joined += c;
    }
    return joined;
}

std::string Analysis_Output(const std::string& transcript, const std::string& sequence,
                            const std::string& answerFileName) {
    const std::string before = promptBlock + "RNA=" + sequence + "\n" + startBlock;
    const std::string after = Closing_Block(answerFileName) + promptBlock;
    // The size test keeps the two frames from overlapping: both contain the prompt block, and on a
    // short transcript the length subtraction below would wrap around.
    const bool framed = transcript.size() >= before.size() + after.size() &&
                        transcript.starts_with(before) && transcript.ends_with(after);
    if (!framed) {
        ADD_FAILURE() << "the console does not show one analysis of the sequence, closed by "
                      << answerFileName << " and one more prompt";
        return "";
    }
    return transcript.substr(before.size(), transcript.size() - before.size() - after.size());
}

void Expect_Two_Optimal_Structures(const std::string& sequence, const std::string& analysis,
                                   const std::string& answerFile) {
    const int optimum = Reference_Max_Pairs(sequence);
    const std::vector<std::vector<Shown_Pair>> listings = Parse_Listings(analysis, sequence);
    const std::vector<std::vector<Shown_Pair>> drawings = Parse_Answer_File(answerFile, sequence);
    ASSERT_EQ(drawings.size(), 2U) << "the answer file must hold two structures";
    // With no pair possible, the console must list nothing, while the answer file still holds two
    // separators, each followed by nothing.
    if (optimum == 0) {
        EXPECT_TRUE(listings.empty()) << "a structure without pairs is not listed";
        for (const auto& drawing : drawings) EXPECT_TRUE(drawing.empty());
        return;
    }
    ASSERT_EQ(listings.size(), 2U) << "each structure drawn must be listed";
    for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE("structure " + std::to_string(k + 1));
        Expect_Valid_Structure(listings[k], sequence, optimum);
        // The comparison covers i, j, height and order.
        EXPECT_EQ(drawings[k], listings[k]) << "the drawing must show the listed pairs";
    }
}
