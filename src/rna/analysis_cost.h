#pragma once

#include <cstddef>
#include <cstdint>

// Gives the bytes that a whole analysis of a sequence of that many bases needs at its
// fullest, with the fill running on the given threads: what the engine's one estimate
// (Needed_Bytes) gives for the table, the walk and the two structures drawn with what the
// dialogue makes of them (heights, drawing, the sequence as read), the stacks of the fill's
// other threads and what the program needs whatever the length. Saturates at the largest
// size_t.
std::size_t Estimated_Analysis_Bytes(std::size_t bases, int32_t threads);

// Gives the bytes without which an analysis of that many bases cannot run: its estimate on
// one thread. The fill takes more threads only where their stacks and buffers can be had, so
// this is what decides whether a sequence is too long.
inline std::size_t Least_Analysis_Bytes(std::size_t bases) {
    return Estimated_Analysis_Bytes(bases, 1);
}

// Gives the length of the longest sequence whose analysis fits in availableBytes.
std::size_t Longest_Analysable_Length(std::size_t availableBytes, int32_t threads);

// Gives the seconds that filling the table of a sequence of that many bases will take on the
// given threads: small fills are timed here and now on one thread, their times scaled to the
// length and shared among the threads as far as memory bandwidth lets a long fill share it.
// A fill that will take less than shortSeconds
// is timed no further than needed to know it, and gives some figure below shortSeconds.
// Gives 0 for a sequence no longer than the least fill it would time. For tests,
// RNA_FOLD_FILL_PACE=S in the environment replaces the timing: a fill of 1,000 bases is then
// taken to last S seconds on one thread, and longer ones by the cube of their length.
double Estimated_Fill_Seconds(std::size_t bases, int32_t threads, double shortSeconds);
