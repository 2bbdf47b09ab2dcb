#pragma once

#include <cstddef>
#include <functional>
#include <mutex>

// The memory that the analyses a server runs at once may take together: each takes its share
// before it starts and gives it back when done, so that a new one is checked against what the
// running ones leave.
class Memory_Ledger {
  public:
    // Keeps at most limitBytes taken at a time, and never more than machineLeft() says the
    // machine leaves free beside what is taken.
    Memory_Ledger(std::size_t limitBytes, std::function<std::size_t()> machineLeft);

    // Gives the bytes a new analysis may take now.
    std::size_t Left() const;

    // Takes bytes for one analysis and gives true when that many are left; otherwise takes
    // nothing and gives false.
    bool Take(std::size_t bytes);

    // Gives back bytes taken before.
    void Give_Back(std::size_t bytes);

    // Gives the bytes taken now.
    std::size_t Taken() const;

  private:
    std::size_t Left_Locked() const;

    std::size_t limit;
    std::function<std::size_t()> machineLeft;
    mutable std::mutex guard;
    std::size_t taken = 0;
};

// Bytes taken from a ledger for as long as it lives.
class Memory_Share {
  public:
    // Takes bytes from ledger when they are left; Held() tells whether it did.
    Memory_Share(Memory_Ledger& ledger, std::size_t bytes)
        : ledger(ledger), bytes(bytes), held(ledger.Take(bytes)) {}
    ~Memory_Share() {
        if (held) ledger.Give_Back(bytes);
    }
    Memory_Share(const Memory_Share&) = delete;
    Memory_Share& operator=(const Memory_Share&) = delete;

    // Gives true when the bytes were taken.
    bool Held() const { return held; }

  private:
    Memory_Ledger& ledger;
    std::size_t bytes;
    bool held;
};
