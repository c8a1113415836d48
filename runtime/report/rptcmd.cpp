// REPORT and DOCPRINT: reports started by procedures.
#include <string>

#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fixed.h"
#include "runtime/expr/vars.h"
#include "runtime/report/devimpl.h"
#include "runtime/report/report.h"
#include "runtime/report/rptdoc.h"
#include "runtime/script/proc.h"

namespace rt {
namespace {

// Bit values of REPORT's argument 4. This handler reads the argument but acts on neither bit.
constexpr int kReportFromProgram = 1, kReportNoLimits = 2;

// Only blanks are stripped; tabs stay.
std::string trim(std::string s) {
    while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// A field of argument 1: its value when it is a text expression, else the
// text as written.
std::string field_value(const std::string& f) {
    std::string t = trim(f);
    if (t.empty()) return t;
    ScratchMark m = scr_mark();
    Value v;
    std::string out = t;
    // If the evaluation stops, gives a number or gives an empty text, the text as written is kept,
    // so an unquoted file name still works. The value is copied out before the scratch space is
    // released.
    if (!ier_stops(ex_eval(sr(t), &v)) && v.is_text() && v.text.n) out = std::string(sv(v.text));
    scr_release(m);
    return trim(out);
}

// "device,document" or "document".
void device_and_document(const std::string& arg, std::string* device, std::string* doc) {
    // Splitting ignores commas inside quotes and parentheses, so a comma in a function call does
    // not separate device from document. With a single field the device stays empty, and
    // run_with_device or the selection then decides.
    std::vector<std::string> f = rpt_split_expressions(arg);
    if (f.size() >= 2) {
        *device = field_value(f[0]);
        *doc = field_value(f[1]);
    } else {
        device->clear();
        *doc = f.empty() ? std::string() : field_value(f[0]);
    }
}

std::string text_var(const char* name) {
    ScratchMark m = scr_mark();
    Value v;
    std::string out;
    // A variable that is missing, unreadable or numeric gives "", which the callers treat as
    // unset.
    if (var_find(sr(name)) >= 0 && var_read(sr(name), &v) == 0 && v.is_text()) out = std::string(sv(v.text));
    scr_release(m);
    return out;
}

IER statement_result(IER st) {
    // STAT receives every status, warnings included, but only errors go back to the caller, so a
    // statement that ends with a warning still succeeds.
    sysv_set(sysv::STAT, static_cast<int16_t>(st));
    return ier_is_error(st) ? st : 0;
}

// Runs into the top device of the stack when one is open, else into the
// device named.
IER run_with_device(const ReportRequest& rq, const std::string& device) {
    ReportRecords recs = rpt_file_records();
    OutputDevice top;
    // The open device is passed by copy and written back with dev_top_replace, so the page
    // position the run reached stays on the stack. A named device is always opened by the run
    // itself, and "CON" is used when nothing is named and nothing is open.
    if (device.empty() && dev_top(&top)) {
        IER st = rpt_run(rq, "", &top, recs);
        dev_top_replace(top);
        return st;
    }
    return rpt_run(rq, device.empty() ? "CON" : device, nullptr, recs);
}

IER docprint(const ArgumentList& a) {
    ReportRequest rq;
    std::string device;
    device_and_document(std::string(sv(arg_text(a, 0))), &device, &rq.document);
    rq.list = std::string(sv(arg_text(a, 1)));
    rq.condition = std::string(sv(arg_text(a, 2)));
    rq.limit_key = std::string(sv(arg_text(a, 3)));
    // For DOCPRINT an empty upper limit means the current record's key.
    rq.limit_from_current = true;
    return run_with_device(rq, device);
}

IER report(const ArgumentList& a) {
    ReportRequest rq;
    std::string first(sv(arg_text(a, 0)));
    // Text after '<' names a text file whose lines become the records. The fixed list ",,0," then
    // takes the place of argument 2.
    size_t lt = first.find('<');
    std::string device;
    device_and_document(first.substr(0, lt), &device, &rq.document);
    if (lt != std::string::npos) {
        rq.text_records = field_value(first.substr(lt + 1));
        rq.list = ",,0,";
    } else {
        rq.list = std::string(sv(arg_text(a, 1)));
    }
    int bits = a.count > 3 ? arg_num(a, 3) : 0;
    (void)kReportFromProgram;
    (void)kReportNoLimits;
    std::string cond = text_var("COND$");
    std::string extra(sv(arg_text(a, 2)));
    // Example: COND$ "A>1" with argument 3 "B<2" gives "(A>1)&&(B<2)". If either one is empty, the
    // other is used alone.
    rq.condition = cond.empty() ? extra : extra.empty() ? cond : "(" + cond + ")&&(" + extra + ")";
    std::string counter = text_var("COUNTER$");
    // A negative or non-numeric COUNTER$ gives 0 further copies.
    rq.copies = counter.empty() ? 0 : std::max(0, std::atoi(counter.c_str()));
    rq.progress = text_var("PROG_MODE$");
    (void)bits;
    // The user is asked only when no device is named and none is open. If there is no selection
    // port, the selection fails, or the choice is empty, the result is that error or UserCanceled.
    if (device.empty() && dev_depth() == 0) {
        std::string chosen;
        IER st = dev_ports().select ? dev_ports().select("", &chosen) : static_cast<IER>(ier::UserCanceled);
        if (st || chosen.empty()) return st ? st : static_cast<IER>(ier::UserCanceled);
        device = chosen;
    }
    return run_with_device(rq, device);
}

}  // namespace

IER rpt_command(int code, const ArgumentList& a) {
    switch (code) {
    case kw::DOCPRINT: return statement_result(docprint(a));
    case kw::REPORT: return statement_result(report(a));
    // Any code other than DOCPRINT or REPORT is left to the handlers of other levels.
    default: return ier::NotMine;
    }
}

}  // namespace rt
