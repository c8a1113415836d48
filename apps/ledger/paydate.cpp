// PayDate$: the due date of the n-th payment of a series.
#include "apps/ledger/paydate.h"

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/expr/fixed.h"
#include "runtime/expr/fnimpl.h"
#include "runtime/expr/ftype.h"

namespace rt {
namespace {

// For example, an offset of 60 with no day step moves the date 2 months, while 45 moves it 45
// days, so 20240115 becomes 20240229.
constexpr int kDaysAsMonth = 30;  // an offset of 30·k days means k months

// Dates are YYYYMMDD integers split by decimal position, e.g. 20240131 gives year 2024, month 1,
// day 31.
inline int year_of(int32_t d) { return d / 10000; }
inline int month_of(int32_t d) { return d / 100 % 100; }
inline int day_of(int32_t d) { return d % 100; }

// The listed days 1..31, in any order.
std::vector<int> listed_days(std::string_view list) {
    std::vector<int> days;
    size_t i = 0;
    // The `<=` lets a trailing comma or an empty list still yield a final empty field, which is
    // skipped; after the last field i becomes size+1 and the loop ends.
    while (i <= list.size()) {
        size_t e = list.find(',', i);
        if (e == std::string_view::npos) e = list.size();
        std::string_view f = list.substr(i, e - i);
        while (!f.empty() && f.front() == ' ') f.remove_prefix(1);
        while (!f.empty() && f.back() == ' ') f.remove_suffix(1);
        // Only fields of one to three digits are read, so signs, letters or long numbers are
        // skipped and stoi cannot overflow; out-of-range days such as in '40,0' are dropped, and
        // duplicates are kept.
        if (!f.empty() && f.size() <= 3 && std::all_of(f.begin(), f.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            int v = std::stoi(std::string(f));
            if (v >= 1 && v <= kPayDayMax) days.push_back(v);
        }
        i = e + 1;
    }
    return days;
}

// Arguments are date text, offset, day step, month step, n and an optional pay-day text; a wrong
// count or a text among the four numbers is a syntax error.
IER pay_date_fn(const FnCall& c, Value* r) {
    if (!fn_count_ok(c, 5, 6) || !fn_arg_is_text(c, 0) || (c.argc == 6 && !fn_arg_is_text(c, 5)))
        return ier::SINTAXERROR;
    for (int i = 1; i <= 4; i++)
        if (fn_arg_is_text(c, i)) return ier::SINTAXERROR;
    StrRef dt = fn_arg_text(c, 0);
    std::string_view days = c.argc == 6 ? sv(fn_arg_text(c, 5)) : std::string_view{};
    long long n = fn_arg_int(c, 4);
    // With n 0 the text comes back before any date check, so even a malformed date is returned as
    // given.
    if (n == 0) return fn_text_result(r, scr_copy(dt));
    std::string digits(sv(dt));
    // Only the shape is checked here; calendar validity such as 20240230 is refused later by
    // pay_date.
    if (digits.size() != 8 || !std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        return err_detail(ier::BADINPUTDATA, "PayDate$: not a date: " + digits);
    int32_t out = 0;
    IER st = pay_date(std::stoi(digits), fn_arg_int(c, 1), fn_arg_int(c, 2), fn_arg_int(c, 3), n, days, &out);
    if (st) return st;
    char buf[16];
    // Zero padding keeps the result eight characters even for years below 1000.
    snprintf(buf, sizeof buf, "%08d", static_cast<int>(out));
    return fn_text_result(r, scr_copy(sr(buf, 8)));
}

}  // namespace

IER pay_day_move(int32_t date, std::string_view pay_days, int32_t* out) {
    *out = date;
    std::vector<int> days = listed_days(pay_days);
    if (days.empty()) return 0;
    int y = year_of(date), m = month_of(date), d = day_of(date);
    int smallest = *std::min_element(days.begin(), days.end());
    // One past the largest pay day marks "no listed day at or after today".
    int next = kPayDayMax + 1;
    for (int v : days)
        if (v >= d && v < next) next = v;
    // E.g. 20240410 with '31' finds 31 and clamps it to April's 30, giving 20240430.
    if (next <= kPayDayMax) {
        *out = y * 10000 + m * 100 + std::min(next, dt_month_len(y, m));
        return 0;
    }
    // No day is left this month, so the smallest listed day of the next month is taken: 20241220
    // with '5' gives 20250105, and 20240131 with '30' gives 20240229.
    if (++m > 12) {
        m = 1;
        y++;
    }
    if (y > 9999) return ier::EXPCALCERROR;
    *out = y * 10000 + m * 100 + std::min(smallest, dt_month_len(y, m));
    return 0;
}

IER pay_date(int32_t date, long long offset, long long day_step, long long month_step, long long n,
             std::string_view pay_days, int32_t* out) {
    *out = date;
    if (n == 0) return 0;
    if (!dt_valid(date)) return ier::BADINPUTDATA;
    // The date arithmetic takes at most 10,000 days or months in one step
    // (27 years at least): a series reaching further is refused, not wrapped.
    constexpr long long kStepMax = 10000;
    // Each input is bounded before any product, so day_step * k below is at most 10^8 and cannot
    // overflow long long.
    auto too_far = [&](long long v) { return v > kStepMax || v < -kStepMax; };
    if (too_far(offset) || too_far(day_step) || too_far(month_step) || too_far(n)) return ier::EXPCALCERROR;
    int32_t due = date;
    IER st;
    // The months form needs day_step 0: offset 30 with day step 10 from 20240115 moves 30 days, to
    // 20240214.
    if (offset != 0 && offset % kDaysAsMonth == 0 && day_step == 0)
        st = dt_arith(due, static_cast<int32_t>(offset / kDaysAsMonth), 2, &due);
    else
        st = dt_arith(due, static_cast<int32_t>(offset), 1, &due);
    if (st) return st;
    // All later payments are reached in one call of n-1 steps from the offset date; the day step
    // wins over the month step, and with both 0 the date stays put.
    if (n > 1) {
        long long k = n - 1;
        if (day_step != 0) {
            if (too_far(day_step * k)) return ier::EXPCALCERROR;
            st = dt_arith(due, static_cast<int32_t>(day_step * k), 1, &due);
        } else if (month_step != 0) {
            if (too_far(month_step * k)) return ier::EXPCALCERROR;
            st = dt_arith(due, static_cast<int32_t>(month_step * k), 2, &due);
        }
        if (st) return st;
    }
    return pay_day_move(due, pay_days, out);
}

IER pay_register() { return fn_register(sr("PayDate$"), pay_date_fn); }

}  // namespace rt
