#include "analysis/gmp_memory.h"

#include <gmpxx.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <new>
#include <string>

#include "analysis/kept_fold.h"
#include "sanitizers.h"

namespace {

// Gives the bytes of address space the process holds now.
std::size_t Address_Space_Bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Limits the address space of this process to what it holds now and room more bytes.
void Leave_Room_For(std::size_t room) {
    const rlim_t limit = Address_Space_Bytes() + room;
    const rlimit address{limit, limit};
    setrlimit(RLIMIT_AS, &address);
}

// Runs run in a child process and gives its wait status, so that an abort ends the child, not
// the test.
int Status_In_Child(const std::function<int()>& run) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) _exit(run());
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

// Expects the child's status to be a normal exit with code 0.
void Expect_Clean_Exit(int status) {
    EXPECT_TRUE(WIFEXITED(status)) << (WIFSIGNALED(status) ? "killed by signal " : "status ")
                                   << (WIFSIGNALED(status) ? WTERMSIG(status) : status);
    if (WIFEXITED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

// Gives 0 when an integer that finds no memory throws std::bad_alloc and one made before it
// lives on, another number otherwise; aborts when GMP's own functions are in use.
int Huge_Integer_Throws() {
    mpz_class kept = 12345;
    Leave_Room_For(std::size_t{64} << 20U);
    try {
        mpz_class huge = 1;
        huge <<= std::size_t{1} << 33U;
        return 2;
    } catch (const std::bad_alloc&) {
    }
    kept *= 2;
    return kept == 24690 ? 0 : 3;
}

TEST(Gmp_Memory, AnIntegerThatFindsNoMemoryThrowsBadAllocInsteadOfAborting) {
    if (Under_Sanitizer()) GTEST_SKIP() << "a sanitiser's shadow memory needs the address space";
    Expect_Clean_Exit(Status_In_Child([] {
        Use_Gmp_Memory_Functions();
        return Huge_Integer_Throws();
    }));
}

TEST(Gmp_Memory, CountingSetsTheFunctionsForEveryFrontEnd) {
    if (Under_Sanitizer()) GTEST_SKIP() << "a sanitiser's shadow memory needs the address space";
    // Every front end counts through Kept_Fold, so its first count sets them.
    Expect_Clean_Exit(Status_In_Child([] {
        Kept_Fold fold{Field_Names{}};
        std::string message;
        if (!fold.Fill("GGGAAAACCC", Fold_Options(), 1, std::numeric_limits<std::size_t>::max(), {},
                       message) ||
            !fold.Count(std::numeric_limits<std::size_t>::max(), message)) {
            return 4;
        }
        return Huge_Integer_Throws();
    }));
}

}  // namespace
