#pragma once

// Gives Type, the compiler's portable vector of Bytes bytes of V (an integer type), which adds,
// compares or takes the maximum of all its values in one step on any target.
template <typename V, int Bytes>
struct Vector_Of {
    typedef V Type __attribute__((vector_size(Bytes)));
};
