#pragma once

#if defined(RNA_FOLD_COUNTS_WITHOUT_GMP)
// Without GMP the exact counts are Boost's integers, which allocate with operator new and so
// throw std::bad_alloc already: nothing to set.
inline void Use_Gmp_Memory_Functions() {}
#else
// Has every allocation of GMP's integers that fails throw std::bad_alloc, as the rest of the
// program's allocations do, where GMP's own functions would abort the process; the
// functions are the C library's otherwise, so integers made before stay valid. Safe to call
// from any thread, any number of times: it takes effect once, for the whole process.
void Use_Gmp_Memory_Functions();
#endif
