#include "system/threads.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Gives the cores that the control group's cpu.max quota allows, rounded up, or 0 when no
// quota is set or it cannot be read.
int32_t Cgroup_Quota_Cores() {
    std::ifstream file("/sys/fs/cgroup/cpu.max");
    std::string quota;
    long long period = 0;
    if (!(file >> quota >> period) || quota == "max" || period <= 0) return 0;
    const long long allowed = std::stoll(quota);
    if (allowed <= 0) return 0;
    return static_cast<int32_t>((allowed + period - 1) / period);
}

}  // namespace

int32_t Usable_Core_Count() {
    int32_t cores = 1;
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) cores = std::max(1, CPU_COUNT(&mask));
    const int32_t quota = Cgroup_Quota_Cores();
    if (quota > 0) cores = std::min(cores, quota);
    return cores;
}

int32_t Thread_Count() {
    if (const char* text = std::getenv("RNA_FOLD_THREADS")) {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && value > 0) {
            return static_cast<int32_t>(std::min<long>(value, 1024));
        }
    }
    return Usable_Core_Count();
}
