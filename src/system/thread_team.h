#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// The stack each started thread of a team gets, whatever RLIMIT_STACK or a thread runtime's
// variables say: enough for any work of the program (the deepest is GMP's temporaries, held
// on the stack up to a few tens of kilobytes), small enough that an address-space limit
// leaves room for many threads beside the tables.
constexpr std::size_t teamStackBytes = std::size_t{2} << 20;

// Runs work(member) at the same time for members 0 .. started - 1: member 0 on the calling
// thread, each other one on a thread of its own with a stack of teamStackBytes, and gives
// started, from 1 to wanted. A thread that cannot be started (a process, thread or
// address-space limit) means a smaller team, never an error, so work must finish whatever
// number of members runs: take shared work from a queue rather than by member. An exception
// that leaves a member's work is thrown again here once every member has finished.
int32_t Run_Thread_Team(int32_t wanted, const std::function<void(int32_t member)>& work);

// Runs work and gives what it gives on a stack of at least teamStackBytes: on the calling
// thread when its stack limit (RLIMIT_STACK) allows that much, else on a thread of its own,
// so that a small limit (ulimit -s 16) bounds only what the loader needs before main; on the
// calling thread still when no thread can be started. An exception that leaves work is
// thrown again here.
int Run_On_Ample_Stack(const std::function<int()>& work);

// Bounds the allocator's arenas by the address-space limit: glibc gives each new thread an
// arena of its own, which reserves 64 MB of address space, so under a limit (ulimit -v) a team
// would leave little for the work itself. The arenas beyond the first then reserve at most an
// eighth of the limit, down to one shared arena; without a limit each thread keeps its own, so
// that the many small allocations of counting never wait for each other.
void Fit_Allocator_Arenas_To_Address_Space();
