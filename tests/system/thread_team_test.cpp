#include "system/thread_team.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sanitizers.h"

namespace {

// Gives the address space the process uses now, in bytes, from its status file.
std::size_t Address_Space_In_Use() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    }
    return 0;
}

// Runs check in a child process and gives its exit status, -1 when a signal ended it.
template <typename Check>
int In_Child(Check check) {
    const pid_t child = fork();
    if (child == 0) _exit(check());
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Gives the number of arenas the allocator has made, from its own report.
std::size_t Arena_Count() {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* report = open_memstream(&text, &size);
    if (report == nullptr) return 0;
    malloc_info(0, report);
    std::fclose(report);
    const std::string xml(text, size);
    std::free(text);
    std::size_t arenas = 0;
    for (std::size_t at = xml.find("<heap nr="); at != std::string::npos;
         at = xml.find("<heap nr=", at + 1)) {
        ++arenas;
    }
    return arenas;
}

// glibc marks each chunk that an arena other than the main one holds by this bit of the size
// word in front of it.
constexpr std::size_t nonMainArenaBit = 4;

// Has threads threads allocate at the same time, each its first block, the way the members
// of a team start their work; gives how many of the blocks came from an arena other than the
// main one, which every thread would otherwise share.
int Allocate_On_Threads(int threads) {
    std::barrier allAllocated(threads);
    std::atomic<int> outsideMain{0};
    std::vector<std::thread> started;
    for (int k = 0; k < threads; ++k) {
        started.emplace_back([&allAllocated, &outsideMain] {
            void* block = std::malloc(64);
            // What lies in front of the block is the allocator's, unseen by the compiler.
            asm volatile("" : "+r"(block));
            std::size_t sizeWord = 0;
            std::memcpy(&sizeWord, static_cast<char*>(block) - sizeof sizeWord, sizeof sizeWord);
            if ((sizeWord & nonMainArenaBit) != 0) ++outsideMain;
            allAllocated.arrive_and_wait();
            std::free(block);
        });
    }
    for (std::thread& thread : started) thread.join();
    return outsideMain;
}

// Runs a team over a queue of items and gives the number of times each item was done.
std::vector<int> Items_Done(int32_t wanted, std::size_t itemCount, int32_t* started) {
    std::vector<std::atomic<int>> done(itemCount);
    std::atomic<std::size_t> next{0};
    *started = Run_Thread_Team(wanted, [&](int32_t) {
        for (std::size_t k = next.fetch_add(1); k < itemCount; k = next.fetch_add(1)) {
            done[k].fetch_add(1);
        }
    });
    std::vector<int> counts;
    for (const auto& count : done) counts.push_back(count.load());
    return counts;
}

TEST(Run_Thread_Team, RunsEveryMemberOnceWithTheCallerAsMemberZero) {
    for (const int32_t wanted : {-3, 0, 1, 2, 7}) {
        SCOPED_TRACE(wanted);
        std::mutex lock;
        std::multiset<int32_t> members;
        bool zeroOnCaller = false;
        const std::thread::id caller = std::this_thread::get_id();
        const int32_t started = Run_Thread_Team(wanted, [&](int32_t member) {
            const std::lock_guard<std::mutex> hold(lock);
            members.insert(member);
            if (member == 0) zeroOnCaller = std::this_thread::get_id() == caller;
        });
        EXPECT_EQ(started, std::max(wanted, 1));
        std::multiset<int32_t> expected;
        for (int32_t k = 0; k < started; ++k) expected.insert(k);
        EXPECT_EQ(members, expected);
        EXPECT_TRUE(zeroOnCaller);
    }
}

TEST(Run_Thread_Team, AnExceptionOfAnyMemberIsThrownAfterAllFinished) {
    std::atomic<int> finished{0};
    EXPECT_THROW(Run_Thread_Team(4,
                                 [&](int32_t member) {
                                     finished.fetch_add(1);
                                     if (member == 2) throw std::runtime_error("member 2");
                                 }),
                 std::runtime_error);
    EXPECT_EQ(finished.load(), 4);
}

TEST(Run_Thread_Team, ThreadsThatCannotStartMeanASmallerTeamThatDoesAllTheWork) {
    if (Under_Sanitizer()) {
        GTEST_SKIP() << "a sanitizer needs far more address space than the limit here leaves";
    }
    // An address-space limit a few stacks above what the process holds lets some members
    // start and not all: the team is smaller and still does every item exactly once.
    const int status = In_Child([] {
        const std::size_t limit = Address_Space_In_Use() + 3 * teamStackBytes + (4U << 20U);
        const rlimit capped{limit, limit};
        if (setrlimit(RLIMIT_AS, &capped) != 0) return 10;
        int32_t started = 0;
        const std::vector<int> done = Items_Done(64, 10000, &started);
        if (started < 1 || started >= 64) return 11;
        return std::all_of(done.begin(), done.end(), [](int count) { return count == 1; }) ? 0 : 12;
    });
    EXPECT_EQ(status, 0);
}

TEST(Run_Thread_Team, MembersGetTheTeamStackWhateverTheStackLimitSays) {
    // glibc gives new threads RLIMIT_STACK as their stack unless told otherwise, so a large
    // limit would make every member reserve that much address space.
    const int status = In_Child([] {
        const rlimit large{std::size_t{1} << 32, RLIM_INFINITY};
        if (setrlimit(RLIMIT_STACK, &large) != 0) return 10;
        std::atomic<std::size_t> stackBytes{0};
        Run_Thread_Team(2, [&](int32_t member) {
            if (member == 0) return;
            pthread_attr_t attributes;
            std::size_t size = 0;
            if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
                pthread_attr_getstacksize(&attributes, &size);
                pthread_attr_destroy(&attributes);
            }
            stackBytes = size;
        });
        return stackBytes.load() == teamStackBytes ? 0 : 11;
    });
    EXPECT_EQ(status, 0);
}

