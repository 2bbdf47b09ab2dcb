/*
 * Checks how the thread count is chosen from an environment variable, a CPU quota and the affinity
 * mask of the calling thread. The variable and the mask outlive a single test, so each test that
 * changes one puts it back. The quota parser reads from a stream, so its cases need no real quota.
 */
#include "system/threads.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>

#include <optional>
#include <sstream>
#include <string>

namespace {

// Sets RNA_FOLD_THREADS, or unsets it, for as long as it lives.
class Threads_Variable {
  public:
    explicit Threads_Variable(const std::optional<std::string>& value) {
        // Copies the text before the variable changes, since setenv or unsetenv may invalidate the
        // pointer getenv gave.
        if (const char* old = std::getenv("RNA_FOLD_THREADS")) saved = old;
        if (value) {
            setenv("RNA_FOLD_THREADS", value->c_str(), 1);
        } else {
            unsetenv("RNA_FOLD_THREADS");
        }
    }
    ~Threads_Variable() {
        if (saved) {
            setenv("RNA_FOLD_THREADS", saved->c_str(), 1);
        } else {
            unsetenv("RNA_FOLD_THREADS");
        }
    }
    // A copy would restore the variable a second time, perhaps over a newer value.
    Threads_Variable(const Threads_Variable&) = delete;
    Threads_Variable& operator=(const Threads_Variable&) = delete;

  private:
    std::optional<std::string> saved;
};

TEST(Thread_Count, TakesAPositiveNumberFromTheVariableAndOtherwiseTheUsableCores) {
    const int32_t cores = Usable_Core_Count();
    // Large numbers are capped, 100000 giving 1024. Text after the digits rejects the value, while
    // a leading blank does not.
    const struct {
        std::optional<std::string> value;
        int32_t threads;
    } cases[] = {{std::nullopt, cores}, {"1", 1},      {"3", 3},      {"64", 64},
                 {"100000", 1024},      {"0", cores},  {"-2", cores}, {"", cores},
                 {"four", cores},       {"4x", cores}, {" 4", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        const Threads_Variable variable(c.value);
        EXPECT_EQ(Thread_Count(), c.threads);
    }
}

TEST(Quota_Cores, RoundsTheQuotaUpToWholeCoresAndIgnoresWhatIsNotOne) {
    // The fields are quota and period: 150000 / 100000 is 1.5 and gives 2 cores. 0 stands for no
    // usable quota.
    const struct {
        std::string cpuMax;
        int32_t cores;
    } cases[] = {{"max 100000\n", 0}, {"200000 100000\n", 2}, {"150000 100000", 2},
                 {"50000 100000", 1}, {"1 100000", 1},        {"0 100000", 0},
                 {"-5 100000", 0},    {"12x 100000", 0},      {"100000 0", 0},
                 {"100000 abc", 0},   {"100000", 0},          {"", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cpuMax);
        std::istringstream cpuMax(c.cpuMax);
        EXPECT_EQ(Quota_Cores(cpuMax), c.cores);
    }
}

TEST(Usable_Core_Count, FollowsTheAffinityMask) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    const int32_t before = Usable_Core_Count();
    EXPECT_GE(before, 1);
    // Only an upper bound, as the count may be lower than the mask allows.
    EXPECT_LE(before, CPU_COUNT(&all));
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    // EXPECT rather than ASSERT, so that a failure here still reaches the line that restores the
    // mask.
    EXPECT_EQ(Usable_Core_Count(), 1);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(Usable_Core_Count(), before);
}

}  // namespace
