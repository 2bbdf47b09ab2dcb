#pragma once

#include <cstdint>

// Gives how many threads, this one included, can run at the same time here, up to wanted:
// the others are started together and held until all have been tried, since a process or
// address-space limit counts the threads alive at once; at least 1. A thread runtime asked for
// more would end the process instead of starting fewer.
int32_t Startable_Thread_Count(int32_t wanted);

// Has every thread allocate from one shared arena of the allocator: with glibc each arena of
// its own would reserve 64 MB of address space, which under an address-space limit leaves
// little for the work itself.
void Share_One_Allocator_Arena();
