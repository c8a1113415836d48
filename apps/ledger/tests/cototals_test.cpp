// The parts of the totals computation that need no server: the cutting of
// a date range, the balance kinds, the year start, the walk's start codes,
// code ranges and the names of balance lines.
#include <gtest/gtest.h>

#include <string>

#include "apps/ledger/cofn.h"
#include "apps/ledger/cototals.h"
#include "runtime/core/status.h"
#include "runtime/expr/fixed.h"
#include "tests/support/rtfixture.h"

namespace rt {
namespace {

// Renders co_parts' pieces as J (journal) or T (period totals) with their bounds and a star when
// bounded, so one string compares the whole cut.
std::string parts_text(int32_t from, int32_t to) {
    CoPart p[kPartsMax];
    int n = co_parts(from, to, p);
    std::string out;
    for (int i = 0; i < n; i++) {
        if (i) out += " ";
        out += (p[i].journal ? "J" : "T") + std::to_string(p[i].from) + "-" + std::to_string(p[i].to) +
               (p[i].bounded ? "*" : "");
    }
    return out;
}

// Whole calendar months, consecutive ones merged, are expected as period totals and partial months
// as journal ranges, the journal piece that ends the range starred; a leap February counts as
// whole and a reversed range gives no pieces.
TEST(CoParts, RangesCutIntoPartialAndWholeMonths) {
    struct Case {
        int32_t from, to;
        const char* want;  // J journal, T period totals, * bounded by the entry
    } cases[] = {
        {20250101, 20250331, "T20250101-20250331"},
        {20250110, 20250315, "J20250110-20250131 T20250201-20250228 J20250301-20250315*"},
        {20250305, 20250320, "J20250305-20250320*"},
        {20250301, 20250320, "J20250301-20250320*"},
        {20250305, 20250331, "J20250305-20250331*"},
        {20250301, 20250331, "T20250301-20250331"},
        {20250315, 20250315, "J20250315-20250315*"},
        {20250110, 20250205, "J20250110-20250131 J20250201-20250205*"},
        {20241215, 20250228, "J20241215-20241231 T20250101-20250228"},
        {20240201, 20240229, "T20240201-20240229"},
        {20250101, 20251231, "T20250101-20251231"},
        {20250131, 20250201, "J20250131-20250131 J20250201-20250201*"},
        {20250320, 20250305, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(parts_text(c.from, c.to), c.want) << c.from << ".." << c.to;
}

// Expected per kind with balance b, credit c and debit d: 1 adds c-d, 2 adds d-c, 3 adds only a
// positive c-d, 4 only a positive d-c, 5 adds c, 6 adds d; kinds 0 and 7 are refused with b
// unchanged.
TEST(CoBalance, KindsAddCreditAndDebit) {
    const int p = 2;
    auto n = [&](long long v) { return num_from_int(v, p); };
    struct Case {
        int kind;
        long long b, c, d, want;
        IER st;
    } cases[] = {
        {1, 0, 50, 80, -30, 0}, {1, 10, 80, 50, 40, 0}, {2, 0, 50, 80, 30, 0}, {2, 5, 80, 50, -25, 0},
        {3, 0, 50, 80, 0, 0},   {3, 0, 80, 50, 30, 0},  {4, 0, 50, 80, 30, 0}, {4, 7, 80, 50, 7, 0},
        {5, 1, 50, 80, 51, 0},  {6, 1, 50, 80, 81, 0},  {0, 9, 50, 80, 9, ier::BADINPUTDATA},
        {7, 9, 50, 80, 9, ier::BADINPUTDATA},
    };
    for (const Case& c : cases) {
        Num b = n(c.b);
        EXPECT_EQ(co_balance_add(c.kind, n(c.c), n(c.d), &b), c.st) << "kind " << c.kind;
        EXPECT_EQ(b, n(c.want)) << "kind " << c.kind;
    }
    // Raw units here: adding 10 to INT64_MAX-1 would overflow, so the call is refused and b keeps
    // its value.
    Num b = INT64_MAX - 1;
    EXPECT_EQ(co_balance_add(5, 10, 0, &b), ier::EXPCALCERROR);
    EXPECT_EQ(b, INT64_MAX - 1);
}

// The opening is moved back a whole year at a time until it is not after the date, and never
// forward: 20250630 from 20250701 gives 20240701, 20260301 from 20250101 stays 20250101.
TEST(CoYearStart, OpeningMovedBackByWholeYears) {
    struct Case {
        int32_t date, opening, want;
    } cases[] = {
        {20250615, 20250101, 20250101}, {20260301, 20250101, 20250101}, {20241231, 20250101, 20240101},
        {20230101, 20250101, 20230101}, {20250615, 20250701, 20240701}, {20250701, 20250701, 20250701},
        {20250630, 20250701, 20240701},
    };
    for (const Case& c : cases) {
        int32_t got = 0;
        EXPECT_EQ(co_year_start(c.date, c.opening, &got), 0);
        EXPECT_EQ(got, c.want) << c.date << " from " << c.opening;
    }
    int32_t got = 0;
    EXPECT_EQ(co_year_start(20250230, 20250101, &got), ier::BADINPUTDATA);
}

// Lengths up to 3 are expected to give the group level 3; longer ones give the full length 8.
TEST(CoLevel, GroupsAndFullCodes) {
    EXPECT_EQ(co_level(0, 8), 3);
    EXPECT_EQ(co_level(2, 8), 3);
    EXPECT_EQ(co_level(3, 8), 3);
    EXPECT_EQ(co_level(4, 8), 8);
    EXPECT_EQ(co_level(8, 8), 8);
}

// Mode 2 expects the next two-digit group and 4 the previous one, trailing spaces trimmed ("43  "
// gives 44); going past 99 or below 00, a one-digit code, or an empty code in mode 4 gives
// nothing, and an empty code in modes 2 and 3 starts at "1".
TEST(CoWalk, StartCodes) {
    struct Case {
        const char* code;
        int mode;
        const char* want;
    } cases[] = {
        {"43", 2, "44"},  {"43", 4, "42"},   {"43", 3, "43"},   {"09", 2, "10"},       {"10", 4, "09"},
        {"99", 2, ""},    {"00", 4, ""},     {"9", 2, ""},      {"43000001", 2, "43000001"},
        {"", 2, "1"},     {"", 3, "1"},      {"", 4, ""},       {"43  ", 2, "44"},     {"4", 5, "4"},
    };
    for (const Case& c : cases) EXPECT_EQ(co_walk_start(c.code, c.mode, 8), c.want) << c.code << " mode " << c.mode;
}

// A short code is padded to the full length with zeros for the low bound and nines for the high
// one; a full code is its own range.
TEST(CoCodeRange, ShortCodesStandForTheirAccounts) {
    std::string lo, hi;
    co_code_range("430", 8, &lo, &hi);
    EXPECT_EQ(lo, "43000000");
    EXPECT_EQ(hi, "43099999");
    co_code_range("43000001", 8, &lo, &hi);
    EXPECT_EQ(lo, "43000001");
    EXPECT_EQ(hi, "43000001");
}

// Names are split with the runtime's lists, which work in its scratch area.
class CoLines : public test::RtTest {};

// Parents are the underscore prefixes, nearest first; names are matched trimmed and
// case-insensitively, and a new one is appended to the comma list at the next position.
TEST_F(CoLines, ParentsAndPositions) {
    EXPECT_EQ(co_parents("A_B_C"), (std::vector<std::string>{"A_B", "A"}));
    EXPECT_EQ(co_parents("A"), std::vector<std::string>{});
    std::string names;
    int pos = -1;
    ASSERT_EQ(co_name_pos(&names, "A_B", &pos), 0);
    EXPECT_EQ(pos, 0);
    ASSERT_EQ(co_name_pos(&names, "A", &pos), 0);
    EXPECT_EQ(pos, 1);
    ASSERT_EQ(co_name_pos(&names, " a_b ", &pos), 0);
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(names, "A_B,A");
    // 128 names fill the current year's elements; a 129th would take the
    // previous year's first element.
    names.clear();
    for (int i = 0; i < 128; i++) {
        ASSERT_EQ(co_name_pos(&names, "L" + std::to_string(i), &pos), 0);
        EXPECT_EQ(pos, i);
    }
    // The 129th new name is refused, but names already listed are still found.
    EXPECT_EQ(co_name_pos(&names, "L128", &pos), ier::DIMSTRUCERROR);
    ASSERT_EQ(co_name_pos(&names, "L127", &pos), 0);
    EXPECT_EQ(pos, 127);
}

// Each quoted name is replaced by its position, and an unknown one ('C') is appended first,
// getting 2.
TEST_F(CoLines, PostCalculationNamesBecomeElements) {
    std::string names = "A,A_B", out;
    ASSERT_EQ(co_postcalc_text(&names, "_#('C';0)=_#('A')-_#('A_B')", &out), 0);
    EXPECT_EQ(names, "A,A_B,C");
    EXPECT_EQ(out, "_#(2;0)=_#(0)-_#(1)");
}

}  // namespace
}  // namespace rt
