// Payment schedules over the shared due-date rule.
#include "apps/billing/gapay.h"

#include "apps/ledger/paydate.h"
#include "runtime/core/status.h"
#include "runtime/expr/fixed.h"

namespace rt {

IER ga_pay_schedule(int32_t date, long long offset, long long day_step, long long month_step, int count,
                    std::string_view pay_days, Num total, int precis, std::vector<Payment>* out) {
    out->clear();
    // out is cleared first; if a due date fails later, the payments before it stay in out.
    if (count < 1 || count > kPaysMax) return ier::BADINPUTDATA;
    Num each = 0;
    if (IER st = num_div(total, num_from_int(count, precis), precis, &each)) return st;
    for (int n = 1; n <= count; n++) {
        Payment p;
        if (IER st = pay_date(date, offset, day_step, month_step, n, pay_days, &p.due)) return st;
        // With total 100.00 and count 3, each is 33.33 and the last is 100.00 − 66.66 = 33.34, so
        // the amounts add up to the total exactly.
        p.amount = n < count ? each : total - each * (count - 1);
        out->push_back(p);
    }
    return 0;
}

}  // namespace rt
