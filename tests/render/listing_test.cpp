/*
 * Compares the text of Write_Pair_Listing with the one that the helper Listing builds for the same
 * pairs, the form the trace tests of the heights also use.
 */
#include "render/listing.h"

#include <gtest/gtest.h>

#include <sstream>

#include "test_support.h"

namespace {

TEST(Write_Pair_Listing, ListsEveryPairInTheGivenOrderWithItsLettersAndHeight) {
    const std::string sequence = "GGGAAAACCCAAAAAAAAAAAAUCCAAAAAAAAGG";
    const struct {
        std::string name;
        RNA_2nd_Struct structure;
    } cases[] = {
        {"no pairs: the frame only", {}},
        {"one pair", {{0, 9, 1}}},
        {"order kept, not sorted", {{23, 34, 1}, {1, 8, 2}, {2, 7, 1}}},
        {"positions and heights of several digits", {{9, 33, 12}, {10, 22, 104}}},
    };
    // The cases reach from an empty list to a height of three digits, where column widths could
    // shift.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        Write_Pair_Listing(out, sequence, c.structure);
        EXPECT_EQ(out.str(), Listing(sequence, c.structure));
    }
}

}  // namespace
