#include "system/machine.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>

namespace {

constexpr std::size_t bytesPerKilobyte = 1024;

// Gives the value of a "Name: N kB" line of /proc/meminfo, or nothing.
std::size_t Meminfo_Bytes(const std::string& name) {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::size_t kilobytes = 0;
    std::string unit;
    while (meminfo >> key >> kilobytes >> unit) {
        if (key == name + ":") return kilobytes * bytesPerKilobyte;
    }
    return std::numeric_limits<std::size_t>::max();
}

// Gives the first number in a control group file, or nothing when it holds "max" or none.
std::size_t Cgroup_Number(const char* path) {
    std::ifstream file(path);
    std::size_t value = 0;
    if (file >> value) return value;
    return std::numeric_limits<std::size_t>::max();
}

}  // namespace

std::size_t Available_Memory_Bytes() {
    std::size_t available = Meminfo_Bytes("MemAvailable");
    const std::size_t limit = Cgroup_Number("/sys/fs/cgroup/memory.max");
    const std::size_t used = Cgroup_Number("/sys/fs/cgroup/memory.current");
    if (limit != std::numeric_limits<std::size_t>::max() &&
        used != std::numeric_limits<std::size_t>::max()) {
        available = std::min(available, limit > used ? limit - used : 0);
    }
    return available;
}

bool Standard_Error_Is_Terminal() {
    return isatty(STDERR_FILENO) == 1;
}

std::string Rounded_Size(std::size_t bytes) {
    constexpr double gigabyte = 1e9;
    constexpr double megabyte = 1e6;
    std::ostringstream text;
    text.precision(0);
    text << std::fixed;
    if (bytes >= gigabyte) {
        text << static_cast<double>(bytes) / gigabyte << " GB";
    } else {
        text << std::max(1.0, static_cast<double>(bytes) / megabyte) << " MB";
    }
    return text.str();
}
