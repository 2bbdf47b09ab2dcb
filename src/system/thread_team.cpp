#include "system/thread_team.h"

#include <pthread.h>
#include <sys/resource.h>

// After a C library header, which tells whether it is glibc.
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <exception>
#include <mutex>
#include <new>
#include <vector>

namespace {

#if defined(__GLIBC__)
// The address space each arena of glibc's allocator but the first reserves on 64-bit machines:
// a heap of twice the largest mmap threshold of 32 MB.
constexpr rlim_t arenaReservedBytes = rlim_t{64} << 20U;
// More arenas than this would not make threads wait less: glibc's own default is eight per
// core.
constexpr rlim_t mostArenas = 1024;
#endif

// What one started member needs: the work, its number, and where the first exception of the
// team goes.
struct Member {
    const std::function<void(int32_t)>* work = nullptr;
    int32_t number = 0;
    std::mutex* failureLock = nullptr;
    std::exception_ptr* failure = nullptr;
};

void Run_Member(const Member& member) {
    try {
        (*member.work)(member.number);
    } catch (...) {
        const std::lock_guard<std::mutex> hold(*member.failureLock);
        if (!*member.failure) *member.failure = std::current_exception();
    }
}

void* Start_Member(void* member) {
    Run_Member(*static_cast<const Member*>(member));
    return nullptr;
}

}  // namespace

int32_t Run_Thread_Team(int32_t wanted, const std::function<void(int32_t member)>& work) {
    std::mutex failureLock;
    std::exception_ptr failure;
    std::vector<Member> members;
    std::vector<pthread_t> started;
    pthread_attr_t attributes;
    bool haveAttributes = false;
    if (wanted > 1) {
        try {
            members.resize(static_cast<std::size_t>(wanted));
            started.reserve(static_cast<std::size_t>(wanted));
        } catch (const std::bad_alloc&) {
            members.clear();
        }
        haveAttributes = !members.empty() && pthread_attr_init(&attributes) == 0;
        if (haveAttributes && pthread_attr_setstacksize(&attributes, teamStackBytes) != 0) {
            pthread_attr_destroy(&attributes);
            haveAttributes = false;
        }
    }
    if (haveAttributes) {
        for (int32_t k = 1; k < wanted; ++k) {
            Member& member = members[static_cast<std::size_t>(k)];
            member = Member{&work, k, &failureLock, &failure};
            pthread_t thread;
            if (pthread_create(&thread, &attributes, Start_Member, &member) != 0) break;
            started.push_back(thread);
        }
        pthread_attr_destroy(&attributes);
    }
    Run_Member(Member{&work, 0, &failureLock, &failure});
    for (const pthread_t thread : started) pthread_join(thread, nullptr);
    if (failure) std::rethrow_exception(failure);
    return static_cast<int32_t>(started.size()) + 1;
}

namespace {

// What the thread of Run_On_Ample_Stack runs, and what comes back from it.
struct Ample_Stack_Run {
    const std::function<int()>* work = nullptr;
    int result = 0;
    std::exception_ptr failure;
};

// Runs the work of an Ample_Stack_Run on the thread that starts here, keeping what it gave.
void* Run_Ample(void* run) {
    auto& ample = *static_cast<Ample_Stack_Run*>(run);
    try {
        ample.result = (*ample.work)();
    } catch (...) {
        ample.failure = std::current_exception();
    }
    return nullptr;
}

}  // namespace

int Run_On_Ample_Stack(const std::function<int()>& work) {
    rlimit stack{};
    if (getrlimit(RLIMIT_STACK, &stack) != 0 || stack.rlim_cur == RLIM_INFINITY ||
        stack.rlim_cur >= teamStackBytes) {
        return work();
    }
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return work();
    Ample_Stack_Run run{&work, 0, nullptr};
    pthread_t thread;
    const bool started = pthread_attr_setstacksize(&attributes, teamStackBytes) == 0 &&
                         pthread_create(&thread, &attributes, Run_Ample, &run) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) return work();
    pthread_join(thread, nullptr);
    if (run.failure) std::rethrow_exception(run.failure);
    return run.result;
}

void Fit_Allocator_Arenas_To_Address_Space() {
    // Only glibc's allocator keeps arenas per thread; other C libraries have no such option.
#if defined(__GLIBC__)
    rlimit addressSpace{};
    if (getrlimit(RLIMIT_AS, &addressSpace) != 0 || addressSpace.rlim_cur == RLIM_INFINITY) {
        return;
    }
    const rlim_t extraArenas = addressSpace.rlim_cur / 8 / arenaReservedBytes;
    mallopt(M_ARENA_MAX, static_cast<int>(1 + std::min<rlim_t>(extraArenas, mostArenas)));
#endif
}
