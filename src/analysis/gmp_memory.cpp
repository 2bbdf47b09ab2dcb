#include "analysis/gmp_memory.h"

#include <gmp.h>

#include <cstdlib>
#include <mutex>
#include <new>

namespace {

// GMP's allocation: malloc, or std::bad_alloc.
void* Allocate(std::size_t bytes) {
    void* block = std::malloc(bytes);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

// GMP's reallocation: realloc, or std::bad_alloc with the block left as it was.
void* Reallocate(void* block, std::size_t /*oldBytes*/, std::size_t bytes) {
    void* moved = std::realloc(block, bytes);
    if (moved == nullptr) throw std::bad_alloc();
    return moved;
}

// GMP's release: free.
void Release(void* block, std::size_t /*bytes*/) {
    std::free(block);
}

}  // namespace

void Use_Gmp_Memory_Functions() {
    static std::once_flag set;
    std::call_once(set, [] { mp_set_memory_functions(Allocate, Reallocate, Release); });
}
