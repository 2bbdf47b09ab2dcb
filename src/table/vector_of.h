#pragma once

// Gives Type, the compiler's portable vector of Bytes bytes of V (uint16_t or uint32_t), which
// adds or takes the maximum of all its values in one step on any target.
template <typename V, int Bytes>
struct Vector_Of {
    typedef V Type __attribute__((vector_size(Bytes)));
};
