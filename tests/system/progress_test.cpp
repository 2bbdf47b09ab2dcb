#include "system/progress.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

TEST(Batch_Progress, ShowsRecordsBasesAndTheShareOfAKnownInputThenWipesIt) {
    const struct {
        std::string name;
        std::size_t inputBytes;
        std::string first;
        std::string second;
    } cases[] = {
        {"size known", 2000, "Folded 1 record, 12 bases, 1% of the input",
         "Folded 300 records, 3600 bases, 99% of the input"},
        {"size unknown", 0, "Folded 1 record, 12 bases", "Folded 300 records, 3600 bases"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        {
            Batch_Progress progress(&out, c.inputBytes);
            progress.Show(1, 12, 20);
            EXPECT_EQ(out.str(), "\r" + c.first);
            // Never 100 % before the end, and a shorter line blanks the rest of a longer one.
            progress.Show(300, 3600, 2000);
            progress.Show(1, 12, 20);
            EXPECT_EQ(out.str(), "\r" + c.first + "\r" + c.second + "\r" + c.first +
                                     std::string(c.second.size() - c.first.size(), ' '));
            out.str("");
        }
        std::string wiped(c.second.size() + 2, ' ');
        wiped.front() = wiped.back() = '\r';
        EXPECT_EQ(out.str(), wiped);
    }
    std::ostringstream out;
    {
        Batch_Progress progress(&out, 100);
        progress.Wipe();
    }
    EXPECT_EQ(out.str(), "") << "nothing shown, nothing to wipe";
    Batch_Progress silent(nullptr, 100);
    EXPECT_FALSE(silent.Shows());
    silent.Show(1, 1, 1);
}

}  // namespace
