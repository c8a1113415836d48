// The interactive run of reports (REPORT and the program type Report): the
// files of the run, the limits capture window, the record condition, the
// first record within the limits, the device selection, the auxiliary lines,
// the copies and the progress window; and the print port of document
// windows.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "runtime/core/env.h"
#include "runtime/core/file.h"
#include "runtime/core/list.h"
#include "runtime/core/msg.h"
#include "runtime/core/msgbox.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/core/strtab.h"
#include "runtime/core/sysbits.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/data/rec.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fixed.h"
#include "runtime/expr/recport.h"
#include "runtime/report/device.h"
#include "runtime/report/report.h"
#include "runtime/report/rptdoc.h"
#include "runtime/report/rptui.h"
#include "runtime/script/proc.h"
#include "runtime/script/programs.h"
#include "runtime/ui/progress.h"
#include "runtime/ui/scrimpl.h"
#include "runtime/ui/screen.h"
#include "runtime/ui/wstack.h"

namespace rt {
namespace {

// Bits of REPORT's argument 4. Bit 1 takes the parameters from the running program's option set
// and turns off the default limits; bit 2 skips the limits window.
constexpr int kFromProgram = 1, kNoLimits = 2;
// Parameter numbers of the report parameter set.
constexpr int kParDevice = 91, kParDocName = 92, kParAcBound = 93, kParIndex = 94, kParLimits = 95, kParAuxLoad = 96,
              kParCond = 74, kParProgMode = 103, kParCounter = 7, kParDocSets = 18, kParOpen = 13, kParSet = 12;
// Message number used as the title of the limits window and of the error box.
constexpr int kMsgLimits = 81;
constexpr int kDialogItem = 7;  // of the runtime texts: the values of the last capture
constexpr int kSectionRecordKind = 1;  // the record kind of AUXLOAD$ sections
// The first two values the limits window captured.
constexpr std::string_view kDefaultLimits =
    "FN$TRIM(FN$PARM(_$(.envvar;.dialog);1);'FIT'),FN$TRIM(FN$PARM(_$(.envvar;.dialog);2);'FIT')";
constexpr int kProgressWidthPx = 320;

// A StrRef that is not ok reads as "".
std::string text_of(StrRef s) { return sr_ok(s) ? std::string(sv(s)) : std::string(); }

// Only blanks are trimmed; an all-blank text gives "".
std::string trim(std::string s) {
    size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(' ');
    return s.substr(a, b - a + 1);
}

// An empty or blank side drops out: join_and("", "B") is "B", while join_and("A", "B") is
// "(A)&&(B)".
std::string join_and(const std::string& a, const std::string& b) {
    if (trim(a).empty()) return b;
    if (trim(b).empty()) return a;
    return "(" + a + ")&&(" + b + ")";
}

IER statement_result(IER st) {
    sysv_set(sysv::STAT, static_cast<int16_t>(st));
    return ier_is_error(st) ? st : 0;
}

// A text expression's value; the text as written when it is none.
std::string value_or_text(const std::string& e) {
    std::string t = trim(e);
    if (t.empty()) return t;
    ScratchMark m = scr_mark();
    Value v;
    std::string out = t;
    if (!ier_stops(ex_eval(sr(t), &v)) && v.is_text()) out = text_of(v.text);
    scr_release(m);
    return trim(out);
}

// An expression's value as text (a number as its digits); "" on an error.
std::string value_text(const std::string& e) {
    if (trim(e).empty()) return {};
    ScratchMark m = scr_mark();
    Value v;
    std::string out;
    // A number is formatted with num_text at the current num_precis precision. A non-error status
    // such as a warning still yields the value.
    if (!ier_is_error(ex_eval(sr(e), &v))) out = v.is_text() ? text_of(v.text) : text_of(num_text(v.num, num_precis()));
    scr_release(m);
    return out;
}

// One interactive request, built from REPORT's arguments or from a program's parameters. params is
// the option-set text that param() reads.
struct Interactive {
    std::string params;     // the parameter text (empty: the variables)
    std::string device, document, list, extra_cond, text_file, open;
    int bits = 0;
};

// The parameter value is copied into a std::string before the scratch mark is released.
std::string param(const Interactive& q, int number) {
    ScratchMark m = scr_mark();
    std::string v = text_of(param_value(number, 0, sr(q.params)));
    scr_release(m);
    return v;
}

// ---- progress: stepped and pumped once a record examined

struct Progress {
    ReportRecords inner;
    bool shown = false;
};

// Each first or next call advances the bar one step when the window is shown, and pumps window
// messages either way.
void progress_tick(Progress* p) {
    if (p->shown) progress_step(1);
    wm_pump();
}
// has_file and has_lines may be null in inner; they are then read as false.
bool p_has_file(void* c) {
    auto* p = static_cast<Progress*>(c);
    return p->inner.has_file && p->inner.has_file(p->inner.ctx);
}
IER p_first(void* c, const std::string& cond, const std::string& limit) {
    auto* p = static_cast<Progress*>(c);
    progress_tick(p);
    return p->inner.first(p->inner.ctx, cond, limit);
}
IER p_next(void* c, const std::string& cond, const std::string& limit) {
    auto* p = static_cast<Progress*>(c);
    progress_tick(p);
    return p->inner.next(p->inner.ctx, cond, limit);
}
IER p_key(void* c, std::string* out) {
    auto* p = static_cast<Progress*>(c);
    return p->inner.key(p->inner.ctx, out);
}
IER p_seek(void* c, const std::string& k) {
    auto* p = static_cast<Progress*>(c);
    return p->inner.seek(p->inner.ctx, k);
}
IER p_field(void* c, int n, std::string* out) {
    auto* p = static_cast<Progress*>(c);
    return p->inner.field(p->inner.ctx, n, out);
}
bool p_has_lines(void* c) {
    auto* p = static_cast<Progress*>(c);
    return p->inner.has_lines && p->inner.has_lines(p->inner.ctx);
}

// Every callback forwards to p->inner through p; only first and next add a progress tick.
ReportRecords with_progress(Progress* p) {
    ReportRecords r;
    r.ctx = p;
    r.has_file = p_has_file;
    r.first = p_first;
    r.next = p_next;
    r.key = p_key;
    r.seek = p_seek;
    r.field = p_field;
    r.has_lines = p_has_lines;
    return r;
}

// The progress window of a mode: "" names the current file, "PROGRESS" a
// plain bar, "NONE" none, anything else is evaluated and its text shown.
void progress_start(Progress* p, const std::string& mode) {
    std::string m = trim(mode);
    std::string up = m;
    for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // "NONE" opens nothing, and shown stays false.
    if (up == "NONE") return;
    std::string text;
    int kind = kProgressText;
    if (up == "PROGRESS") {
        kind = kProgressBar;
    } else if (m.empty()) {
        // With an empty mode the text is the dictionary name of the current file. It is "" when
        // CURFIL is 0 or less.
        int f = sysv_get(sysv::CURFIL);
        ScratchMark sm = scr_mark();
        text = f > 0 ? text_of(dict_name(f)) : std::string();
        scr_release(sm);
    } else {
        text = value_text(m);
    }
    if (progress_open(kProgressWidthPx, kind)) return;  // a report runs without it
    p->shown = true;
    progress_expect(0);
    if (kind == kProgressText) {
        ScratchMark sm = scr_mark();
        progress_set_text(sr(text));
        scr_release(sm);
    }
}

// ---- the files of the run

struct OpenFiles {
    int16_t curfile = 0;
    bool changed = false;
};

// Opens each named file of the list in order and makes the last one current; blank names are
// skipped. An unknown name fails with FILEOUTBOUND, and an open error stops at once. Files already
// opened stay open, and CURFIL changes only when every open succeeds.
IER open_files(const std::string& list, OpenFiles* of) {
    // CURFIL is saved even for an empty list, so restore_files always has a value to restore;
    // changed stays false in that case.
    of->curfile = sysv_get(sysv::CURFIL);
    if (trim(list).empty()) return 0;
    int last = 0;
    ScratchMark m = scr_mark();
    int n = lst_count(sr(list));
    for (int i = 1; i <= n; i++) {
        std::string name = trim(text_of(lst_field(sr(list), i)));
        if (name.empty()) continue;
        int f = dict_file_number(sr(name));
        if (f <= 0) {
            scr_release(m);
            return err_detail(ier::FILEOUTBOUND, name);
        }
        if (IER st = rec_open(f); ier_is_error(st)) {
            scr_release(m);
            return st;
        }
        last = f;
    }
    scr_release(m);
    if (last) {
        sysv_set(sysv::CURFIL, static_cast<int16_t>(last));
        of->changed = true;
    }
    return 0;
}

// CURFIL is restored only when open_files changed it.
void restore_files(const OpenFiles& of) {
    if (of.changed) sysv_set(sysv::CURFIL, of.curfile);
}

// ---- AUXLOAD$: the selected lines of its files joined, on stack 31

IER aux_push(const std::string& list, bool* pushed) {
    *pushed = false;
    // An empty list pushes nothing and leaves *pushed false, so the caller pops nothing.
    if (trim(list).empty()) return 0;
    std::string joined;
    ScratchMark m = scr_mark();
    int n = lst_count(sr(list));
    IER st = 0;
    for (int i = 1; i <= n && !st; i++) {
        std::string item = trim(text_of(lst_field(sr(list), i)));
        if (item.empty()) continue;
        size_t semi = item.find(';');
        // An item is "file" or "file;section". For example "A.DEF;3" loads section 3 of A.DEF, and
        // an item with no section gives section 0.
        int section = semi == std::string::npos ? 0 : std::atoi(item.c_str() + semi + 1);
        std::string file = trim(item.substr(0, semi));
        StrRef found = env_find(sr(file));
        // def_load leaves the loaded lines on top of StkAux. They are read and popped at once, so
        // only the joined text stays on the stack.
        st = def_load(found.n ? found : sr(file), kSectionRecordKind, section, false);
        if (st) break;
        std::string lines = text_of(st_top(grp::StkAux));
        st_pop(grp::StkAux);
        // Non-empty results are joined with ':'; for example "X" and "Y" give "X:Y".
        if (!lines.empty()) joined += (joined.empty() ? "" : ":") + lines;
    }
    // On any error nothing is pushed, and *pushed stays false.
    if (!st) st = st_push(grp::StkAux, sr(joined));
    scr_release(m);
    if (!st) *pushed = true;
    return st;
}

// ---- one report of the loop

IER show_error(IER st) {
    ScratchMark m = scr_mark();
    // Shows the error text in a box titled with the limits message and returns the status
    // unchanged.
    msg_box(error_text(st), msg(kMsgLimits), box::Error);
    scr_release(m);
    return st;
}

// Steps 5 to 7: the condition, the first record, the device, the run.
IER one_report(const Interactive& q, const std::string& captured) {
    std::string cond;
    // While UpBit::Accumulating is set there is no condition, and record positioning below is
    // skipped. Otherwise the captured condition, the kParCond parameter and REPORT's argument 3
    // are joined with AND.
    if (!sysbit(UpBit::Accumulating)) cond = join_and(join_and(captured, param(q, kParCond)), q.extra_cond);
    std::string limits = param(q, kParLimits);
    // When no limits are set and the run did not come from a program (bit 1), the first two values
    // of the last capture serve as the lower and upper limits.
    if (trim(limits).empty() && !(q.bits & kFromProgram)) limits = std::string(kDefaultLimits);
    std::vector<std::string> lim = rpt_split_expressions(limits);
    // The lower limit positions the file. The upper limit goes into the request as limit_key and
    // bounds first and next.
    std::string lower = lim.size() > 0 ? value_text(lim[0]) : std::string();
    std::string upper = lim.size() > 1 ? value_text(lim[1]) : std::string();
    Progress prog;
    prog.inner = rpt_file_records();
    int file = sysv_get(sysv::CURFIL);
    if (file > 0 && !sysbit(UpBit::Accumulating)) {
        std::string was;
        // The current key is kept so the file can be put back if no record qualifies.
        prog.inner.key(prog.inner.ctx, &was);
        IER st = 0;
        if (!trim(lower).empty()) {
            // Parameter kParIndex chooses the index used to look up the lower limit.
            int index = std::atoi(param(q, kParIndex).c_str());
            ScratchMark m = scr_mark();
            st = rec_port().find(sr(lower), file, index, 0);
            scr_release(m);
        } else {
            ScratchMark m = scr_mark();
            // With no lower limit the file moves to its top. lst_pos gives the position of TOP in
            // the list of moves.
            st = rec_port().locate(lst_pos(sr("NEW,TOP,PRV,RLD,NXT,BOT"), sr("TOP")), file);
            scr_release(m);
        }
        // A KeyNotFound from the lookup still goes on to first, which takes the current record or
        // a later one that meets the condition without passing the upper limit.
        if (st == 0 || st == ier::KeyNotFound) st = prog.inner.first(prog.inner.ctx, cond, upper);
        if (st) {
            // Nothing within the limits: the file goes back where it was.
            if (!was.empty()) prog.inner.seek(prog.inner.ctx, was);
            // No record in range is not an error: the report is skipped and 0 is returned.
            if (st == ier::EndOfFile || st == ier::KeyNotFound) return 0;
            // Statuses below UserCanceled are shown in a box and then returned. Cancel and higher
            // statuses are returned without a box.
            if (st < ier::UserCanceled) return show_error(st);
            return st;
        }
    }
    // The device: a text with options, or the one open, as it stands;
    // otherwise the selection.
    std::string device = q.device;
    OutputDevice top;
    // handed is true when no device is named and one is open. That device is used as it stands and
    // written back after the run.
    bool handed = trim(device).empty() && dev_top(&top);
    // A device text containing '/' carries options and is used without asking. Any other text goes
    // to rptui_select, which may fail or be cancelled.
    if (!handed && device.find('/') == std::string::npos) {
        std::string chosen;
        IER st = rptui_select(device, &chosen);
        if (st) return st;
        device = chosen;
    }
    bool aux = false;
    // The AUXLOAD$ lines are pushed before the run and popped after it, but only if they were
    // pushed.
    if (IER st = aux_push(param(q, kParAuxLoad), &aux)) return st;
    ReportRequest rq;
    rq.document = q.document;
    rq.list = q.list;
    rq.condition = cond;
    rq.limit_key = upper;
    rq.progress = param(q, kParProgMode);
    std::string counter = value_or_text(param(q, kParCounter));
    // The counter parameter may be an expression. Its value, read as a number, gives the further
    // copies; a negative or non-numeric value gives 0.
    rq.copies = std::max(0, std::atoi(counter.c_str()));
    progress_start(&prog, rq.progress);
    ReportRecords recs = with_progress(&prog);
    IER st;
    if (handed) {
        st = rpt_run(rq, "", &top, recs);
        dev_top_replace(top);
    } else {
        st = rpt_run(rq, device, nullptr, recs);
    }
    // The window closes only if it was opened. The aux item is popped whatever status the run had.
    if (prog.shown) progress_close();
    if (aux) st_pop(grp::StkAux);
    return st;
}

// "<" with no document: the text file's lines copied to the device.
IER copy_text(const std::string& device, const std::string& file) {
    OutputDevice d;
    // If the device fails to open, the file is never touched.
    if (IER st = dev_open(device, &d)) return st;
    ScratchMark m = scr_mark();
    uint16_t h = f_open(sr(file), fmode::ReadOnly | fmode::Quiet);
    IER st = 0;
    if (h == kBadHandle) {
        st = err_detail(ier::FileNotFound, file);
    } else {
        for (;;) {
            ScratchMark lm = scr_mark();
            StrRef line = f_read_line(h);
            if (!sr_ok(line)) {
                scr_release(lm);
                break;
            }
            // Each line goes to the device followed by CRLF.
            st = dev_write(&d, std::string(sv(line)) + "\r\n");
            scr_release(lm);
            if (st) break;
        }
        f_close(h);
    }
    scr_release(m);
    // dev_finish runs only after a clean copy, and dev_close runs every time. The first failure
    // wins, in this order: the copy, then the finish, then the close.
    IER fin = st ? 0 : dev_finish(&d);
    IER cl = dev_close(&d);
    return st ? st : fin ? fin : cl;
}

IER interactive_files(const Interactive& q);

IER interactive(const Interactive& q) {
    // With a '<' text file, a device is chosen if none is named. A blank document copies the file
    // as it is; otherwise each line is a record, under the fixed list ",,0,". No files are opened,
    // and there are no limits and no progress window.
    if (!q.text_file.empty()) {
        std::string device = q.device;
        if (trim(device).empty()) {
            if (IER st = rptui_select("", &device)) return st;
        }
        if (trim(q.document).empty()) return copy_text(device, q.text_file);
        ReportRequest rq;
        rq.document = q.document;
        rq.list = ",,0,";
        rq.text_records = q.text_file;
        return rpt_run(rq, device, nullptr, rpt_file_records());
    }
    // "document;procedures": the procedures the document's expressions
    // call, loaded for the run.
    Interactive doc = q;
    Handle procs{};
    bool loaded = false;
    // For example "INV.DOC;PROCS" runs INV.DOC with PROCS loaded for the run.
    if (size_t semi = q.document.find(';'); semi != std::string::npos) {
        doc.document = trim(q.document.substr(0, semi));
        std::string file = trim(q.document.substr(semi + 1));
        ScratchMark m = scr_mark();
        IER ls = proc_load(sr(file), &procs);
        scr_release(m);
        // A status above Info stops the run. A lower status goes on, but the procedures are
        // unloaded afterwards only when proc_load returned exactly 0.
        if (ls > ier::Info) return ls;
        loaded = ls == 0;
    }
    IER st = interactive_files(doc);
    if (loaded) proc_unload(procs);
    return st;
}

// Runs one report per pass. With a capture window (kParAcBound set and bit 2 clear), it asks again
// after each report, until the window returns a status such as a cancel. Without capture it runs
// once.
IER interactive_files(const Interactive& q) {
    OpenFiles of;
    if (IER st = open_files(q.open, &of)) return st;
    bool run_option = sysbit(ScrBit::RunOption);
    IER st = 0;
    for (;;) {
        // Each pass starts with the RunOption value it had on entry.
        sysbit_set(ScrBit::RunOption, run_option);
        std::string acbound = param(q, kParAcBound);
        bool capture = !trim(acbound).empty() && !(q.bits & kNoLimits);
        std::string captured;
        if (capture) {
            ScratchMark m = scr_mark();
            AcceptResult a = accept_window(msg(kMsgLimits), sr(acbound));
            scr_release(m);
            if (a.status) {
                st = a.status;
                break;
            }
            captured = a.cond;
            // The values captured, where LIMITS$ and _ACCEPT$() read them.
            ScratchMark dm = scr_mark();
            st_set(grp::Runtime, kDialogItem, sr(a.values));
            scr_release(dm);
        }
        st = one_report(q, captured);
        // The loop goes on only while the limits window is in use and the report's status is at
        // most EndOfFile; any greater status ends it.
        if (!(st <= ier::EndOfFile && capture)) break;
    }
    // The current file is put back even after an error.
    restore_files(of);
    return st;
}

// "device,document" or "document", each field evaluated when it is an
// expression.
void device_and_document(const std::string& arg, std::string* device, std::string* doc) {
    std::vector<std::string> f = rpt_split_expressions(arg);
    if (f.size() >= 2) {
        *device = value_or_text(f[0]);
        *doc = value_or_text(f[1]);
    } else {
        device->clear();
        *doc = f.empty() ? std::string() : value_or_text(f[0]);
    }
}

// Each comma becomes " /": "PRN,LAND,COPIES:2" becomes "PRN /LAND /COPIES:2". The search resumes
// two characters on, past the inserted blank and slash. The '/' then spares one_report the
// selection.
std::string commas_as_options(std::string s) {
    for (size_t at = s.find(','); at != std::string::npos; at = s.find(',', at + 2)) s.replace(at, 1, " /");
    return s;
}

// The check ignores case and runs on the trimmed text, so "sales.ppn " is true.
bool ends_with_ppn(std::string s) {
    s = trim(s);
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s.size() >= 4 && s.compare(s.size() - 4, 4, ".PPN") == 0;
}

}  // namespace

// Only REPORT is handled here; other codes return NotMine.
IER rptui_command(int code, const ArgumentList& a) {
    if (code != kw::REPORT) return ier::NotMine;
    Interactive q;
    std::string first(sv(arg_text(a, 0)));
    size_t lt = first.find('<');
    device_and_document(first.substr(0, lt), &q.device, &q.document);
    // The name of the text file may be an expression.
    if (lt != std::string::npos) q.text_file = value_or_text(first.substr(lt + 1));
    q.list = std::string(sv(arg_text(a, 1)));
    q.extra_cond = std::string(sv(arg_text(a, 2)));
    q.bits = a.count > 3 ? arg_num(a, 3) : 0;
    // Bit 1: the parameters of the program whose window is running.
    if (q.bits & kFromProgram) q.params = ui::option_set_top();
    // A ";procedures" tail stays in the document for interactive to split off.
    q.document = trim(q.document);
    return statement_result(interactive(q));
}

// Two forms of parameter text. The first form, a parameter file with a section, applies when the
// text before the first comma ends in .PPN or has no colon. The second is "device:document" with
// an optional /FILE option.
IER rptui_program(StrRef params) {
    std::string text = trim(text_of(params));
    std::string head = text.substr(0, text.find(','));
    Interactive q;
    IER st = 0;
    if (ends_with_ppn(head) || head.find(':') == std::string::npos) {
        // A parameter file and a section.
        ScratchMark m = scr_mark();
        StrRef file = str_trim(lst_field(sr(text), 1));
        // A name without an extension gets .PPN. For example "SALES,2" loads section 2 of
        // SALES.PPN, found with env_find, or else taken as given.
        StrRef base = path_ext(file).n ? file : str_concat(file, sr(".PPN"));
        int section = lst_num(sr(text), 2);
        StrRef found = env_find(base);
        st = def_load(found.n ? found : base, 1, section, false);
        scr_release(m);
        if (st) return st;
        // The loaded section becomes the parameter text and is pushed as the option set, so
        // ui::option_set_top sees it during the run. Both the option set and the aux item are
        // popped afterwards, whatever the status.
        q.params = text_of(st_top(grp::StkAux));
        {
            ScratchMark om = scr_mark();
            ui::option_set_push(sr(q.params));
            scr_release(om);
        }
        // Parameter kParSet is evaluated once before the run and its value is discarded; only an
        // error stops the run.
        std::string set = param(q, kParSet);
        if (!trim(set).empty()) {
            ScratchMark sm = scr_mark();
            Value v;
            st = ex_eval(sr(set), &v);
            scr_release(sm);
            st = ier_is_error(st) ? st : 0;
        }
        if (!st) {
            q.device = commas_as_options(param(q, kParDevice));
            q.document = trim(param(q, kParDocName));
            q.list = param(q, kParDocSets);
            q.open = param(q, kParOpen);
            st = interactive(q);
        }
        ui::option_set_pop();
        st_pop(grp::StkAux);
    } else {
        // device:document, with the files of option FILE.
        size_t opt = text.find(" /FILE");
        if (opt != std::string::npos) {
            // Everything from " /FILE" on is cut from the text. The option's value, after ':' or
            // '=', runs to the next " /". For example "PRN:INV.DOC /FILE:CUST,ORD" gives device
            // PRN, document INV.DOC and files CUST,ORD.
            std::string o = text.substr(opt + 6);
            text = trim(text.substr(0, opt));
            if (!o.empty() && (o[0] == ':' || o[0] == '=')) o.erase(0, 1);
            q.open = trim(o.substr(0, o.find(" /")));
        }
        // rfind makes the document the part after the last colon; with no colon the device takes
        // the whole text and so does the document.
        size_t colon = text.rfind(':');
        q.device = trim(text.substr(0, colon));
        q.document = trim(text.substr(colon + 1));
        // This form runs as if from a program: the option set on top gives the parameters, and no
        // default limits apply.
        q.bits = kFromProgram;
        q.params = ui::option_set_top();
        st = interactive(q);
    }
    // A run the user cancelled is a run that ended.
    return st == ier::UserCanceled ? 0 : st;
}

// Prints a document at once over the current file, asking for a device when none is named. It
// applies no condition, no progress window and no copies. Because limit_key stays empty,
// limit_from_current makes the current record's key the upper limit.
IER rpt_print_document(std::string_view device, std::string_view document, std::string_view list) {
    std::string dev = trim(std::string(device));
    if (dev.empty()) {
        if (IER st = rptui_select("", &dev)) return st;
    }
    ReportRequest rq;
    rq.document = trim(std::string(document));
    rq.list = trim(std::string(list));
    rq.limit_from_current = true;
    return rpt_run(rq, dev, nullptr, rpt_file_records());
}

IER rptui_docprint(StrRef device, StrRef document, StrRef list) {
    return rpt_print_document(sv(device), sv(document), sv(list));
}

}  // namespace rt
