// The ledger's expression functions as the evaluator calls them, and the
// account and entry work behind them.
#include "apps/ledger/cofn.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "apps/ledger/cototals.h"
#include "runtime/core/msg.h"
#include "runtime/core/msgbox.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/core/sysbits.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/data/rec.h"
#include "runtime/data/recsql.h"
#include "runtime/expr/fixed.h"
#include "runtime/expr/fnimpl.h"
#include "runtime/expr/ftype.h"
#include "runtime/expr/vars.h"

namespace rt {

// TAB-separated "NNNN text" entries.
const std::string_view kCoMessages =
    "1001 Delete Full Entry?\t"
    "1002 Asiento Predefinido. Inserci\xf3n no permitida\t"
    "1003 Asiento existente. \xbf" "Continuar?\t"
    "1004 Asiento %s descuadrado: Debe %s, Haber %s\t"
    "1011 ;%-15s   %10s   %10s   %10s\t"
    "1012 '(%s)';_#(%s)=%s\t"
    "1020 CODE,CUR_PASSIVE,CUR_ASSETS,DATE,ENTRY,TYPE,PASS_ACC,ASSET_ACC,AMOUNT,ACC.,DATE,P_EXPIRED,A_EXPIRED,"
    "ACC_ID{%s},CHK#(PASS_ACC{}>'0';-DSC1#;DSC1#),ACCOUNT.%s{3},'.,CODE{6}, ,SUBACC{6},_,SUBACC{6}'";

// The balance-line functions (cobal.cpp).
IER co_fn_full_balance(const FnCall& c, Value* r);
IER co_fn_blabel(const FnCall& c, Value* r);
IER co_fn_st_get_list(const FnCall& c, Value* r);  // colist.cpp
IER co_fn_import(const FnCall& c, Value* r);       // coimport.cpp
IER co_fn_fit_entry(const FnCall& c, Value* r);    // cofit.cpp

namespace {

// A selection holds every row of its range: a walk cut at a row limit
// would end early without a word.
constexpr int kSelectionRowsMax = INT_MAX;
constexpr int kLevelsMax = 5;          // ACCOUNT.1 .. ACCOUNT.5 of the levels file
constexpr int kEntryLockClass = 7301;  // advisory locks of entry numbers
constexpr int kDrawTries = 1000;       // numbers tried past reserved ones
constexpr int kMsgEntryExists = 1003;  // "Asiento existente. ¿Continuar?"

// ---- arguments and results

// A number position: a text leaves the default.
long long num_slot(const FnCall& c, int i, long long def) {
    // An absent position and a text argument both give def, so a script may put text where a
    // number is optional; only a present number is read.
    if (!fn_arg_present(c, i) || fn_arg_is_text(c, i)) return def;
    return fn_arg_int(c, i, def);
}
// A text-only position: 147 for a number.
bool texts_only(const FnCall& c, std::initializer_list<int> positions) {
    // An absent position passes, so optional text positions may be left out; only a present number
    // in a listed position fails.
    for (int i : positions)
        if (fn_arg_present(c, i) && !fn_arg_is_text(c, i)) return false;
    return true;
}
std::string text_arg(const FnCall& c, int i) { return fn_arg_present(c, i) ? std::string(sv(fn_arg_text(c, i))) : ""; }
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    return s;
}
IER text_out(Value* r, const std::string& s) { return fn_text_result(r, scr_copy(sr(s))); }
IER int_out(Value* r, long long v) {
    *r = Value::number(num_from_int(v, num_precis()));
    return 0;
}

std::string var_text(const char* name) {
    Value v;
    // A failed read and a number both give "", so a missing variable looks the same as an empty
    // one.
    if (var_read(sr(name), &v) || !v.is_text()) return "";
    return std::string(sv(v.text));
}
long long var_int(const char* name) {
    Value v;
    // A failed read and a text both give 0; otherwise the integer part at the current precision is
    // taken.
    if (var_read(sr(name), &v) || v.is_text()) return 0;
    return num_int_part(v.num, num_precis());
}
IER set_text(const char* name, const std::string& s) { return var_assign(sr(name), Value::of_text(sr(s))); }
IER set_int(const char* name, long long v) { return var_assign(sr(name), Value::number(num_from_int(v, num_precis()))); }

IER acc_write(int element, Num v) {
    // The result array must be ready before element 1 or 2 of the one-dimensional "_#(" array is
    // written.
    if (IER st = fn_acc_ready()) return st;
    return var_array_write(sr("_#("), &element, 1, Value::number(v));
}

std::string date_text(int32_t d) {
    char b[16];
    // The date number is zero-padded to eight digits: 1231 becomes "00001231".
    snprintf(b, sizeof b, "%08d", static_cast<int>(d));
    return b;
}

std::string col(int pos) {
    std::string_view f = co_field(pos);
    // The field spec is cut at its first '{'; a spec without one is used whole, since find gives
    // npos and substr then keeps everything.
    return sql_name(f.substr(0, f.find('{')));
}
std::string table(int file) { return sql_name(sv(dict_name(file))); }

IER files_open() {
    // The totals file has the highest index the ledger checks here, so its presence inside the
    // dictionary count stands for all the accounting files.
    return cofile::Totals <= dict_count() ? IER(0)
                                          : err_detail(ier::FILEOUTBOUND, "the accounting files are not open");
}

// ---- AcGetBalance(code; date [; entry [; kind [; start]]])

IER fn_get_balance(const FnCall& c, Value* r) {
    // One to five arguments: code, date, entry and start must be texts; only kind is numeric.
    if (!fn_count_ok(c, 1, 5) || !texts_only(c, {0, 1, 2, 4})) return ier::SINTAXERROR;
    if (IER st = files_open()) return st;
    std::string code = text_arg(c, 0), entry = text_arg(c, 2), start = trimmed(text_arg(c, 4));
    int kind = static_cast<int>(num_slot(c, 3, 1));
    // Kind defaults to 1, and an explicit 0 is treated as 1 too.
    if (kind == 0) kind = 1;
    int32_t to = 0, from = 0;
    if (IER st = co_date(trimmed(text_arg(c, 1)), &to)) return st;
    // With no start date, the period begins at the year start that co_year_start derives from the
    // end date and the opening date in FAPE$.
    if (!start.empty()) {
        if (IER st = co_date(start, &from)) return st;
    } else {
        int32_t opening = 0;
        if (IER st = co_date(trimmed(var_text("FAPE$")), &opening))
            return err_detail(st, "FAPE$ holds no opening date");
        if (IER st = co_year_start(to, opening, &from)) return st;
    }
    CoTotals t;
    if (IER st = co_totals(code, from, to, entry, kSelAll, &t)) return st;
    Num b = 0;
    // The balance is formed from the credit and debit totals according to kind; the two totals are
    // written to _#(1) and _#(2) only after it succeeds, and any failure leaves r untouched.
    if (IER st = co_balance_add(kind, t.credit, t.debit, &b)) return st;
    if (IER st = acc_write(1, t.credit)) return st;
    if (IER st = acc_write(2, t.debit)) return st;
    *r = Value::number(b);
    return 0;
}

// ---- AcGetAccount$(code; from; to; mode)

bool strict_mode(int mode) { return mode == 2 || mode == 4; }
// Modes 4 and 5 walk towards smaller codes; strict_of turns the inclusive modes 3 and 5 into the
// strict 2 and 4 and leaves the others unchanged.
bool backward(int mode) { return mode >= 4; }
int strict_of(int mode) { return mode == 3 ? 2 : mode == 5 ? 4 : mode; }

// One row of a column from a start code by the mode, under a condition.
IER scan_one(int file, int pos, const std::string& start, int mode, const std::string& cond, std::string* out) {
    std::string name = col(pos), cmp;
    std::string_view plain = co_field(pos);
    plain = plain.substr(0, plain.find('{'));
    // The mode is passed to sql_compare as the comparison operator against the start code.
    if (IER st = sql_compare(SqlField{plain, 'A', start}, mode, &cmp)) return st;
    // The query takes the single nearest non-null value in the walk's direction, ascending for
    // forward modes and descending for backward ones.
    std::string s = "SELECT " + name + " FROM " + table(file) + " WHERE " + sql_join(cmp, cond) + " AND " + name +
                    " IS NOT NULL ORDER BY " + name + (backward(mode) ? " DESC" : "") + " LIMIT 1;";
    IER st = co_query_text(s, out);
    while (!out->empty() && out->back() == ' ') out->pop_back();
    return st;
}

IER date_cond(int file, int pos, const CoPart& p, std::string* out) {
    std::string_view plain = co_field(pos);
    std::string a, b;
    // Both ends of the part's dates are inclusive.
    if (IER st = sql_compare(SqlField{plain, 'D', date_text(p.from)}, sqlop::Ge, &a)) return st;
    if (IER st = sql_compare(SqlField{plain, 'D', date_text(p.to)}, sqlop::Le, &b)) return st;
    (void)file;
    *out = sql_join(a, b);
    return 0;
}

// The nearer of two candidates in the mode's direction ("" is none).
void keep_nearest(std::string* best, const std::string& cand, int mode) {
    if (cand.empty()) return;
    // Codes are compared as strings: forward modes keep the smallest candidate and backward modes
    // the largest, so with best "12" a forward candidate "11" replaces it.
    if (best->empty() || (backward(mode) ? cand > *best : cand < *best)) *best = cand;
}

}  // namespace

