// The renumbering of one day: which entries move to which numbers, and
// where the count goes on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/ledger/coclose.h"

namespace rt {
namespace {

struct DayCase {
    const char* name;
    std::vector<long long> olds;
    long long counter_before;
    bool renumbered;
    std::vector<std::pair<long long, long long>> moves;
    long long counter_after;
};

const DayCase kDays[] = {
    // Entries 1, 1, 3, 3, 7 from number 1 (the counter starts one below).
    {"gaps closed", {1, 3, 7}, 0, true, {{3, 2}, {7, 3}}, 3},
    {"already in order", {1, 2, 3}, 0, true, {}, 3},
    {"an entry equal to the counter keeps it", {4, 5, 9}, 4, true, {{9, 6}}, 6},
    {"the count carries over from the day before", {1, 2}, 10, true, {{1, 11}, {2, 12}}, 12},
    {"starting at 5: 5, 5, 6 stay", {5, 6}, 4, true, {}, 6},
    {"a later entry holds the number wanted", {9, 5}, 4, false, {}, 9},
    {"an empty day", {}, 7, true, {}, 7},
};

TEST(CcRenumber, DayByDay) {
    for (const DayCase& c : kDays) {
        long long counter = c.counter_before;
        std::vector<CcMove> moves;
        bool done = cc_renumber_day(c.olds, &counter, &moves);
        EXPECT_EQ(done, c.renumbered) << c.name;
        std::vector<std::pair<long long, long long>> got;
        for (const CcMove& m : moves) got.emplace_back(m.from, m.to);
        EXPECT_EQ(got, c.moves) << c.name;
        EXPECT_EQ(counter, c.counter_after) << c.name;
    }
}

}  // namespace
}  // namespace rt
