#include "api/memory_ledger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// A share is checked against what the running ones hold, within both the limit and what the
// machine leaves, and all of it comes back.
TEST(Memory_Ledger, CountsTheSharesOfRunningAnalyses) {
    std::size_t machine = 1000;
    Memory_Ledger ledger(600, [&machine] { return machine; });
    EXPECT_EQ(ledger.Left(), 600u);
    {
        const Memory_Share first(ledger, 400);
        ASSERT_TRUE(first.Held());
        EXPECT_EQ(ledger.Left(), 200u);
        const Memory_Share second(ledger, 300);
        EXPECT_FALSE(second.Held());
        const Memory_Share third(ledger, 200);
        EXPECT_TRUE(third.Held());
        EXPECT_EQ(ledger.Left(), 0u);
        machine = 100;
        EXPECT_EQ(ledger.Left(), 0u);
    }
    EXPECT_EQ(ledger.Taken(), 0u);
    EXPECT_EQ(ledger.Left(), 100u);
    machine = 1000;
    EXPECT_FALSE(ledger.Take(601));
    EXPECT_EQ(ledger.Taken(), 0u);
}

// Shares taken and given back on many threads at once never exceed the limit together.
TEST(Memory_Ledger, NeverGivesMoreThanTheLimitAcrossThreads) {
    Memory_Ledger ledger(10, [] { return std::size_t{1000}; });
    std::atomic<int> holding{0};
    std::atomic<int> most{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int k = 0; k < 2000; ++k) {
                const Memory_Share share(ledger, 3);
                if (!share.Held()) continue;
                const int now = ++holding;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                --holding;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_LE(most.load(), 3);
    EXPECT_EQ(ledger.Taken(), 0u);
}

}  // namespace
