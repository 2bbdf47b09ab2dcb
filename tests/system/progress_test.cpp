/*
 * Checks, byte for byte, what the progress displays for a fill and a batch write to a stream. Each
 * update starts with a carriage return so that it overdraws the previous one, and the destructor
 * blanks the line. The displays therefore live in inner blocks: the check after a block also sees
 * the wipe. Most fill tests pass in a clock moved by hand, so no result depends on real time.
 */
#include "system/progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "fill_hold.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;

// A clock that stands still until the test moves it.
struct Test_Clock {
    std::chrono::steady_clock::time_point now{};
    Progress_Clock Reader() {
        // The lambda captures this, so the clock must outlive every display that reads it, and a
        // later change of now is seen at once.
        return [this] { return now; };
    }
};

// Gives the bytes that wipe a progress line of that length.
std::string Wipe(std::size_t length) {
    return '\r' + std::string(length, ' ') + '\r';
}

TEST(Fill_Progress, ShowsNothingWithinTheQuietSpellThenEachNewPercentageAndWipesItsLine) {
    Test_Clock clock;
    std::ostringstream out;
    {
        Fill_Progress progress(&out, 1000ms, 3000, {}, clock.Reader());
        progress(0.10);
        clock.now += 999ms;
        progress(0.20);
        EXPECT_EQ(out.str(), "") << "shown within the quiet spell";
        clock.now += 1ms;
        // Exactly 1000 ms have passed, which ends the quiet spell. 0.305 and 0.309 both cut down
        // to 30%, so the second one writes nothing.
        progress(0.305);
        progress(0.309);
        progress(0.5);
        progress(1.0);
        EXPECT_EQ(out.str(),
                  "\rFolding 3000 bases: 30%\rFolding 3000 bases: 50%"
                  "\rFolding 3000 bases: 100%");
    }
    EXPECT_TRUE(out.str().ends_with("100%" + Wipe(std::string("Folding 3000 bases: 100%").size())))
        << out.str();
}

TEST(Fill_Progress, WritesNothingWithoutAStreamAndNothingToWipeWhenNeverShown) {
    Test_Clock clock;
    std::ostringstream out;
    {
        Fill_Progress shown(nullptr, 0ms, 3000, {}, clock.Reader());
        shown(0.5);
        // The clock never moves, so even the final 1.0 falls within the hour and leaves no line to
        // wipe.
        Fill_Progress quiet(&out, 1h, 3000, {}, clock.Reader());
        quiet(0.5);
        quiet(1.0);
    }
    EXPECT_EQ(out.str(), "");
}

TEST(Fill_Progress, ThePaceOfTheEnvironmentReplacesTheQuietSpell) {
    Test_Clock clock;
    std::ostringstream out;
    const Progress_Pace pace{0ms, ""};
    {
        Fill_Progress progress(&out, 1h, 12, pace, clock.Reader());
        // Shown although the clock stands at its start: the pace's 0 ms overrules the hour, and 0%
        // counts as a new percentage.
        progress(0.0);
    }
    EXPECT_EQ(out.str(), "\rFolding 12 bases: 0%" + Wipe(20));
}

TEST(Fill_Progress, FirstReportShowsItsLineThenWaitsUntilTheHoldIsReleased) {
    const Temp_Folder folder;
    Fill_Hold hold(folder.path / "hold");
    std::ostringstream out;
    // Atomic because this thread reads it while the fill thread may be writing it.
    std::atomic<bool> returned{false};
    std::thread fill([&] {
        Fill_Progress progress(&out, 0ms, 500, {0ms, hold.Path().string()});
        progress(0.25);
        returned = true;
        // Once released, no later report holds again.
        progress(0.5);
    });
    ASSERT_TRUE(hold.Wait_Until_Held(60)) << "the first report did not wait at the hold";
    EXPECT_FALSE(returned) << "the report went on before the hold was released";
    hold.Release();
    // The display is destroyed on the fill thread, so after the join the stream holds the wipe too
    // and can be read without a race.
    fill.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(out.str(), "\rFolding 500 bases: 25%\rFolding 500 bases: 50%" + Wipe(22));
}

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
            // Empties the stream so that the check after the block sees only what the destructor
            // writes.
            out.str("");
        }
        // The wipe covers the widest line shown, not the last text: with the size unknown, 30
        // blanks although the last text has 25 characters.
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
