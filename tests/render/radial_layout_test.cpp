/*
 * Checks that the radial layout of very deeply nested structures works on a small stack and keeps
 * its distances. Structures are written as dot-bracket text, turned into pairs, and laid out on a
 * thread of its own whose stack size is set beforehand. The places come back through a job object
 * shared with that thread. They are then checked for paired bases, for neighbours along the
 * strand, and for any two bases at all.
 */
#include "render/radial_layout.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// Keeps the open positions on a stack, so a closing bracket meets the latest open one: "(())"
// gives 1-2 and then 0-3. The brackets must balance, since a closing one without a partner would
// read from an empty stack.
RNA_2nd_Struct Structure_Of(const std::string& dotBracket) {
    RNA_2nd_Struct pairs;
    std::vector<int32_t> open;
    for (std::size_t p = 0; p < dotBracket.size(); ++p) {
        if (dotBracket[p] == '(') {
            open.push_back(static_cast<int32_t>(p));
        } else if (dotBracket[p] == ')') {
            pairs.push_back({open.back(), static_cast<int32_t>(p), 0});
            open.pop_back();
        }
    }
    return pairs;
}

// The stack of the thread the layout runs on: far too small for a recursion one frame per
// loop deep.
constexpr std::size_t smallStack = 256 * 1024;

// Carries the input to the thread and the result back. The pairs are only pointed to, so they must
// outlive the run.
struct Layout_Job {
    int32_t n = 0;
    const RNA_2nd_Struct* pairs = nullptr;
    std::vector<Point> places;
};

void* Run_Layout(void* argument) {
    auto* job = static_cast<Layout_Job*>(argument);
    job->places = Radial_Layout(job->n, *job->pairs);
    return nullptr;
}

// Gives the layout of pairs, computed on a thread with a stack of smallStack bytes.
std::vector<Point> Layout_On_A_Small_Stack(int32_t n, const RNA_2nd_Struct& pairs) {
    // The job lives in this function's frame while the other thread writes to it, so the join has
    // to come before the return.
    Layout_Job job{n, &pairs, {}};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, smallStack);
    pthread_t thread;
    EXPECT_EQ(pthread_create(&thread, &attributes, Run_Layout, &job), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    return job.places;
}

// Gives the least distance between two of places, looking only at places in neighbouring
// cells of a grid of unit cells (distances of a unit or more count as 1).
double Closest_Places(const std::vector<Point>& places) {
    std::map<std::pair<int64_t, int64_t>, std::vector<std::size_t>> cells;
    const auto cell = [](const Point& p) {
        // Rounding down keeps the cells equally wide around zero: -0.3 falls into cell -1, whereas
        // a bare cast would put it into cell 0 together with 0.3.
        return std::make_pair(static_cast<int64_t>(std::floor(p.x)),
                              static_cast<int64_t>(std::floor(p.y)));
    };
    for (std::size_t p = 0; p < places.size(); ++p) cells[cell(places[p])].push_back(p);
    double closest = 1;
    for (std::size_t p = 0; p < places.size(); ++p) {
        const auto [cx, cy] = cell(places[p]);
        // Two places less than 1 apart differ by less than 1 in x and in y, so their cells are at
        // most one step apart and these nine cells suffice. This avoids comparing all pairs of
        // over a hundred thousand places.
        for (int64_t dx = -1; dx <= 1; ++dx) {
            for (int64_t dy = -1; dy <= 1; ++dy) {
                const auto found = cells.find({cx + dx, cy + dy});
                if (found == cells.end()) continue;
                for (const std::size_t q : found->second) {
                    // Skips the place itself and counts each two places once.
                    if (q <= p) continue;
                    closest = std::min(
                        closest, std::hypot(places[p].x - places[q].x, places[p].y - places[q].y));
                }
            }
        }
    }
    return closest;
}

// The first text nests 16000 pairs, with one unpaired base between every two levels, and has 40004
// characters. The second adds a short hairpin at each of its 8000 levels, which makes its loops
// branch, and has 112004.
TEST(Radial_Layout, DeepStructuresNeedNoDeepStack) {
    std::string bulges;
    std::string branching;
    for (int k = 0; k < 8000; ++k) {
        bulges += "((";
        branching += "((.((...)).";
    }
    bulges += "....";
    branching += "....";
    for (int k = 0; k < 8000; ++k) {
        bulges += ".))";
        branching += ".))";
    }
    for (const std::string& dotBracket : {bulges, branching}) {
        SCOPED_TRACE(dotBracket.size());
        const RNA_2nd_Struct pairs = Structure_Of(dotBracket);
        const auto n = static_cast<int32_t>(dotBracket.size());
        const std::vector<Point> places = Layout_On_A_Small_Stack(n, pairs);
        ASSERT_EQ(places.size(), dotBracket.size());
        for (const Base_Pair& pair : pairs) {
            const double distance = std::hypot(places[pair.i].x - places[pair.j].x,
                                               places[pair.i].y - places[pair.j].y);
            // Paired bases stand exactly one unit apart, up to rounding; neighbours along the
            // strand, checked next, may stand further apart but not closer.
            ASSERT_NEAR(distance, 1, 1e-6) << pair.i << "-" << pair.j;
        }
        for (int32_t p = 0; p + 1 < n; ++p) {
            const double distance =
                std::hypot(places[p].x - places[p + 1].x, places[p].y - places[p + 1].y);
            ASSERT_GE(distance, 1 - 1e-6) << p;
        }
        EXPECT_GE(Closest_Places(places), leastBaseDistance - 1e-6);
    }
}

}  // namespace
