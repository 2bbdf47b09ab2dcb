/*
 * Checks the figure for available memory and the rounding of sizes and durations to short texts,
 * each by a table of cases. The memory test builds the system's files for every case in a
 * temporary folder and passes their paths in Memory_Sources, so the result depends on the case and
 * not on the machine that runs the test. The two rounding tests are plain calls whose cases sit on
 * both sides of each change of value or unit.
 */
#include "system/machine.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace {

// Stands for no address-space limit in the input and for no known bound in the result.
constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
// The kB of meminfo and status counts 1024 bytes, while the control group files give plain bytes.
constexpr std::size_t kilobyte = 1024;

// Files of a made-up machine, as (path under the folder, content); a path that ends in '/'
// makes a folder.
using Machine_Files = std::vector<std::pair<std::string, std::string>>;

// MemFree is smaller than MemAvailable here, so a reading of the wrong line shows up as 1024000
// instead of 3072000.
const std::string meminfo =
    "MemTotal:       8000 kB\nMemFree:        1000 kB\nMemAvailable:   3000 kB\n"
    "Buffers:          10 kB\n";
constexpr std::size_t memAvailable = 3000 * kilobyte;

// A group's room is its limit less its use, with inactive file cache not counted as use: 2000000 -
// (1500000 - 1000000) = 1500000. In the first hierarchy total_inactive_file counts and
// inactive_file does not: 2000000 - (500000 - 100000) = 1600000. A group higher up can be the
// tighter one, as /a with 4000000 - 3500000 = 500000 above an unlimited /a/b. Use above a limit
// gives 0 and must not wrap round.
TEST(Available_Memory_Bytes, TakesTheLeastOfTheSystemTheControlGroupsAndTheAddressSpace) {
    const struct {
        std::string name;
        Machine_Files files;
        // The limit itself; the use to subtract comes from VmSize in status: 10000000 - 2000 *
        // 1024 = 7952000. Without that figure the whole limit counts.
        std::size_t addressSpaceLimit;
        std::size_t expected;
    } cases[] = {
        {"no control group", {{"meminfo", meminfo}, {"cgroup", "0::/\n"}}, none, memAvailable},
        {"no control group file", {{"meminfo", meminfo}}, none, memAvailable},
        {"limit max",
         {{"meminfo", meminfo},
          {"cgroup", "0::/user\n"},
          {"fs/cgroup.controllers", "memory\n"},
          {"fs/user/memory.max", "max\n"},
          {"fs/user/memory.current", "100\n"}},
         none,
         memAvailable},
        {"limit below MemAvailable",
         {{"meminfo", meminfo},
          {"cgroup", "0::/user\n"},
          {"fs/cgroup.controllers", "memory\n"},
          {"fs/user/memory.max", "2000000\n"},
          {"fs/user/memory.current", "500000\n"}},
         none,
         1500000},
        {"usage above the limit",
         {{"meminfo", meminfo},
          {"cgroup", "0::/user\n"},
          {"fs/user/memory.max", "1000000\n"},
          {"fs/user/memory.current", "1500000\n"}},
         none,
         0},
        {"file cache the group can drop counts as free",
         {{"meminfo", meminfo},
          {"cgroup", "0::/user\n"},
          {"fs/user/memory.max", "2000000\n"},
          {"fs/user/memory.current", "1500000\n"},
          {"fs/user/memory.stat", "anon 500000\nactive_file 10\ninactive_file 1000000\n"}},
         none,
         1500000},
        {"a group above with less room",
         {{"meminfo", meminfo},
          {"cgroup", "0::/a/b\n"},
          {"fs/a/memory.max", "4000000\n"},
          {"fs/a/memory.current", "3500000\n"},
          {"fs/a/b/memory.max", "max\n"},
          {"fs/a/b/memory.current", "1000\n"}},
         none,
         500000},
        {"the first hierarchy's memory controller",
         {{"meminfo", meminfo},
          {"cgroup", "5:cpu,cpuacct:/\n4:memory:/x\n"},
          {"fs/memory/memory.limit_in_bytes", "9223372036854771712\n"},
          {"fs/memory/memory.usage_in_bytes", "900000000\n"},
          {"fs/memory/x/memory.limit_in_bytes", "2000000\n"},
          {"fs/memory/x/memory.usage_in_bytes", "500000\n"},
          {"fs/memory/x/memory.stat", "inactive_file 7\ntotal_inactive_file 100000\n"}},
         none,
         1600000},
        {"the unified hierarchy beside the first one",
         {{"meminfo", meminfo},
          {"cgroup", "4:memory:/\n0::/u\n"},
          {"fs/memory/", ""},
          {"fs/unified/u/memory.max", "1000000\n"},
          {"fs/unified/u/memory.current", "0\n"}},
         none,
         1000000},
        {"address-space limit",
         {{"meminfo", "MemAvailable: 30000 kB\n"}, {"status", "Name: x\nVmSize:  2000 kB\n"}},
         10'000'000,
         10'000'000 - 2000 * kilobyte},
        {"address space in use above its limit",
         {{"meminfo", meminfo}, {"status", "VmSize:  20000 kB\n"}},
         10'000'000,
         0},
        {"address-space limit but no figure of its use", {{"meminfo", meminfo}}, 1000, 1000},
        {"nothing readable", {}, none, none},
        {"files that hold something else",
         {{"meminfo", "MemAvailable: plenty kB\n"},
          {"cgroup", "0::/user\n"},
          {"fs/user/memory.max", "unlimited\n"},
          {"fs/user/memory.current", "12\n"}},
         none,
         none},
        {"files that are folders",
         {{"meminfo", meminfo},
          {"cgroup", "0::/user\n"},
          {"fs/user/memory.max/", ""},
          {"fs/user/memory.current", "12\n"}},
         none,
         memAvailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps the files of one case from being found by the next.
        const Temp_Folder folder;
        for (const auto& [name, content] : c.files) {
            const std::filesystem::path path = folder.path / name;
            // A folder in the place of a file, such as memory.max/, can be opened by name but
            // holds no text to read.
            if (name.ends_with('/')) {
                std::filesystem::create_directories(path);
            } else {
                // Write_File does not create folders, so those above the file must exist first.
                std::filesystem::create_directories(path.parent_path());
                Write_File(path, content);
            }
        }
        // A case that leaves out a file still passes its path, which then leads to nothing.
        const Memory_Sources sources{folder.path / "meminfo", folder.path / "status",
                                     folder.path / "cgroup", folder.path / "fs",
                                     c.addressSpaceLimit};
        EXPECT_EQ(Available_Memory_Bytes(sources), c.expected);
    }
}

// Units are decimal and 1 MB is the least shown, even for 0 bytes. 999500000 rounds to 1000 MB and
// so moves on to 1 GB, and 2500000000 gives 3 GB because halves go up, not to the even number. The
// largest std::size_t is there because adding half a unit to it before dividing would overflow.
TEST(Rounded_Size, RoundsToTheNearestWholeUnitHalvesUp) {
    const struct {
        std::size_t bytes;
        std::string text;
    } cases[] = {
        {0, "1 MB"},
        {1, "1 MB"},
        {1'499'999, "1 MB"},
        {1'500'000, "2 MB"},
        {350'000'000, "350 MB"},
        {350'499'999, "350 MB"},
        {350'500'000, "351 MB"},
        {999'499'999, "999 MB"},
        {999'500'000, "1 GB"},
        {1'000'000'000, "1 GB"},
        {1'499'999'999, "1 GB"},
        {1'500'000'000, "2 GB"},
        {2'500'000'000, "3 GB"},
        {4'000'000'000'000, "4000 GB"},
        {none, "18446744074 GB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(Rounded_Size(c.bytes), c.text);
    }
}

TEST(Rounded_Duration, GivesSecondsThenMinutesThenHoursAndMinutes) {
    const struct {
        double seconds;
        std::string text;
    } cases[] = {
        {0, "0 s"},      {9.4, "9 s"},         {12, "12 s"},  {59.4, "59 s"},
        {59.6, "1 min"}, {89, "1 min"},        {90, "2 min"}, {3569, "59 min"},
        {3570, "1 h"},   {5400, "1 h 30 min"}, {7200, "2 h"}, {90061, "25 h 1 min"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(Rounded_Duration(c.seconds), c.text);
    }
}

}  // namespace
