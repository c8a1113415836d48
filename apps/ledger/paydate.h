// Due dates of payment series: the PayDate$ function that both business
// programs register, and the date rule behind it.
#pragma once
#include <string_view>

#include "runtime/core/types.h"

namespace rt {

// Pay days are days of the month 1..31; larger or smaller numbers in the
// list are ignored.
constexpr int kPayDayMax = 31;

// The due date of payment n of a series that starts `offset` after `date`
// (months when the offset is a non-zero multiple of 30 and day_step is 0,
// else days), each later payment day_step days (or month_step months) after
// the previous one, moved to the customer's pay days. n 0 gives the date
// as it is. Dates are YYYYMMDD; 163 for a date that is not one.
IER pay_date(int32_t date, long long offset, long long day_step, long long month_step, long long n,
             std::string_view pay_days, int32_t* out);

// The first listed pay day not before the date's day, clamped to the
// month's end; else the smallest listed day of the next month, clamped.
// An empty list leaves the date as it is.
IER pay_day_move(int32_t date, std::string_view pay_days, int32_t* out);

// Registers PayDate$ as an expression function.
IER pay_register();

}  // namespace rt
