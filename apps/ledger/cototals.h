// The totals of an account over a date range: the computation at the centre
// of the ledger, which the balance functions and the balance lines use. The
// range is cut into a leading partial month and a trailing partial month,
// read from the journal lines, and the whole months between, read from the
// period totals; each part is one summing statement, so a total is never
// cut short by a row limit.
#pragma once
#include <string>
#include <string_view>

#include "runtime/core/types.h"
#include "runtime/expr/value.h"

namespace rt {

// The accounting files, by position in the layer's table.
namespace cofile {
enum : int { Aux = 3, Registry = 6, Aux2 = 7, Accounts = 8, Entries = 9, Totals = 10 };
}

// The field names and field expressions the layer uses, by position from 0
// (the text of application message 1020).
extern const std::string_view kCoFieldList;
namespace cofld {
enum : int { Code = 0, CurPassive, CurAssets, Date, Entry, Type, PassAcc, AssetAcc, Amount,
             Acc, TotDate, PExpired, AExpired, AccId, Signed, LevelAccount, ParentPicture };
}
// The name at a position (a view into kCoFieldList).
std::string_view co_field(int pos);

// Totals selectors: which period-total rows count.
constexpr int kSelOrdinary = 0;    // ACC_ID below kAccIdRegular
constexpr int kSelAll = 65535;     // every row
constexpr int kAccIdRegular = 50;  // regularisation and closing rows from here on
constexpr int kGroupLen = 3;       // a group code in the period totals

// A part of a date range (dates YYYYMMDD).
struct CoPart {
    int32_t from = 0, to = 0;
    bool journal = false;  // read from the journal lines, else the period totals
    bool bounded = false;  // ends at the to date: the entry number bounds it
};
constexpr int kPartsMax = 3;
// Cuts from..to into at most three parts in date order; 0 parts when from
// is after to. Both ends in one month, neither its first nor its last day,
// give one journal part.
int co_parts(int32_t from, int32_t to, CoPart out[kPartsMax]);

// The level of a code in the period totals: 3, or the full length when the
// code is longer than 3.
int co_level(int code_len, int full_len);

// Adds credit c and debit d to the running balance b by kind 1..6; 163 for
// any other kind (b unchanged), 155 on overflow.
IER co_balance_add(int kind, Num c, Num d, Num* b);

// The start of the accounting year that holds `date`: the opening date
// moved back by whole years until it is not after the date; a date on or
// after the opening date gives the opening date. 163 for a bad date.
IER co_year_start(int32_t date, int32_t opening, int32_t* out);

// ---- reading (the accounting files of the current database)

struct CoTotals {
    Num credit = 0, debit = 0;
};
// Sums of the account from..to; the entry number (blank for none) bounds
// the to date; the selector picks the period-total rows. An empty code
// stands for the whole journal. Each part read is one statement.
IER co_totals(std::string_view code, int32_t from, int32_t to, std::string_view entry, int selector,
              CoTotals* out);

// The full account-code length (the width of CODE of the accounts file);
// 0 when the file is not open.
int co_code_len();

// A statement whose first row has two numbers, on a slot of its own; the
// slots and _SQLSTK are left as they were. Empty values read as 0.
IER co_query_two(const std::string& statement, Num* a, Num* b);
// A statement whose first value is a text (empty without a row).
IER co_query_text(const std::string& statement, std::string* out);

// An 8-digit date text to a number; 163 when it is not one.
IER co_date(std::string_view text, int32_t* out);

}  // namespace rt