TEST(Fit_Allocator_Arenas_To_Address_Space, WithoutALimitThreadsAllocateInArenasOfTheirOwn) {
    if (Under_Sanitizer()) GTEST_SKIP() << "a sanitizer brings an allocator of its own";
    // One arena shared by every thread makes the small allocations of counting wait for each
    // other: a batch counted on fifteen threads took as long as on one.
    const int status = In_Child([] {
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        if (setrlimit(RLIMIT_AS, &unlimited) != 0) return 10;
        Fit_Allocator_Arenas_To_Address_Space();
        return Allocate_On_Threads(8) == 8 ? 0 : 11;
    });
    EXPECT_EQ(status, 0);
}

TEST(Fit_Allocator_Arenas_To_Address_Space, UnderALimitTheArenasLeaveRoomForTheWork) {
    if (Under_Sanitizer()) GTEST_SKIP() << "a sanitizer brings an allocator of its own";
    // Each new arena reserves 64 MB: eight threads would reserve more than the limit leaves,
    // and the table allocated after them would not fit.
    constexpr std::size_t tableBytes = std::size_t{160} << 20U;
    const int status = In_Child([] {
        const std::size_t limit = Address_Space_In_Use() + (std::size_t{320} << 20U);
        const rlimit capped{limit, limit};
        if (setrlimit(RLIMIT_AS, &capped) != 0) return 10;
        // Arenas that earlier tests of this process made stay; no new one goes past the bound.
        const std::size_t before = Arena_Count();
        Fit_Allocator_Arenas_To_Address_Space();
        Allocate_On_Threads(8);
        const std::size_t allowed = 1 + limit / 8 / (std::size_t{64} << 20U);
        if (Arena_Count() > std::max(before, allowed)) return 11;
        void* table = std::malloc(tableBytes);
        const bool fits = table != nullptr;
        std::free(table);
        return fits ? 0 : 12;
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
