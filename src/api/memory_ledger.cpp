#include "api/memory_ledger.h"

#include <algorithm>
#include <utility>

Memory_Ledger::Memory_Ledger(std::size_t limitBytes, std::function<std::size_t()> machineLeft)
    : limit(limitBytes), machineLeft(std::move(machineLeft)) {}

std::size_t Memory_Ledger::Left_Locked() const {
    // What the machine leaves free already lacks what the running analyses have allocated;
    // their shares are taken off it again because they may not have allocated all yet.
    const std::size_t free = machineLeft();
    const std::size_t ceiling = std::min(limit, free);
    return ceiling > taken ? ceiling - taken : 0;
}

std::size_t Memory_Ledger::Left() const {
    const std::lock_guard<std::mutex> lock(guard);
    return Left_Locked();
}

bool Memory_Ledger::Take(std::size_t bytes) {
    const std::lock_guard<std::mutex> lock(guard);
    if (bytes > Left_Locked()) return false;
    taken += bytes;
    return true;
}

void Memory_Ledger::Give_Back(std::size_t bytes) {
    const std::lock_guard<std::mutex> lock(guard);
    taken -= std::min(bytes, taken);
}

std::size_t Memory_Ledger::Taken() const {
    const std::lock_guard<std::mutex> lock(guard);
    return taken;
}
