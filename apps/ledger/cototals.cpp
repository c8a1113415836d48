// The totals computation: the range cut into parts, the balance
// arithmetic, the year start, and the summing statements over the journal
// lines and the period totals.
#include "apps/ledger/cototals.h"

#include <algorithm>
#include <cstdlib>

#include "runtime/core/list.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/data/rec.h"
#include "runtime/data/recsql.h"
#include "runtime/data/sql.h"
#include "runtime/expr/fixed.h"
#include "runtime/expr/ftype.h"

namespace rt {

// Comma-separated entries addressed by the cofld positions: Code is entry 0, and the entries with
// a brace part (ACC_ID{%s}, ACCOUNT.%s{3}) carry a file part that column() drops.
const std::string_view kCoFieldList =
    "CODE,CUR_PASSIVE,CUR_ASSETS,DATE,ENTRY,TYPE,PASS_ACC,ASSET_ACC,AMOUNT,ACC.,DATE,P_EXPIRED,A_EXPIRED,"
    "ACC_ID{%s},CHK#(PASS_ACC{}>'0';-DSC1#;DSC1#),ACCOUNT.%s{3},'.,CODE{6}, ,SUBACC{6},_,SUBACC{6}'";

// lst_field counts from 1, so pos + 1 makes position 0 the first entry, CODE.
std::string_view co_field(int pos) { return sv(lst_field(kCoFieldList, pos + 1)); }

namespace {

// Dates are YYYYMMDD integers: 20240315 gives year 2024, month 3 and day 15, month_first 20240301,
// and month_last 20240300 plus dt_month_len(2024, 3).
inline int year_of(int32_t d) { return d / 10000; }
inline int month_of(int32_t d) { return d / 100 % 100; }
inline int day_of(int32_t d) { return d % 100; }
inline int32_t month_first(int32_t d) { return d / 100 * 100 + 1; }
inline int32_t month_last(int32_t d) { return d / 100 * 100 + dt_month_len(year_of(d), month_of(d)); }
// Rolls December into January of the next year: 20241215 gives 20250101.
int32_t next_month_first(int32_t d) {
    int y = year_of(d), m = month_of(d) + 1;
    if (m > 12) m = 1, y++;
    return y * 10000 + m * 100 + 1;
}
// Rolls January back into December of the year before: 20240115 gives 2023, 12, so the result is
// 20231200 plus dt_month_len(2023, 12).
int32_t prev_month_last(int32_t d) {
    int y = year_of(d), m = month_of(d) - 1;
    if (m < 1) m = 12, y--;
    return y * 10000 + m * 100 + dt_month_len(y, m);
}

// A column of the layer's field list: the name without a file part.
std::string column(int pos) {
    // Keeps the text before the first brace, so ACC_ID{%s} becomes ACC_ID; an entry without a
    // brace is kept whole.
    std::string_view f = co_field(pos);
    return std::string(f.substr(0, f.find('{')));
}

// The dictionary's type letter of a field of a file ('A' when unknown).
char field_type(int file, int pos) {
    std::string name = column(pos);
    int k = dict_field_find(file, sr(name));
    FieldInfo fi;
    // A field the file's dictionary does not know falls back to 'A', and field_width then gives 0;
    // read_journal refuses an entry number when the width is 0.
    return k > 0 && dict_field(file, k, &fi) ? fi.type : 'A';
}
int field_width(int file, int pos) {
    std::string name = column(pos);
    int k = dict_field_find(file, sr(name));
    FieldInfo fi;
    return k > 0 && dict_field(file, k, &fi) ? fi.width : 0;
}

// The field's dictionary type goes to sql_compare with the value, so each condition is built for
// that field's type.
IER compare(int file, int pos, std::string_view value, int op, std::string* out) {
    std::string name = column(pos);
    return sql_compare(SqlField{name, field_type(file, pos), value}, op, out);
}

// Zero-padded to eight digits, so the text compares in key order: 20240301 gives "20240301".
std::string date_text(int32_t d) {
    char b[16];
    snprintf(b, sizeof b, "%08d", static_cast<int>(d));
    return b;
}

std::string trim_right(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    return std::string(s);
}

IER parse_sum(StrRef v, Num* out) {
    *out = 0;
    // An empty value reads as 0 instead of being parsed.
    if (!v.n) return 0;
    return num_parse(v, num_precis(), out);
}

// Journal lines of one part: the credit and debit sums of the account.
IER read_journal(const std::string& code, const CoPart& p, std::string_view entry, CoTotals* t) {
    const int file = cofile::Entries;
    std::string start = date_text(p.from), bound = date_text(p.to);
    std::string e = trim_right(entry);
    while (!e.empty() && e.front() == ' ') e.erase(0, 1);
    // Only the part that ends at the to date is bounded by the entry number. The upper key becomes
    // the date followed by the number right-aligned to the ENTRY width: width 6 and entry "12"
    // give "20240315    12".
    if (p.bounded && !e.empty()) {
        int w = field_width(file, cofld::Entry);
        if (w <= 0 || e.size() > static_cast<size_t>(w)) return err_detail(ier::BADINPUTDATA, "entry number: " + e);
        bound += std::string(static_cast<size_t>(w) - e.size(), ' ') + e;
    }
    std::string pass = sql_name(column(cofld::PassAcc)), asset = sql_name(column(cofld::AssetAcc));
    std::string is_credit, is_debit, extra;
    // With an empty code, extra stays empty, so the range alone picks the rows. With a code, extra
    // keeps only lines that have the account on either side.
    if (code.empty()) {
        // The whole journal: every line on the side it was posted to.
        is_credit = "COALESCE(" + pass + ", '') <> ''";
        is_debit = "COALESCE(" + asset + ", '') <> ''";
    } else {
        if (IER st = compare(file, cofld::PassAcc, code, sqlop::Eq, &is_credit)) return st;
        if (IER st = compare(file, cofld::AssetAcc, code, sqlop::Eq, &is_debit)) return st;
        extra = "(" + is_credit + " OR " + is_debit + ")";
    }
    std::string where;
    if (IER st = rec_range(file, 1, sr(start), sr(bound), sqlop::Ge, sr(extra), &where)) return st;
    std::string amount = sql_name(column(cofld::Amount));
    // One statement gives both sums, each through CASE. A line whose two sides both equal the code
    // counts in credit and in debit.
    std::string s = "SELECT COALESCE(SUM(CASE WHEN " + is_credit + " THEN " + amount + " END), 0), COALESCE(SUM(CASE WHEN " +
                    is_debit + " THEN " + amount + " END), 0) FROM " + sql_name(sv(dict_name(file))) + " WHERE " + where +
                    ";";
    CoTotals part;
    // The part's sums are added to the running totals in t, so each part adds to the caller's
    // result rather than replacing it.
    if (IER st = co_query_two(s, &part.credit, &part.debit)) return st;
    if (IER st = num_add(t->credit, part.credit, &t->credit)) return st;
    return num_add(t->debit, part.debit, &t->debit);
}

// Period totals of whole months: the rows of the code's level from the
// code to its upper key, by the selector.
IER read_period(const std::string& code, const CoPart& p, int selector, int full, CoTotals* t) {
    const int file = cofile::Totals;
    // upper is the last key of the code's range. With full 6, code "1" gives level 3 and "199"
    // padded to "199   ". Code "1234" gives level 6 and "123499".
    int level = co_level(static_cast<int>(code.size()), full);
    std::string upper = code;
    upper.resize(static_cast<size_t>(std::max(level, static_cast<int>(code.size()))), '9');
    upper.resize(static_cast<size_t>(std::max(full, static_cast<int>(upper.size()))), ' ');
    std::string c1, c2, c3;
    if (IER st = compare(file, cofld::TotDate, date_text(p.from), sqlop::Ge, &c1)) return st;
    if (IER st = compare(file, cofld::TotDate, date_text(p.to), sqlop::Le, &c2)) return st;
    std::string extra = sql_join(c1, c2);
    // kSelOrdinary keeps rows with ACC_ID below kAccIdRegular. Any other selector except kSelAll
    // keeps only the rows whose ACC_ID equals it.
    if (selector != kSelAll) {
        int op = selector == kSelOrdinary ? sqlop::Lt : sqlop::Eq;
        int n = selector == kSelOrdinary ? kAccIdRegular : selector;
        if (IER st = compare(file, cofld::AccId, std::to_string(n), op, &c3)) return st;
        extra = sql_join(extra, c3);
    }
    std::string acc = sql_name(column(cofld::Acc));
    // Only rows whose trimmed ACC has exactly the level's length count, so rows of the same prefix
    // at other levels are not summed.
    extra = sql_join(extra, "LENGTH(RTRIM(" + acc + ")) = " + std::to_string(level));
    std::string where;
    if (IER st = rec_range(file, 1, sr(code), sr(upper), sqlop::Ge, sr(extra), &where)) return st;
    std::string s = "SELECT COALESCE(SUM(" + sql_name(column(cofld::PExpired)) + "), 0), COALESCE(SUM(" +
                    sql_name(column(cofld::AExpired)) + "), 0) FROM " + sql_name(sv(dict_name(file))) + " WHERE " + where +
                    ";";
    CoTotals part;
    if (IER st = co_query_two(s, &part.credit, &part.debit)) return st;
    if (IER st = num_add(t->credit, part.credit, &t->credit)) return st;
    return num_add(t->debit, part.debit, &t->debit);
}

}  // namespace

int co_parts(int32_t from, int32_t to, CoPart out[kPartsMax]) {
    if (from > to) return 0;
    int n = 0;
    int32_t lead_end = 0;
    // lead_end stays 0 when from is a month's first day. The trailing check below relies on that
    // to tell whether a leading part was made.
    if (day_of(from) != 1) {
        lead_end = std::min(month_last(from), to);
        out[n++] = CoPart{from, lead_end, true, lead_end == to};
    }
    int32_t whole_from = day_of(from) == 1 ? from : next_month_first(from);
    // When whole_from ends up after whole_to, the range holds no whole month and no period part is
    // made: 20240310..20240320 gives 20240401 and 20240229.
    int32_t whole_to = to == month_last(to) ? to : prev_month_last(to);
    if (whole_from <= whole_to) out[n++] = CoPart{whole_from, whole_to, false, false};
    if (to != month_last(to)) {
        int32_t trail_from = std::max(month_first(to), from);
        // Both ends in one month: the leading part is this range already.
        if (!(lead_end && lead_end == to)) out[n++] = CoPart{trail_from, to, true, true};
    }
    return n;
}

// Codes of up to kGroupLen characters all read at level 3. A longer code reads at the full length,
// or at its own length if that is greater.
int co_level(int code_len, int full_len) { return code_len <= kGroupLen ? kGroupLen : std::max(full_len, code_len); }

IER co_balance_add(int kind, Num c, Num d, Num* b) {
    Num r = *b, diff = 0;
    IER st = 0;
    // The result is worked on the copy r. Kind 1 adds c − d and kind 2 subtracts c and adds d.
    // Kind 3 adds c − d only when c > d (c 100, d 40, b 10 gives 70), and kind 4 adds d − c only
    // when d > c. Kind 5 adds c and kind 6 adds d.
    switch (kind) {
    case 1:
        if (!(st = num_sub(c, d, &diff))) st = num_add(r, diff, &r);
        break;
    case 2:
        if (!(st = num_sub(r, c, &r))) st = num_add(r, d, &r);
        break;
    case 3:
        if (c > d && !(st = num_sub(c, d, &diff))) st = num_add(r, diff, &r);
        break;
    case 4:
        if (c < d && !(st = num_sub(d, c, &diff))) st = num_add(r, diff, &r);
        break;
    case 5:
        st = num_add(r, c, &r);
        break;
    case 6:
        st = num_add(r, d, &r);
        break;
    default:
        return ier::BADINPUTDATA;
    }
    // b changes only when every step succeeded, so a failed add leaves the caller's balance as it
    // was.
    if (!st) *b = r;
    return st;
}

IER co_year_start(int32_t date, int32_t opening, int32_t* out) {
    *out = opening;
    if (!dt_valid(date) || !dt_valid(opening)) return ier::BADINPUTDATA;
    if (date >= opening) return 0;
    // At most one step per year between the two dates.
    for (int32_t k = 1; k <= year_of(opening) - year_of(date) + 1; k++) {
        int32_t back = 0;
        // Each try moves back from the opening date itself by k, never from the last try. The
        // first result not after the date is taken; when no try reaches it, the result is 163 with
        // out left at the opening date.
        if (IER st = dt_arith(opening, -k, 4, &back)) return st;
        if (back <= date) {
            *out = back;
            return 0;
        }
    }
    return ier::BADINPUTDATA;
}

int co_code_len() {
    if (cofile::Accounts > dict_count()) return 0;
    return field_width(cofile::Accounts, cofld::Code);
}

IER co_date(std::string_view text, int32_t* out) {
    *out = 0;
    if (text.size() != 8 || !std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        return err_detail(ier::BADINPUTDATA, "not a date: " + std::string(text));
    // The eight digits were checked above, so atoi cannot stop early; dt_valid then refuses values
    // such as 20241345.
    int32_t d = std::atoi(std::string(text).c_str());
    if (!dt_valid(d)) return err_detail(ier::BADINPUTDATA, "not a date: " + std::string(text));
    *out = d;
    return 0;
}

IER co_totals(std::string_view code_in, int32_t from, int32_t to, std::string_view entry, int selector,
              CoTotals* out) {
    *out = CoTotals{};
    if (cofile::Totals > dict_count()) return err_detail(ier::FILEOUTBOUND, "the accounting files are not open");
    std::string code = trim_right(code_in);
    int full = co_code_len();
    CoPart parts[kPartsMax];
    int n = co_parts(from, to, parts);
    // Parts are read in date order and each one adds to out.
    for (int i = 0; i < n; i++) {
        IER st = 0;
        if (!parts[i].journal)
            st = read_period(code, parts[i], selector, full, out);
        else if (code.empty() || static_cast<int>(code.size()) >= full)
            st = read_journal(code, parts[i], entry, out);
        // A shorter code names no journal line: its lines are counted on
        // the subaccounts, and it has period totals only.
        if (ier_is_error(st)) {
            *out = CoTotals{};
            // On any error the sums already added are cleared, so the caller never sees a partial
            // total.
            return st;
        }
    }
    return 0;
}

IER co_query_two(const std::string& statement, Num* a, Num* b) {
    *a = *b = 0;
    // The saved _SQLSTK is restored on every path after a slot is taken. The slot is released only
    // when the statement ran.
    if (statement.size() > kStrMax) return err_detail(ier::STROUTBOUND, "statement too long");
    int16_t before = sysv_get(sysv::SQLSTK);
    int slot = sql_free_slot();
    if (slot < 0) return err_detail(ier::DATAOUTBOUND, "no free result slot");
    IER st = sql_exec(sr(statement), slot);
    if (!st) {
        st = parse_sum(sql_value(0, 0, slot), a);
        if (!st) st = parse_sum(sql_value(0, 1, slot), b);
        sql_release(slot);
    }
    sysv_set(sysv::SQLSTK, before);
    // EndOfFile means no row, which leaves both sums at 0 and counts as success.
    return st == ier::EndOfFile ? IER(0) : st;
}

IER co_query_text(const std::string& statement, std::string* out) {
    out->clear();
    if (statement.size() > kStrMax) return err_detail(ier::STROUTBOUND, "statement too long");
    int16_t before = sysv_get(sysv::SQLSTK);
    int slot = sql_free_slot();
    if (slot < 0) return err_detail(ier::DATAOUTBOUND, "no free result slot");
    IER st = sql_exec(sr(statement), slot);
    if (!st) {
        if (sql_rows(slot) > 0) *out = std::string(sv(sql_value(0, 0, slot)));
        sql_release(slot);
    }
    sysv_set(sysv::SQLSTK, before);
    // With no row the text stays empty and the result is 0.
    return st == ier::EndOfFile ? IER(0) : st;
}

}  // namespace rt
