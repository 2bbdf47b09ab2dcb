#include "system/machine.h"

#include <sys/resource.h>
#include <unistd.h>

#if defined(__EMSCRIPTEN__)
#include <emscripten/heap.h>
#include <malloc.h>
#endif

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t unknown = std::numeric_limits<std::size_t>::max();
constexpr std::size_t bytesPerKilobyte = 1024;

// Gives the value of a "Name: N kB" line of a /proc file in bytes, or unknown.
std::size_t Kilobyte_Line(const fs::path& file, const std::string& name) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        std::size_t kilobytes = 0;
        if (words >> key >> kilobytes && key == name + ":") {
            return kilobytes > unknown / bytesPerKilobyte ? unknown : kilobytes * bytesPerKilobyte;
        }
    }
    return unknown;
}

// Gives the number a control group file starts with, or unknown for "max", nothing or
// anything else.
std::size_t Cgroup_Number(const fs::path& file) {
    std::ifstream in(file);
    std::size_t value = 0;
    if (in >> value) return value;
    return unknown;
}

// Gives the value of a "key N" line of a memory.stat file, or 0.
std::size_t Stat_Value(const fs::path& file, const std::string& key) {
    std::ifstream in(file);
    std::string name;
    std::size_t value = 0;
    while (in >> name >> value) {
        if (name == key) return value;
    }
    return 0;
}

// The files that give a memory control group's limit, usage and reclaimable file cache, in
// one of the two hierarchies.
struct Cgroup_Files {
    fs::path folder;
    const char* limit;
    const char* usage;
    const char* inactiveFile;
};

// Gives what one control group leaves under its limit, or unknown.
std::size_t Cgroup_Headroom(const Cgroup_Files& files) {
    const std::size_t limit = Cgroup_Number(files.folder / files.limit);
    const std::size_t usage = Cgroup_Number(files.folder / files.usage);
    if (limit == unknown || usage == unknown) return unknown;
    const std::size_t cache = Stat_Value(files.folder / "memory.stat", files.inactiveFile);
    const std::size_t held = usage - std::min(usage, cache);
    return limit > held ? limit - held : 0;
}

// Gives the folders of the memory control groups of the process, its own first and then each
// one above it up to the root of the hierarchy, with the files to read in them.
std::vector<Cgroup_Files> Memory_Cgroups(const Memory_Sources& sources) {
    std::vector<Cgroup_Files> groups;
    std::ifstream in(sources.ownCgroups);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        fs::path path = fs::path(line.substr(second + 1)).relative_path();
        Cgroup_Files files;
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            // The unified hierarchy sits at the root, or beside the others in a hybrid setup.
            const fs::path unified = sources.cgroupRoot / "unified";
            // A folder that cannot be looked at is not there, never a reason to end.
            std::error_code unreadable;
            files = {fs::exists(unified, unreadable) ? unified : sources.cgroupRoot, "memory.max",
                     "memory.current", "inactive_file"};
        } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
            files = {sources.cgroupRoot / "memory", "memory.limit_in_bytes",
                     "memory.usage_in_bytes", "total_inactive_file"};
        } else {
            continue;
        }
        const fs::path base = files.folder;
        while (true) {
            files.folder = base / path;
            groups.push_back(files);
            if (path.empty()) break;
            path = path.parent_path();
        }
    }
    return groups;
}

}  // namespace

std::size_t Address_Space_Limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return unknown;
    return static_cast<std::size_t>(limit.rlim_cur);
}

std::size_t Available_Memory_Bytes(const Memory_Sources& sources) {
    std::size_t available = Kilobyte_Line(sources.meminfo, "MemAvailable");
    for (const Cgroup_Files& group : Memory_Cgroups(sources)) {
        available = std::min(available, Cgroup_Headroom(group));
    }
    if (sources.addressSpaceLimit != unknown) {
        // Without the figure of what is in use, the limit itself still bounds what is left.
        std::size_t used = Kilobyte_Line(sources.processStatus, "VmSize");
        if (used == unknown) used = 0;
        available = std::min(
            available, sources.addressSpaceLimit > used ? sources.addressSpaceLimit - used : 0);
    }
#if defined(__EMSCRIPTEN__)
    // A WebAssembly module reads no /proc: what its memory may still grow to, with what its
    // allocator holds free, is what is left.
    const std::size_t most = emscripten_get_heap_max();
    const std::size_t held = emscripten_get_heap_size();
    available = std::min(
        available, (most > held ? most - held : 0) + static_cast<std::size_t>(mallinfo().fordblks));
#endif
    return available;
}

bool Standard_Error_Is_Terminal() {
    return isatty(STDERR_FILENO) == 1;
}

std::string Rounded_Size(std::size_t bytes) {
    constexpr std::size_t megabyte = 1'000'000;
    constexpr std::size_t gigabyte = 1'000'000'000;
    const auto rounded = [bytes](std::size_t unit) {
        return bytes / unit + (bytes % unit >= unit / 2 ? 1 : 0);
    };
    if (rounded(megabyte) >= 1000) return std::to_string(rounded(gigabyte)) + " GB";
    return std::to_string(std::max<std::size_t>(1, rounded(megabyte))) + " MB";
}

std::string Rounded_Duration(double seconds) {
    constexpr long long perMinute = 60;
    const long long wholeSeconds = std::llround(std::max(0.0, seconds));
    if (wholeSeconds < perMinute) return std::to_string(wholeSeconds) + " s";
    const long long minutes = std::llround(std::max(0.0, seconds) / perMinute);
    if (minutes < perMinute) return std::to_string(minutes) + " min";
    const std::string hours = std::to_string(minutes / perMinute) + " h";
    return minutes % perMinute == 0 ? hours
                                    : hours + " " + std::to_string(minutes % perMinute) + " min";
}
