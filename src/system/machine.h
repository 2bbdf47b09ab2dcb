#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

// Gives the soft address-space limit of this process (RLIMIT_AS), the largest size_t when
// there is none.
std::size_t Address_Space_Limit();

// Where the memory figures are read from; the defaults are this process's own.
struct Memory_Sources {
    // "MemAvailable: N kB", what the system can give without swapping.
    std::filesystem::path meminfo = "/proc/meminfo";
    // "VmSize: N kB", the address space in use, which counts against addressSpaceLimit.
    std::filesystem::path processStatus = "/proc/self/status";
    // The control groups of the process, one "id:controllers:/path" line each.
    std::filesystem::path ownCgroups = "/proc/self/cgroup";
    // Where the control group hierarchies are mounted.
    std::filesystem::path cgroupRoot = "/sys/fs/cgroup";
    std::size_t addressSpaceLimit = Address_Space_Limit();
};

// Gives the bytes of memory the process can still have: the least of what the system
// leaves available, what each memory control group above it leaves under its limit (its
// reclaimable file cache counted as free) and what its address-space limit leaves (all of
// it when its use cannot be read); any other figure that cannot be read does not count, and
// when none can, gives the largest size_t.
std::size_t Available_Memory_Bytes(const Memory_Sources& sources = Memory_Sources());

// Gives true when standard error is a terminal, where progress may be shown.
bool Standard_Error_Is_Terminal();

// Gives a byte count rounded to the nearest whole unit, halves up, for a person to read:
// megabytes below 999.5 MB (at least "1 MB"), gigabytes from there, such as "350 MB" or
// "4000 GB".
std::string Rounded_Size(std::size_t bytes);

// Gives a duration rounded for a person to read: whole seconds below a minute, whole
// minutes below an hour, then hours and minutes, such as "12 s", "4 min" or "1 h 30 min".
std::string Rounded_Duration(double seconds);