IER co_account_near(const std::string& code, int32_t from, int32_t to, int mode, std::string* out) {
    out->clear();
    int full = co_code_len();
    // An empty start comes from two cases: an empty code with mode 1, 4 or 5, which still walks
    // from "", and a code with no neighbour of its length, which ends here with "".
    std::string start = co_walk_start(code, mode, full);
    if (start.empty() && !(code.empty() && mode != 2 && mode != 3)) return 0;
    // Each candidate is cut to the code's length, so a walk from "43" returns two-character codes;
    // an empty code returns candidates whole.
    size_t cut = code.size();
    CoPart parts[kPartsMax];
    // The date range is split into parts, each read either from the journal lines by line date or
    // from the period totals.
    int n = co_parts(from, to, parts);
    for (int i = 0; i < n; i++) {
        std::string cond, cand;
        if (parts[i].journal) {
            if (IER st = date_cond(cofile::Entries, cofld::Date, parts[i], &cond)) return st;
            // A journal line names an account in either column, so both are scanned and the nearer
            // of the two results is kept.
            for (int pos : {cofld::PassAcc, cofld::AssetAcc}) {
                if (IER st = scan_one(cofile::Entries, pos, start, mode, cond, &cand)) return st;
                keep_nearest(out, cut ? cand.substr(0, cut) : cand, mode);
            }
            continue;
        }
        if (IER st = date_cond(cofile::Totals, cofld::TotDate, parts[i], &cond)) return st;
        // A totals row counts only when one of its two sums is nonzero.
        cond = sql_join(cond, "(" + col(cofld::PExpired) + " <> 0 OR " + col(cofld::AExpired) + " <> 0)");
        std::string from_code = start;
        int m = mode;
        // A group row shorter than the code is passed over: the scan goes
        // on from it, strictly (at most one step per code length).
        for (int step = 0; step <= full; step++) {
            // Example: code "4300" with mode 5 may first find the group row "43"; the scan
            // restarts from "43" with mode 4 and takes the next code below it.
            if (IER st = scan_one(cofile::Totals, cofld::Acc, from_code, m, cond, &cand)) return st;
            // An empty code has length 0, so its first candidate always ends the loop.
            if (cand.empty() || cand.size() >= code.size()) break;
            from_code = cand;
            m = strict_of(mode);
            // Clearing the candidate means a loop that runs out of steps still on a short row
            // keeps nothing from this part.
            cand.clear();
        }
        keep_nearest(out, cut ? cand.substr(0, cut) : cand, mode);
    }
    return 0;
}

