/*
 * Checks the fixed-point routines, where a Num is an amount scaled by p decimal places, so 150
 * with p 2 is 1.5. The cases cover printing and parsing text, division rounded to whole units,
 * overflow reported as a status, and percent of amounts too large for a plain 64-bit product. Each
 * test walks a table and names the input when a check fails.
 */
#include "runtime/expr/fixed.h"

#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "tests/support/rtfixture.h"

namespace rt {
namespace {

using test::str;
class FixedTest : public test::RtTest {};

// num_text leaves out the zero before the point and prints zero as an empty text. num_plain keeps
// that zero and prints "0". The INT64_MIN case shows every digit of the smallest value is printed
// with its sign.
TEST_F(FixedTest, NumberToText) {
    struct Case {
        Num v;
        int p;
        const char *text, *plain;
    } cases[] = {
        {150, 2, "1.5", "1.5"},     {10000, 2, "100", "100"},   {5, 2, ".05", "0.05"},
        {-5, 2, "-.05", "-0.05"},   {0, 2, "", "0"},            {-300, 2, "-3", "-3"},
        {7, 0, "7", "7"},           {1005, 3, "1.005", "1.005"}, {50, 3, ".05", "0.05"},
        {INT64_MIN, 2, "-92233720368547758.08", "-92233720368547758.08"},
    };
    for (const Case& c : cases) {
        // Both texts are taken from scratch memory, so each case is bracketed by a mark and its
        // release.
        ScratchMark m = scr_mark();
        EXPECT_EQ(str(num_text(c.v, c.p)), c.text) << c.v;
        EXPECT_EQ(str(num_plain(c.v, c.p)), c.plain) << c.v;
        scr_release(m);
    }
}

// Parsing rounds half away from zero to p places: "12.345" gives 1235 and "-12.345" gives -1235,
// and "0.005" gives 1 but "0.004" gives 0. Reading stops at the first character that cannot go on,
// so "12abc" is 1200. "D" gives a power of ten, so "1D3" is 1000, or 100000 at p 2. Empty or
// non-numeric text gives 0 with status 0.
TEST_F(FixedTest, TextToNumber) {
    struct Case {
        const char* text;
        int p;
        IER st;
        Num want;
    } cases[] = {
        {"12.345", 2, 0, 1235},  {"-12.345", 2, 0, -1235}, {"  7", 2, 0, 700},     {"1D3", 2, 0, 100000},
        {"2.5D1", 0, 0, 25},     {"12abc", 2, 0, 1200},    {".5", 2, 0, 50},       {"", 2, 0, 0},
        {"abc", 2, 0, 0},        {"007.10", 2, 0, 710},    {"0.004", 2, 0, 0},     {"0.005", 2, 0, 1},
        {"12345678901234567", 2, 0, 1234567890123456700}, {"1234567890123456789", 2, ier::SINTAXERROR, 0},
        {"99999999999999999999", 0, ier::EXPCALCERROR, 0},
    };
    for (const Case& c : cases) {
        // v starts at -1, so a case that expects 0 shows the value was really written.
        Num v = -1;
        EXPECT_EQ(num_parse(sr_c(c.text), c.p, &v), c.st) << c.text;
        if (!c.st) EXPECT_EQ(v, c.want) << c.text;
    }
}

// num_div_round rounds halves away from zero: 7/2 gives 4, -7/2 gives -4 and -1/2 gives -1. A zero
// divisor gives 0 with status 0. num_div keeps p places: 1.00 / 0.03 = 33.33, stored as 3333.
TEST_F(FixedTest, RoundingAndOverflow) {
    struct Case {
        long long a, b;
        Num q;
    } div[] = {{7, 2, 4}, {-7, 2, -4}, {7, -2, -4}, {5, 3, 2}, {4, 3, 1}, {100, 3, 33}, {1, 0, 0}, {-1, 2, -1}};
    for (const Case& c : div) {
        // q starts at 99, so the 1/0 case shows q is set to 0.
        Num q = 99;
        EXPECT_EQ(num_div_round(c.a, c.b, &q), 0);
        EXPECT_EQ(q, c.q) << c.a << "/" << c.b;
    }
    Num out = 0;
    EXPECT_EQ(num_div(100, 3, 2, &out), 0);  // 1 / 0.03
    EXPECT_EQ(out, 3333);
    EXPECT_EQ(num_mul(INT64_MAX, 200, 2, &out), ier::EXPCALCERROR);
    EXPECT_EQ(num_div(INT64_MAX, 1, 2, &out), ier::EXPCALCERROR);
    EXPECT_EQ(num_add(INT64_MAX, 1, &out), ier::EXPCALCERROR);
    EXPECT_EQ(num_round_places(314159, 2, 5, &out), 0);
    EXPECT_EQ(out, 314000);
    // Converts to whole units, rounding half away from zero: 2.50 gives 3, -2.50 gives -3 and 0.70
    // gives 1.
    EXPECT_EQ(num_to_int16(250, 2), 3);
    EXPECT_EQ(num_to_int16(-250, 2), -3);
    EXPECT_EQ(num_to_int16(70, 2), 1);
}

// b percent of a: the product and its hundredth may pass 64 bits as long
// as the amount that comes out fits; rounded twice, hundredth then scale.
TEST_F(FixedTest, PercentOfLargeAmounts) {
    struct Case {
        Num a, b;
        int p;
        IER st;
        Num want;
    } cases[] = {
        {20000, 1500, 2, 0, 3000},                                 // 200 % 15 = 30
        {5000000000000000LL, 210000, 4, 0, 1050000000000000LL},    // 500000000000 % 21
        {100000000000000000LL, 10000, 2, 0, 100000000000000000LL}, // 1000000000000000 % 100
        {-100000000000000000LL, 10000, 2, 0, -100000000000000000LL},
        {99, 50, 2, 0, 1},    // 0.99 % 0.5: 0.495 rounds to 0.5 hundredths, then 0.01
        {-99, 50, 2, 0, -1},
        {INT64_MAX, 20000, 2, ier::EXPCALCERROR, 0},  // twice the largest amount
        {INT64_MIN, INT64_MIN, 0, ier::EXPCALCERROR, 0},
    };
    for (const Case& c : cases) {
        Num out = 0;
        // The status is checked in every case; the amount only where the status is 0.
        EXPECT_EQ(num_percent(c.a, c.b, c.p, &out), c.st) << c.a << "%" << c.b;
        if (!c.st) {
            EXPECT_EQ(out, c.want) << c.a << "%" << c.b;
        }
    }
}

}  // namespace
}  // namespace rt
