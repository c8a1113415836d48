// Payment schedules: the series of payments of one document (due dates and
// amounts) generated from a first date, a count and the steps between
// payments, and saved over the document's earlier payments as one unit.
// Both business programs carry them.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/types.h"
#include "runtime/expr/fixed.h"

namespace rt {

// A series asks at least one payment and at most this many.
constexpr int kPayCountMax = 36;
// The generation window's default test, true to ask again: no payment is
// as wrong as too many.
constexpr std::string_view kPayAskAgain = "VNE<1||VNE>36";

struct PaySeries {
    int32_t first = 0;         // the first due date (IDATE$), YYYYMMDD
    long long count = 0;       // payments (VNE)
    long long day_step = 0;    // days between payments (VCD)
    long long month_step = 0;  // months between payments, when day_step is 0 (VCM)
    Num total = 0;             // the amount spread over them (IMP#)
    std::string pay_days;      // the customer's pay days, a comma list
};

struct PayLine {
    int32_t due = 0;
    Num amount = 0;
};

// The payments of a series at `precis` decimals: each the total divided by
// the count, the last one the remainder, so that they add up to the total
// to the last decimal. 163 for a count below 1 or above kPayCountMax (the
// generation window asks again), or a first date that is not one.
IER pay_schedule(const PaySeries& s, int precis, std::vector<PayLine>* out);

// Replaces the payments of one document in file `file`: deletes the rows
// whose key `key` holds `doc_key`, then writes one new record per line,
// `fill` putting line i (from 0) into the record buffer; the rules of the
// file run with each write. Everything is one transaction: a failure
// anywhere leaves the earlier payments as they were.
using PayFillFn = IER (*)(void* ctx, int file, int line);
IER pay_replace(int file, int key, StrRef doc_key, int lines, PayFillFn fill, void* ctx);

}  // namespace rt