namespace {

IER fn_get_account(const FnCall& c, Value* r) {
    // Exactly four arguments: code, from and to are texts, and mode defaults to 3 when given as
    // text.
    if (c.argc != 4 || !texts_only(c, {0, 1, 2})) return ier::SINTAXERROR;
    if (IER st = files_open()) return st;
    int mode = static_cast<int>(num_slot(c, 3, 3));
    if (mode < 1 || mode > 5) return err_detail(ier::BADINPUTDATA, "AcGetAccount$: mode 1 to 5");
    int32_t from = 0, to = 0;
    if (IER st = co_date(trimmed(text_arg(c, 1)), &from)) return st;
    if (IER st = co_date(trimmed(text_arg(c, 2)), &to)) return st;
    std::string code = text_arg(c, 0);
    while (!code.empty() && code.back() == ' ') code.pop_back();
    std::string out;
    if (IER st = co_account_near(code, from, to, mode, &out)) return st;
    return text_out(r, out);
}

// ---- AcGetPAccount$([level;] code)

IER fn_get_paccount(const FnCall& c, Value* r) {
    if (!fn_count_ok(c, 1, 2)) return ier::SINTAXERROR;
    // With two arguments the level comes first and the code second; with one, the code stands
    // alone at level 1.
    int ci = c.argc == 2 ? 1 : 0;
    if (!texts_only(c, {ci})) return ier::SINTAXERROR;
    long long level = c.argc == 2 ? num_slot(c, 0, 1) : 1;
    if (level < 1 || level > kLevelsMax) return err_detail(ier::BADINPUTDATA, "AcGetPAccount$: level 1 to 5");
    if (cofile::Aux > dict_count()) return err_detail(ier::FILEOUTBOUND, "the levels file is not open");
    // The digits of each level: field ACCOUNT.<level> of the levels file,
    // from its current record, else from its first row.
    std::string field = "ACCOUNT." + std::to_string(level);
    std::string digits;
    int fno = dict_field_find(cofile::Aux, sr(field));
    if (fno < 1) return err_detail(ier::BADINPUTDATA, "the levels file has no field " + field);
    StrRef cur{};
    if (dict_value(cofile::Aux, fno, 1, &cur) == 0) digits = trimmed(std::string(sv(cur)));
    if (digits.empty())
        if (IER st = co_query_text("SELECT " + sql_name(field) + " FROM " + table(cofile::Aux) + " ORDER BY 1 LIMIT 1;", &digits))
            return st;
    // A length of 0 or a non-numeric value leaves the code whole; with digits "3", code "430010"
    // becomes "430".
    long long len = std::atoll(digits.c_str());
    std::string code = text_arg(c, ci);
    while (!code.empty() && code.back() == ' ') code.pop_back();
    if (len > 0 && static_cast<size_t>(len) < code.size()) code.resize(static_cast<size_t>(len));
    return text_out(r, code);
}

// ---- AcGetEntry and AcGetPerAcum: selections walked by later calls

IER with_raw_sql(int file, int key, const std::string& start, const std::string& bound, const std::string& cond) {
    // The raw-SQL bit is set only for this batch, and its earlier value is put back whether
    // rec_batch succeeds or fails.
    bool raw = sysbit(AuxBit::RawSql);
    sysbit_set(AuxBit::RawSql);
    // The batch holds every row from start to bound on the given key, filtered by the condition.
    IER st = rec_batch(file, key, sr(start), sr(bound), kSelectionRowsMax, sqlop::Ge, sr(cond));
    sysbit_set(AuxBit::RawSql, raw);  // the caller's setting back
    return st;
}

// The row a selection stands on is the record layer's own (a 16-bit
// _CURROW could not count past 65,535 rows, and another walk may move it);
// _CURROW shows it to scripts.
int cur_row(int file) {
    const FileControl* c = rec_control(file);
    // Without a control block for the file, row 0 is reported.
    return c ? c->batch_row : 0;
}
// Only the low 16 bits reach _CURROW: row 70000 shows as 4464.
void set_cur_row(int row) { sysv_set(sysv::CURROW, static_cast<int16_t>(static_cast<uint16_t>(row))); }

std::string range_cond(const std::vector<int>& positions, const std::string& low, const std::string& high) {
    std::string out;
    for (int pos : positions) {
        std::string a, b;
        std::string_view plain = co_field(pos);
        // Each column gives its own inclusive low-to-high range.
        sql_compare(SqlField{plain, 'A', low}, sqlop::Ge, &a);
        sql_compare(SqlField{plain, 'A', high}, sqlop::Le, &b);
        // The column ranges are joined through sql_join with its third argument set, and the whole
        // is parenthesised so that it combines as one term with the key range.
        out = sql_join(out, "(" + sql_join(a, b) + ")", true);
    }
    return "(" + out + ")";
}

IER fn_get_entry(const FnCall& c, Value* r) {
    // No arguments step to the next row of the selection already made; five arguments make a new
    // one.
    if (c.argc != 0 && c.argc != 5) return ier::SINTAXERROR;
    if (IER st = files_open()) return st;
    const int file = cofile::Entries;
    int row = 0;
    if (c.argc == 5) {
        if (!texts_only(c, {0, 1, 2, 3, 4})) return ier::SINTAXERROR;
        std::string low, high;
        // The account range comes from argument 4: code "43" at full length 6 gives "430000" to
        // "439999", and an empty code spans all codes.
        co_code_range(trimmed(text_arg(c, 4)), co_code_len(), &low, &high);
        FieldInfo fi;
        // The entry number's width comes from the ENTRY field, or is 6 when that field cannot be
        // read.
        int ew = dict_field(file, dict_field_find(file, sr("ENTRY")), &fi) ? fi.width : 6;
        // A key is the date padded to 8 characters plus the entry number right-aligned to the
        // entry width, so "42" at width 6 becomes "    42"; with no number the date is used alone,
        // unpadded.
        auto key = [&](int d, int e) {
            std::string k = trimmed(text_arg(c, d));
            std::string n = trimmed(text_arg(c, e));
            if (n.empty()) return k;
            k.resize(8, ' ');
            if (n.size() < static_cast<size_t>(ew)) n.insert(0, static_cast<size_t>(ew) - n.size(), ' ');
            return k + n;
        };
        if (IER st = with_raw_sql(file, 1, key(0, 1), key(2, 3), range_cond({cofld::PassAcc, cofld::AssetAcc}, low, high)))
            return st;
    } else {
        // A step with no selection reports end of file without touching _CURROW.
        if (rec_batch_rows(file) == 0) return int_out(r, ier::EndOfFile);
        row = cur_row(file) + 1;
    }
    // A new selection with no rows also ends here, since row 0 is not below 0 rows.
    if (row >= rec_batch_rows(file)) {
        rec_batch_release(file);
        set_cur_row(0);
        return int_out(r, ier::EndOfFile);
    }
    // The row is loaded into the file's record before _CURROW changes, so a failed load leaves the
    // shown row as it was.
    if (IER st = rec_batch_load(file, row)) return st;
    set_cur_row(row);
    // 0 means a row is loaded; a step past the end returns the end-of-file code as a number.
    return int_out(r, 0);
}

IER fn_get_per_acum(const FnCall& c, Value* r) {
    if (c.argc != 0 && c.argc != 3) return ier::SINTAXERROR;
    if (IER st = files_open()) return st;
    const int file = cofile::Totals;
    int row = 0;
    if (c.argc == 3) {
        if (!texts_only(c, {0, 1, 2})) return ier::SINTAXERROR;
        std::string code = trimmed(text_arg(c, 2));
        // An empty account code is refused here, although AcGetEntry accepts one as all accounts.
        if (code.empty()) return err_detail(ier::BADINPUTDATA, "AcGetPerAcum: no account code");
        std::string low, high;
        co_code_range(code, co_code_len(), &low, &high);
        // The bounds on key 2 are passed untrimmed, unlike AcGetEntry's.
        if (IER st = with_raw_sql(file, 2, text_arg(c, 0), text_arg(c, 1), range_cond({cofld::Acc}, low, high))) return st;
    } else {
        if (rec_batch_rows(file) == 0) return int_out(r, ier::EndOfFile);
        row = cur_row(file) + 1;
    }
    int rows = rec_batch_rows(file);
    if (row >= rows) {
        rec_batch_release(file);
        set_cur_row(0);
        return int_out(r, ier::EndOfFile);
    }
    int fd = dict_field_find(file, sr("DATE")), fp = dict_field_find(file, sr("P_EXPIRED")),
        fa = dict_field_find(file, sr("A_EXPIRED"));
    if (fd < 1 || fp < 1 || fa < 1) return err_detail(ier::FILEOUTBOUND, "the period totals lack DATE or the sums");
    std::string date(sv(rec_batch_value(file, row, fd)));
    Num p = 0, a = 0;
    int k = row;
    // Consecutive rows whose DATE text matches are one group: if rows 3 to 5 share a date and row
    // 6 differs, rows 3 to 5 are summed and k ends at 6.
    for (; k < rows && std::string(sv(rec_batch_value(file, k, fd))) == date; k++) {
        Num x = 0, y = 0;
        // A sum that does not parse stops the call with its status and leaves the selection where
        // it was.
        if (IER st = num_parse(rec_batch_value(file, k, fp), num_precis(), &x)) return st;
        if (IER st = num_parse(rec_batch_value(file, k, fa), num_precis(), &y)) return st;
        if (IER st = num_add(p, x, &p)) return st;
        if (IER st = num_add(a, y, &a)) return st;
    }
    // The group's last row stays current: the next call starts after it.
    if (IER st = rec_batch_load(file, k - 1)) return st;
    set_cur_row(k - 1);
    // The sums are written after the last row is loaded; loading afterwards would replace them
    // with that row's own values.
    if (IER st = dict_set(file, fp, num_plain(p, num_precis()))) return st;
    if (IER st = dict_set(file, fa, num_plain(a, num_precis()))) return st;
    return int_out(r, 0);
}

// ---- AcGetEntryNum(date [; entry [; flag]])

// The latest entry number on or before a date (0 when none).
IER latest_entry(int32_t date, long long* out) {
    std::string v, cond;
    if (IER st = sql_compare(SqlField{co_field(cofld::Date), 'D', date_text(date)}, sqlop::Le, &cond)) return st;
    std::string s = "SELECT " + col(cofld::Entry) + " FROM " + table(cofile::Entries) + " WHERE " + cond + " ORDER BY " +
                    col(cofld::Date) + " DESC, " + col(cofld::Entry) + " DESC LIMIT 1;";
    if (IER st = co_query_text(s, &v)) return st;
    *out = std::atoll(v.c_str());
    return 0;
}

// Whether an entry with that number has lines on that day.
IER entry_exists(int32_t date, long long entry, bool* out) {
    std::string a, b, v;
    // The day and the number must both match exactly.
    if (IER st = sql_compare(SqlField{co_field(cofld::Date), 'D', date_text(date)}, sqlop::Eq, &a)) return st;
    if (IER st = sql_compare(SqlField{co_field(cofld::Entry), 'N', std::to_string(entry)}, sqlop::Eq, &b)) return st;
    std::string s = "SELECT count(*) FROM " + table(cofile::Entries) + " WHERE " + sql_join(a, b) + ";";
    if (IER st = co_query_text(s, &v)) return st;
    *out = std::atoll(v.c_str()) > 0;
    return 0;
}

// Message 1003 as a Yes/No question: whether to go on into the existing entry.
bool entry_confirm() {
    // The message is taken in scratch storage, and the mark is released once the answer is in.
    ScratchMark m = scr_mark();
    bool yes = confirm(msg(kMsgEntryExists));
    scr_release(m);
    return yes;
}

IER fn_get_entry_num(const FnCall& c, Value* r) {
    // One to three arguments: the date must be text, the entry may be text or a number, and the
    // flag is numeric.
    if (!fn_count_ok(c, 1, 3) || !texts_only(c, {0})) return ier::SINTAXERROR;
    if (IER st = files_open()) return st;
    const int file = cofile::Entries;
    std::string date = trimmed(text_arg(c, 0));
    // A numeric entry argument is turned into its decimal text, so both forms are compared alike
    // below.
    std::string given = c.argc >= 2 ? trimmed(fn_arg_is_text(c, 1) ? text_arg(c, 1) : std::to_string(fn_arg_int(c, 1)))
                                    : std::string();
    long long flag = num_slot(c, 2, 0);
    // _IER_ is read once at entry, and that value governs both the key capture below and the draw.
    bool ier_set = sysv_get(sysv::IER_) != 0;
    // The date falls back to _LDAT$ and then to today.
    if (date.empty()) date = trimmed(var_text("_LDAT$"));
    if (date.empty()) date = date_text(dt_today());
    int32_t d = 0;
    if (IER st = co_date(date, &d)) return st;
    // The saved record of the entries file tells the last entry worked on.
    StrRef key{};
    ScratchMark m = scr_mark();
    // Key 2 of the entries file's saved record is remembered in _LKEY$ when it changes; unless
    // _IER_ is set, a non-blank key of at least 14 characters also gives _LDAT$ its first 8
    // characters and _LENT# the 6 after them.
    if (dict_key_value(file, 1, 2, &key) == 0 && sr_ok(key)) {
        std::string k(sv(key));
        if (k != var_text("_LKEY$")) {
            // The comma expression releases the scratch mark before the status is returned.
            if (IER st = set_text("_LKEY$", k)) return scr_release(m), st;
            if (!ier_set && k.size() >= 14 && k.find_first_not_of(' ') != std::string::npos) {
                if (IER st = set_text("_LDAT$", k.substr(0, 8))) return scr_release(m), st;
                if (IER st = set_int("_LENT#", std::atoll(trimmed(k.substr(8, 6)).c_str()))) return scr_release(m), st;
            }
        }
    }
    scr_release(m);
    // An entry argument left blank with no flag means the last entry worked on.
    if (c.argc >= 2 && given.empty() && flag == 0) given = std::to_string(var_int("_LENT#"));
    // A given number that reads as 0, including non-numeric text, forces a fresh look-up like a
    // change of date.
    bool zero = !given.empty() && std::atoll(given.c_str()) == 0;
    bool moved = false;
    // On a new date, or a zero number, the latest entry on or before that date becomes _LENT#.
    if (date != trimmed(var_text("_LDAT$")) || zero) {
        long long latest = 0;
        if (IER st = latest_entry(d, &latest)) return st;
        if (IER st = set_int("_LENT#", latest)) return st;
        if (IER st = set_text("_LDAT$", date)) return st;
        moved = true;
    }
    long long lent = var_int("_LENT#");
    if (!given.empty() && !zero && std::atoll(given.c_str()) != lent) {
        // A number typed over the drawn one: an entry that exists with it
        // on that day would take the new lines into it, so the user is
        // asked first; No gives the drawn number back.
        long long n = std::atoll(given.c_str());
        bool exists = false;
        if (IER st = entry_exists(d, n, &exists)) return st;
        // When the user answers No, the drawn number in _LENT# is returned in place of the typed
        // one.
        if (exists && !entry_confirm()) return int_out(r, lent);
        return int_out(r, n);
    }
    // A fresh number is drawn on a set flag, a change of date, or no number given while _IER_ is
    // set; a nonzero numeric DSC1# keeps the current one.
    if (flag || moved || (given.empty() && ier_set)) {
        Value dsc;
        bool keep = var_read(sr("DSC1#"), &dsc) == 0 && !dsc.is_text() && dsc.num != 0;
        if (!keep) {
            // The draw starts past both the latest stored entry and _LENT#: with both at 41 it
            // gives 42, or 43 if another session holds 42.
            if (IER st = co_entry_draw(d, lent, &lent)) return st;
            if (IER st = set_int("_LENT#", lent)) return st;
        }
    }
    return int_out(r, lent);
}

}  // namespace

