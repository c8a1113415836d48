// The payment schedule of a document: the due dates and amounts of a
// series of payments that adds up to the document's total.
#pragma once
#include <string_view>
#include <vector>

#include "runtime/core/types.h"
#include "runtime/expr/value.h"

namespace rt {

constexpr int kPaysMax = 36;  // payments one schedule may hold

struct Payment {
    int32_t due = 0;  // YYYYMMDD
    Num amount = 0;   // fixed point with `precis` decimals
};

// `count` payments from `date`: the first `offset` later, the next ones
// `day_step` days (or `month_step` months) apart, moved to the pay days;
// each total / count (rounded to the precision), the last taking what is
// left so that they add up to the total. 163 for no payment or more than
// kPaysMax (the generation window asks again), or a date that is not one.
IER ga_pay_schedule(int32_t date, long long offset, long long day_step, long long month_step, int count,
                    std::string_view pay_days, Num total, int precis, std::vector<Payment>* out);

}  // namespace rt
