#include "system/thread_start.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <thread>
#include <vector>

int32_t Startable_Thread_Count(int32_t wanted) {
    std::atomic<bool> released{false};
    std::vector<std::thread> started;
    started.reserve(static_cast<std::size_t>(wanted > 1 ? wanted - 1 : 0));
    for (int32_t k = 1; k < wanted; ++k) {
        try {
            // A thread's first allocation gives it the allocator's arena, which takes address
            // space too, and which later threads are given again.
            started.emplace_back([&released] {
                std::free(std::malloc(1));
                released.wait(false);
            });
        } catch (const std::exception&) {
            break;
        }
    }
    released = true;
    released.notify_all();
    for (std::thread& thread : started) thread.join();
    return static_cast<int32_t>(started.size()) + 1;
}

void Share_One_Allocator_Arena() {
    mallopt(M_ARENA_MAX, 1);
}
