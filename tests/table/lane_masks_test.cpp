#include "table/lane_masks.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>

namespace {

// Every pattern of differing lanes, with lanes that differ by one, only in the high byte, only
// in the sign, or from one end of the range to the other: a form that packs or compares bytes
// instead of lanes, or saturates, misses some. The lane-at-a-time form is the one the targets
// without 16-byte vectors run, the other the one this machine runs.
TEST(Lane_Masks, Differing_Lanes_Finds_Every_Pattern_In_Both_Forms) {
    struct Case {
        int16_t value;
        int16_t other;
    };
    const Case cases[] = {{0, 1}, {7, 7 + 256}, {1, -1}, {-32768, 32767}, {-16384, 0}, {255, 256}};
    std::mt19937 generator(31);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " against " + std::to_string(c.other));
        for (uint32_t pattern = 0; pattern < (1U << 16U); ++pattern) {
            std::array<int16_t, 16> a{};
            std::array<int16_t, 16> b{};
            for (uint32_t r = 0; r < 16; ++r) {
                // Lanes that agree take values of their own, so that no lane copies another.
                a[r] = ((pattern >> r) & 1U) != 0 ? c.value
                                                  : static_cast<int16_t>(generator() & 0xFFFFU);
                b[r] = ((pattern >> r) & 1U) != 0 ? c.other : a[r];
            }
            ASSERT_EQ(lane_masks::Differing_Lanes(a.data(), b.data()), pattern);
            ASSERT_EQ(lane_masks::Differing_Lanes_One_By_One(a.data(), b.data()), pattern);
        }
    }
}

// Every pattern of differing bytes, with bytes that differ by one, in the top bit only or from
// one end of the range to the other: a form that compares wider lanes, or signed bytes with
// saturation, misses some.
TEST(Lane_Masks, Differing_Lanes_Of_Bytes_Finds_Every_Pattern_In_Both_Forms) {
    struct Case {
        uint8_t value;
        uint8_t other;
    };
    const Case cases[] = {{0, 1}, {1, 129}, {0, 255}, {127, 128}, {254, 255}};
    std::mt19937 generator(37);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " against " + std::to_string(c.other));
        for (uint32_t pattern = 0; pattern < (1U << 16U); ++pattern) {
            std::array<uint8_t, 16> a{};
            std::array<uint8_t, 16> b{};
            for (uint32_t r = 0; r < 16; ++r) {
                a[r] = ((pattern >> r) & 1U) != 0 ? c.value
                                                  : static_cast<uint8_t>(generator() & 0xFFU);
                b[r] = ((pattern >> r) & 1U) != 0 ? c.other : a[r];
            }
            ASSERT_EQ(lane_masks::Differing_Lanes(a.data(), b.data()), pattern);
            ASSERT_EQ(lane_masks::Differing_Lanes_One_By_One(a.data(), b.data()), pattern);
        }
    }
}

// Bytes of every value, letters beside them and bytes above 127 (negative chars), for one
// letter and for two.
TEST(Lane_Masks, Matching_Bytes_Finds_The_Letters_In_Both_Forms) {
    struct Case {
        char first;
        char second;
    };
    const Case cases[] = {{'A', 'A'}, {'G', 'U'}, {'C', 'C'}, {'U', 'G'}, {'\x80', '\xFF'}};
    std::mt19937 generator(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string{c.first} + c.second);
        for (int32_t round = 0; round < 20000; ++round) {
            std::array<char, 16> sixteen{};
            uint32_t expected = 0;
            for (uint32_t r = 0; r < 16; ++r) {
                // Half the time a letter of the pair, otherwise any byte, its neighbours often.
                const uint32_t draw = generator();
                const char letter = (draw & 2U) != 0 ? c.first : c.second;
                const char any = (draw & 4U) != 0 ? static_cast<char>(letter + 1)
                                                  : static_cast<char>(draw >> 8U);
                sixteen[r] = (draw & 1U) != 0 ? letter : any;
                if (sixteen[r] == c.first || sixteen[r] == c.second) expected |= 1U << r;
            }
            ASSERT_EQ(lane_masks::Matching_Bytes(sixteen.data(), c.first, c.second), expected);
            ASSERT_EQ(lane_masks::Matching_Bytes_One_By_One(sixteen.data(), c.first, c.second),
                      expected);
        }
    }
}

}  // namespace
