#pragma once

#include <cstdint>
#include <istream>

// Gives the cores that a control group's cpu.max text ("quota period", or "max period")
// allows, rounded up, or 0 when it sets no quota or cannot be read.
int32_t Quota_Cores(std::istream& cpuMax);

// Gives the cores this process may run on: its CPU affinity mask, capped by the control
// group's CPU quota where one is set; at least 1.
int32_t Usable_Core_Count();

// Gives the number of threads an analysis uses: RNA_FOLD_THREADS when it holds a positive
// number, otherwise Usable_Core_Count().
int32_t Thread_Count();