// ---- pure helpers

std::string co_walk_start(std::string_view code_in, int mode, int full_len) {
    std::string code(code_in);
    while (!code.empty() && code.back() == ' ') code.pop_back();
    // An empty code starts forward walks of modes 2 and 3 from "1"; for any other mode the start
    // is "".
    if (code.empty()) return mode == 2 || mode == 3 ? "1" : "";
    // Codes at full length, codes in a non-strict mode, and any code with a non-digit are returned
    // unchanged.
    if (static_cast<int>(code.size()) >= full_len || !strict_mode(mode)) return code;
    if (!std::all_of(code.begin(), code.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) return code;
    // The next (previous) code of the same length, as a decimal count: past
    // the last ("99") or before the first ("00") there is none.
    std::string s = code;
    int i = static_cast<int>(s.size()) - 1;
    if (mode == 2) {
        while (i >= 0 && s[static_cast<size_t>(i)] == '9') s[static_cast<size_t>(i--)] = '0';
        if (i < 0) return "";
        s[static_cast<size_t>(i)]++;
    } else {
        while (i >= 0 && s[static_cast<size_t>(i)] == '0') s[static_cast<size_t>(i--)] = '9';
        if (i < 0) return "";
        s[static_cast<size_t>(i)]--;
    }
    return s;
}

void co_code_range(std::string_view code, int full_len, std::string* low, std::string* high) {
    *low = std::string(code);
    *high = std::string(code);
    // A code at or beyond the full length is both its own low and its own high end.
    if (static_cast<int>(code.size()) < full_len) {
        low->resize(static_cast<size_t>(full_len), '0');
        high->resize(static_cast<size_t>(full_len), '9');
    }
}

IER co_entry_draw(int32_t date, long long after, long long* out) {
    std::string got;
    std::string cls = std::to_string(kEntryLockClass);
    // Inside a save's transaction the latest number is read under a lock
    // held to its end, so two saves read one after the other.
    if (sysbit(AuxBit::Transaction))
        if (IER st = co_query_text("SELECT pg_advisory_xact_lock(" + cls + ", 0);", &got)) return st;
    // A session holds at most one drawn number: the one drawn before is
    // given up (saved by now, or abandoned).
    if (IER st = co_query_text("SELECT count(pg_advisory_unlock(" + cls + ", objid::int)) FROM pg_locks WHERE locktype = "
                               "'advisory' AND pid = pg_backend_pid() AND classid = " + cls + " AND objsubid = 2 AND "
                               "objid <> 0;", &got))
        return st;
    long long latest = 0;
    if (IER st = latest_entry(date, &latest)) return st;
    // A number drawn and not yet saved is reserved by its session: another
    // session drawing at the same time passes over it.
    long long n = std::max(latest, after) + 1;
    for (int i = 0; i < kDrawTries; i++, n++) {
        // PostgreSQL answers "t" when the lock is granted; "f" means another session holds that
        // number, so the next one is tried.
        if (IER st = co_query_text("SELECT pg_try_advisory_lock(" + cls + ", " + std::to_string(n) + ");", &got))
            return st;
        if (got == "t") {
            *out = n;
            return 0;
        }
    }
    // A draw gives up after the full run of tries finds every number held.
    return err_detail(ier::DATAOUTBOUND, "no entry number free to draw");
}

IER co_register() {
    struct Entry {
        const char* name;
        FnImpl fn;
    };
    // Eleven names map to their functions; names ending in "$" return text.
    const Entry table[] = {{"StGetList", co_fn_st_get_list},       {"AcFitEntry", co_fn_fit_entry},
                           {"AcFullBalance", co_fn_full_balance}, {"AcGetAccount$", fn_get_account},
                           {"AcGetBalance", fn_get_balance},      {"AcGetEntry", fn_get_entry},
                           {"AcGetEntryNum", fn_get_entry_num},   {"AcGetPerAcum", fn_get_per_acum},
                           {"AcGetPAccount$", fn_get_paccount},   {"AcBLabel", co_fn_blabel},
                           {"Import", co_fn_import}};
    // Registration stops at the first failure, and the names registered before it stay registered.
    for (const auto& e : table)
        if (IER st = fn_register(sr(e.name), e.fn)) return st;
    return 0;
}

}  // namespace rt
