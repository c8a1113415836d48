// What the invoicing run makes of key data that names a file.
#include "apps/billing/garun.h"

#include <cstdio>
#include <vector>

#include "apps/billing/gapay.h"
#include "runtime/expr/fixed.h"

#include <gtest/gtest.h>

namespace rt {
namespace {

TEST(GaSafeComponent, KeyDataBecomesOneHarmlessName) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"2024/001", "2024_001"},
        {"../../etc/passwd", "_._.._etc_passwd"},
        {"F26 10", "F26_10"},
        {"", "_"},
        {"..", "_."},
        {"a\\b:c", "a_b_c"},
        {"000001", "000001"},
    };
    for (const auto& c : cases) {
        std::string got = ga_safe_component(c.in);
        EXPECT_EQ(got, c.out) << c.in;
        EXPECT_EQ(got.find('/'), std::string::npos) << c.in;
        EXPECT_NE(got, "..") << c.in;
        EXPECT_NE(got, ".") << c.in;
    }
    EXPECT_EQ(ga_safe_component(std::string(200, 'x')).size(), 64u);
}

}  // namespace
}  // namespace rt

namespace rt {
namespace {

std::string schedule(int32_t date, long long offset, long long days, long long months, int count,
                     const char* pay_days, const char* total) {
    Num t = 0;
    num_parse(sr(std::string_view(total)), 2, &t);
    std::vector<Payment> v;
    IER st = ga_pay_schedule(date, offset, days, months, count, pay_days, t, 2, &v);
    if (st) return "status " + std::to_string(st);
    std::string out;
    for (const Payment& p : v) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%d=%lld.%02lld ", p.due, static_cast<long long>(p.amount / 100),
                      static_cast<long long>(p.amount % 100));
        out += buf;
    }
    return out;
}

TEST(GaPaySchedule, PaymentsAddUpToTheTotalOnThePayDays) {
    const struct {
        int32_t date;
        long long offset, days, months;
        int count;
        const char* pay_days;
        const char* total;
        const char* want;
    } cases[] = {
        // the odd cent goes to the last payment
        {20240115, 30, 0, 1, 3, "", "100.00", "20240215=33.33 20240315=33.33 20240415=33.34 "},
        // 30 and 60 days moved to the pay days 5 and 20
        {20260310, 30, 30, 0, 2, "5,20", "273.68", "20260420=136.84 20260520=136.84 "},
        // a pay day beyond the month's end is its last day
        {20240310, 31, 0, 0, 1, "31", "10.00", "20240430=10.00 "},
        {20240101, 0, 0, 0, 1, "", "0.01", "20240101=0.01 "},
        {20240101, 0, 0, 1, 3, "", "0.01", "20240101=0.00 20240201=0.00 20240301=0.01 "},
        // no payment, or too many: the generation asks again
        {20240101, 0, 0, 1, 0, "", "100.00", "status 163"},
        {20240101, 0, 0, 1, 37, "", "100.00", "status 163"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(schedule(c.date, c.offset, c.days, c.months, c.count, c.pay_days, c.total), c.want)
            << c.count << " of " << c.total;
}

}  // namespace
}  // namespace rt
