// The records of a report: the current data file, walked through the
// record functions of expressions, so that a report reads records exactly
// as a procedure does.
#include <string>

#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fixed.h"
#include "runtime/report/report.h"

namespace rt {
namespace {

// Gives a report the records of the current data file by evaluating the same record functions an
// expression would, so positions, keys and statuses match what a procedure sees. first and next
// move the file, then settle forward to the first record that meets the condition, giving end of
// file once the key passes the limit or after kWalkMax steps. key, seek and field read or
// reposition the current record. rpt_file_records bundles them as ReportRecords callbacks, which
// ignore their context pointer.
constexpr size_t kWalkMax = 10'000'000;  // a bound no real file reaches

int current_file() { return sysv_get(sysv::CURFIL); }

// Turns the numeric result of e into a status by its integer part; a text result gives
// TypeMismatch and an evaluation error passes through unchanged.
IER eval_status(const std::string& e) {
    ScratchMark m = scr_mark();
    Value v;
    IER st = ex_eval(sr(e), &v);
    scr_release(m);
    if (ier_is_error(st)) return st;
    if (v.is_text()) return ier::TypeMismatch;
    return static_cast<IER>(num_int_part(v.num, num_precis()));
}

std::string eval_text(const std::string& e) {
    ScratchMark m = scr_mark();
    Value v;
    std::string out;
    if (!ier_is_error(ex_eval(sr(e), &v)) && v.is_text()) out = std::string(sv(v.text));
    scr_release(m);
    return out;
}

bool condition_holds(const std::string& cond) {
    if (cond.empty()) return true;
    ScratchMark m = scr_mark();
    Value v;
    IER st = ex_eval(sr(cond), &v);
    scr_release(m);
    return !ier_is_error(st) && !v.is_text() && v.num != 0;
}

// Beyond the upper key limit: the key passes the limit followed by '~'.
bool past_limit(const std::string& limit) {
    if (limit.empty()) return false;
    // Example: with limit "AB", the key "ABZ" is still within, since it sorts below "AB~", while
    // "AC" is past.
    return eval_text("KEY$()") > limit + "~";
}

// From the current record on, the first that satisfies the condition.
IER settle(const std::string& cond, const std::string& limit) {
    for (size_t n = 0; n < kWalkMax; n++) {
        if (past_limit(limit)) return ier::EndOfFile;
        if (condition_holds(cond)) return 0;
        IER st = eval_status("FILELOCATE('NXT')");
        // A failed move that does not stop the run counts as the end of the file; stopping
        // statuses pass through as they are.
        if (st) return ier_stops(st) ? st : static_cast<IER>(ier::EndOfFile);
    }
    return ier::LoopFailure;
}

bool has_file(void*) { return current_file() > 0; }

IER first(void*, const std::string& cond, const std::string& limit) {
    IER st = eval_status("IER()");
    // A status at or above EndOfFile means there is no current record, so the walk starts at the
    // top; otherwise it starts from the record already current.
    if (st >= ier::EndOfFile) {
        st = eval_status("FILELOCATE('TOP')");
        if (st) return ier_stops(st) ? st : static_cast<IER>(ier::EndOfFile);
    }
    return settle(cond, limit);
}

IER next(void*, const std::string& cond, const std::string& limit) {
    IER st = eval_status("FILELOCATE('NXT')");
    if (st) return ier_stops(st) ? st : static_cast<IER>(ier::EndOfFile);
    return settle(cond, limit);
}

IER key(void*, std::string* out) {
    *out = eval_text("KEY$()");
    return 0;
}

IER seek(void*, const std::string& k) {
    ScratchMark m = scr_mark();
    StrRef q = str_quote(sr(k));
    // A key the system cannot quote yields no expression, which is answered with BADINPUTDATA.
    std::string e = sr_ok(q) ? "FILEFIND(" + std::string(sv(q)) + ")" : std::string();
    scr_release(m);
    if (e.empty()) return ier::BADINPUTDATA;
    IER st = eval_status(e);
    // Any failure of FILEFIND, including a key that is not there, comes back as INTERNALERROR.
    return st ? static_cast<IER>(ier::INTERNALERROR) : 0;
}

IER field(void*, int n, std::string* out) {
    StrRef v{};
    IER st = dict_value(current_file(), n, 1, &v);
    if (st) return st;
    *out = std::string(sv(v));
    return 0;
}

bool has_lines(void*) { return dict_field_find(current_file(), sr("N_LINE")) >= 0; }

}  // namespace

ReportRecords rpt_file_records() {
    ReportRecords r;
    r.has_file = has_file;
    r.first = first;
    r.next = next;
    r.key = key;
    r.seek = seek;
    r.field = field;
    r.has_lines = has_lines;
    return r;
}

}  // namespace rt
