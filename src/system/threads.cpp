/*
 * Settles a thread count by precedence: a valid environment value wins outright, even above the
 * core count; otherwise the affinity mask's count is used, lowered by any control group quota.
 */
#include "system/threads.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>

int32_t Quota_Cores(std::istream& cpuMax) {
    std::string quota;
    std::string period;
    if (!(cpuMax >> quota >> period) || quota == "max") return 0;
    char* end = nullptr;
    const long long allowed = std::strtoll(quota.c_str(), &end, 10);
    if (*end != '\0' || allowed <= 0) return 0;
    const long long length = std::strtoll(period.c_str(), &end, 10);
    if (*end != '\0' || length <= 0) return 0;
    // A quota of 150000 over a period of 100000 gives 1 + 1 = 2, and 50000 gives 0 + 1 = 1, so a
    // positive quota never yields the 0 that means none.
    const long long cores = allowed / length + (allowed % length != 0 ? 1 : 0);
    return static_cast<int32_t>(std::min<long long>(cores, std::numeric_limits<int32_t>::max()));
}

int32_t Usable_Core_Count() {
    int32_t cores = 1;
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) cores = std::max(1, CPU_COUNT(&mask));
    std::ifstream cpuMax("/sys/fs/cgroup/cpu.max");
    // If the file cannot be opened, the first read fails and gives 0, which leaves the affinity
    // count as it is.
    const int32_t quota = Quota_Cores(cpuMax);
    if (quota > 0) cores = std::min(cores, quota);
    return cores;
}

int32_t Thread_Count() {
    if (const char* text = std::getenv("RNA_FOLD_THREADS")) {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        // Trailing text rejects the whole value, so "8x" falls back to the core count, while 5000
        // is cut to 1024.
        if (end != text && *end == '\0' && value > 0) {
            return static_cast<int32_t>(std::min<long>(value, 1024));
        }
    }
    return Usable_Core_Count();
}
