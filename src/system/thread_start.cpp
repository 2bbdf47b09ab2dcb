#include "system/thread_start.h"

#include <malloc.h>
#include <pthread.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace {

// Gives the stack size the OpenMP runtime gives its threads: OMP_STACKSIZE or GOMP_STACKSIZE
// when set (a number of kilobytes, or with a B, K, M or G suffix), else 0 for the system
// default.
std::size_t Runtime_Stack_Bytes() {
    for (const char* name : {"OMP_STACKSIZE", "GOMP_STACKSIZE"}) {
        const char* text = std::getenv(name);
        if (text == nullptr) continue;
        char* end = nullptr;
        const unsigned long long amount = std::strtoull(text, &end, 10);
        if (end == text) continue;
        while (std::isspace(static_cast<unsigned char>(*end))) ++end;
        std::size_t unit = 1024;
        switch (std::toupper(static_cast<unsigned char>(*end))) {
            case 'B':
                unit = 1;
                break;
            case 'M':
                unit = std::size_t{1} << 20;
                break;
            case 'G':
                unit = std::size_t{1} << 30;
                break;
            default:
                break;
        }
        return static_cast<std::size_t>(amount) * unit;
    }
    return 0;
}

void* Wait_For_Release(void* release) {
    // A thread's first allocation gives it the allocator's arena, which takes address space
    // too, as the runtime's threads will.
    std::free(std::malloc(1));
    auto* flag = static_cast<std::atomic<int>*>(release);
    flag->wait(0, std::memory_order_acquire);
    return nullptr;
}

}  // namespace

int32_t Startable_Thread_Count(int32_t wanted) {
    if (wanted <= 1) return 1;
    // Every extra thread is tried at once and held until all are tried, since a process or
    // address-space limit counts the threads that live at the same time.
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return 1;
    const std::size_t stackBytes = Runtime_Stack_Bytes();
    if (stackBytes > 0) pthread_attr_setstacksize(&attributes, stackBytes);
    std::atomic<int> release{0};
    std::vector<pthread_t> started;
    started.reserve(static_cast<std::size_t>(wanted));
    for (int32_t k = 1; k < wanted; ++k) {
        pthread_t thread;
        if (pthread_create(&thread, &attributes, Wait_For_Release, &release) != 0) break;
        started.push_back(thread);
    }
    pthread_attr_destroy(&attributes);
    release.store(1, std::memory_order_release);
    release.notify_all();
    for (const pthread_t thread : started) pthread_join(thread, nullptr);
    return static_cast<int32_t>(started.size()) + 1;
}

void Share_One_Allocator_Arena() {
    mallopt(M_ARENA_MAX, 1);
}
