// The Accept window, its replay from the answer file, the program types
// Accept and AcceptRun, and the script commands ACCEPT, BOUNDS and READ.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/wnd.h"
#include "runtime/core/env.h"
#include "runtime/core/file.h"
#include "runtime/core/hooks.h"
#include "runtime/core/list.h"
#include "runtime/core/scratch.h"
#include "runtime/core/startup.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/core/strtab.h"
#include "runtime/core/sysbits.h"
#include "runtime/core/sysvar.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fixed.h"
#include "runtime/expr/ftype.h"
#include "runtime/expr/recport.h"
#include "runtime/expr/vars.h"
#include "runtime/script/proc.h"
#include "runtime/script/programs.h"
#include "runtime/ui/fonts.h"
#include "runtime/ui/mant.h"
#include "runtime/ui/scrimpl.h"
#include "runtime/ui/scriptwin.h"
#include "runtime/ui/sevent.h"
#include "runtime/ui/swindow.h"
#include "runtime/ui/wctl.h"
#include "runtime/ui/wmimpl.h"
#include "runtime/ui/wstack.h"

namespace rt {
namespace {

using namespace plat;
using ui::ScreenField;
using ui::ScreenLayout;

constexpr int kMainCondItem = 1;       // of group 9: the main condition
constexpr int kOkWidth = 12, kOkFromRight = 14;
constexpr int kAcceptMinCols = 30;
// Parameter numbers read from the Accept program's definition text: the procedure slot, the window
// name and the field list.
constexpr int kParamAcceptPrc = 101, kParamWinName = 102, kParamAcBound = 93;
constexpr int kSimpleFormMark = 8;     // field 7 of the parameter text

// The caption and the non-password values of the last confirmed window; a later window with the
// same caption starts from these values.
std::string g_last_caption;
std::vector<std::string> g_last_values;
// The stores generation seen last, so a rebuild of the stores drops everything remembered here.
unsigned g_generation = 0;

// One open Accept window: its screen window, whether it was confirmed, the check to run on
// confirm, and the field count passed to that check.
struct AcceptRun {
    int sw = -1;
    bool confirmed = false;
    AcceptCheck check = nullptr;
    int fields = 0;
};
std::vector<AcceptRun> g_runs;  // nested Accept windows, innermost last

// Called at the start of accept_window and accept_program; when the stores generation has changed,
// the remembered caption, values and open runs refer to stores that are gone, so they are cleared.
void check_generation() {
    if (g_generation != rt_stores_generation()) {
        g_generation = rt_stores_generation();
        g_last_caption.clear();
        g_last_values.clear();
        g_runs.clear();
    }
}

// A linear search over the open windows; null means sw is not an Accept window.
AcceptRun* run_of(int sw) {
    for (AcceptRun& r : g_runs)
        if (r.sw == sw) return &r;
    return nullptr;
}

// The Accept window's own handler: Page Down (a navigation action that no
// record layer takes here) confirms; the rest goes down the chain.
IER accept_handler(int sw, int event) {
    // Every navigation event except Confirm is swallowed, and only the last key being Page Down
    // turns it into a Confirm.
    if (sev_kind(event) == sev::Nav && sev_param(event) != nav::Confirm) {
        if (sysv_get(sysv::LASTKEY) == keycls::PageDown) return screen_default_handler(sw, sev_make(sev::Nav, nav::Confirm));
        return 0;
    }
    int k = sev_kind(event);
    // Activation and close fall back to the window's default handling.
    if (k == sev::Activated || k == sev::CloseWindow) return ier::NotMineScreen;  // the window default
    return screen_default_handler(sw, event);
}

// Called by the default handling on confirm: the check callback may refuse.
IER accept_app(int sw, int event) {
    // Events for a window that is not an open Accept run are ignored.
    AcceptRun* r = run_of(sw);
    if (!r) return 0;
    if (event == sev_make(sev::Nav, nav::Confirm)) {
        // A nonzero status from the check refuses the confirm, and the window stays open.
        if (r->check)
            if (IER st = r->check(r->fields)) return st;
        r->confirmed = true;
    } else if (sev_kind(event) == sev::Cancel) {
        r->confirmed = false;  // a confirm that failed after this, then Esc
    }
    return 0;
}

// The first `want` values of an answer line (a screen takes no more), in
// one walk over the line: a line may be long.
std::vector<std::string> answer_fields(StrRef line, size_t want) {
    std::vector<std::string> out;
    ScratchMark m = scr_mark();
    LstWalk walk(line);
    StrRef f;
    // Fields past want are never read, so a long line is walked only as far as the screen needs.
    while (out.size() < want && walk.next(&f)) {
        // Each field's trimming and unquoting use their own scratch mark, freed once the value is
        // copied out.
        ScratchMark fm = scr_mark();
        out.emplace_back(sv(str_unquote_item(str_trim(f))));
        scr_release(fm);
    }
    scr_release(m);
    return out;
}

// The variable a field's value goes to on confirm; empty for none.
std::string target_of(const ScreenField& f) {
    const FieldItem& it = f.item;
    // The order is: an explicit target; no target for a condition field (one with an operator) or
    // a file field; then the bound name; then the field's own name, unless it starts with an
    // underscore.
    if (!it.target.empty()) return it.target;
    if (!it.op.empty() || it.file_field) return {};
    if (!it.bind.empty()) return it.bind;
    if (!f.name.empty() && f.name[0] != '_') return f.name;
    return {};
}

IER assign_value(const std::string& target, const std::string& v) {
    ScratchMark m = scr_mark();
    VarType t = var_type(sr(target));
    IER st = 0;
    // A text variable takes the value as it is.
    if (t == VarType::Text) {
        st = var_assign(sr(target), Value::of_text(sr(v)));
    } else if (t == VarType::Num || t == VarType::Int) {
        Num x = 0;
        StrRef in = ft_input_number(sr(v));
        // Numbers are read through the input form first; an empty input stores 0.
        if (sr_ok(in) && in.n) num_parse(in, num_precis(), &x);
        st = var_assign(sr(target), Value::number(x));
    } else {
        // an array element or an expression: assigned through the evaluator
        StrRef lit = str_quote(sr(v));
        // Other targets get target='value' through the evaluator, with the value quoted; a value
        // that cannot be quoted is refused.
        if (!sr_ok(lit)) st = ier::BADINPUTDATA;
        else st = ex_effect(str_concat(str_concat(sr(target), sr("=")), lit));
    }
    scr_release(m);
    return st;
}

// One term of the condition: the bound part, its operator and the value
// written as a literal of the expression language (a text quoted, a number
// as a number), so that no value can turn into code.
IER cond_term(const ScreenField& f, const std::string& v, std::string* out) {
    out->clear();
    if (v.empty()) return 0;  // an empty field asks for nothing
    ScratchMark m = scr_mark();
    IER st = 0;
    // Numeric fields other than type L are parsed and written plain: bind QTY, op > and input 12
    // give QTY>12.
    if (ft_is_numeric(f.type) && f.type != 'L') {
        Num x = 0;
        StrRef in = ft_input_number(sr(v));
        if (sr_ok(in)) st = num_parse(in, num_precis(), &x);
        if (!st) *out = f.item.bind + f.item.op + std::string(sv(num_plain(x, num_precis())));
    } else {
        StrRef q = str_quote(sr(v));
        // When the default quoting cannot wrap the value, double quotes are tried; a value neither
        // can wrap is refused with the value as detail.
        if (!sr_ok(q)) q = str_quote(sr(v), '"');
        if (!sr_ok(q)) st = err_detail(ier::BADINPUTDATA, sr(v));
        else *out = f.item.bind + f.item.op + std::string(sv(q));
    }
    scr_release(m);
    return st;
}

// Everything a confirmed Accept does after its window has gone.
void finish_confirmed(int sc, StrRef caption, AcceptResult* res) {
    ScreenLayout* L = ui::layout(sc);
    if (!L) return;
    std::vector<std::string> values, kept;
    // Values and fields are copied out of the layout first, so the loop does not read the layout
    // while assignments run the evaluator.
    for (size_t i = 0; i < L->f.size(); i++) values.push_back(ui::field_value(*L, int(i + 1)));
    std::vector<ScreenField> fields = L->f;
    for (size_t i = 0; i < fields.size(); i++) {
        const ScreenField& f = fields[i];
        std::string tgt = target_of(f);
        if (!tgt.empty())
            if (IER st = assign_value(tgt, values[i]); ier_is_error(st) && !res->status) res->status = st;
        std::string term;
        if (!f.item.op.empty()) {
            if (IER st = cond_term(f, values[i], &term); st && !res->status) res->status = st;
            // Terms are joined with &&, for example QTY>12&&NAME='x'; an empty field adds nothing.
            if (!term.empty()) res->cond += (res->cond.empty() ? "" : "&&") + term;
        }
        res->values += (i ? "," : "") + ui::quote_value(values[i]);
        res->fields.push_back(values[i]);
        // A password is remembered as empty, so it is never offered again.
        kept.push_back(f.type == 'P' ? std::string() : values[i]);
    }
    g_last_caption = std::string(sv(caption));
    g_last_values = kept;
    ScratchMark m = scr_mark();
    // The joined condition is stored as the runtime group's main-condition item for later use.
    st_set(grp::Runtime, kMainCondItem, sr(res->cond));
    scr_release(m);
}

void set_defaults(int sc, StrRef caption) {
    ScreenLayout* L = ui::layout(sc);
    if (!L) return;
    // AUXSTAT is saved here and restored at the end, around setting EmptyDateStays while defaults
    // are stored.
    int16_t aux = sysv_get(sysv::AUXSTAT);
    sysbit_set(AuxBit::EmptyDateStays);
    // Remembered values apply only when the caption equals the last confirmed one.
    bool same = sv(caption) == g_last_caption;
    size_t n = L->f.size();
    for (size_t i = 0; i < n; i++) {
        // The layout is fetched again on every field, because evaluating a default can run code
        // that changes it.
        L = ui::layout(sc);
        if (!L) break;
        const ScreenField& f = L->f[i];
        std::string v;
        bool have = false;
        // A default expression comes first, then the record's field for a file field with no
        // operator, then the remembered value.
        if (!f.item.def.empty()) {
            ScratchMark m = scr_mark();
            Value val;
            // The screen is made active first, so the default expressions see its fields.
            ui::set_active_screen(sc);
            IER st = ex_eval(sr(f.item.def), &val);
            // A default whose evaluation stops leaves the field as it is.
            if (!ier_stops(st)) {
                v = val.is_text() ? std::string(sv(val.text)) : std::string(sv(num_plain(val.num, num_precis())));
                have = true;
            }
            scr_release(m);
        } else if (f.item.file_field && f.item.op.empty()) {
            ScratchMark m = scr_mark();
            StrRef chars{};
            if (rec_port().field_chars(sr(f.item.bind), 1, &chars) == 0) {
                v = std::string(sv(chars));
                have = true;
            }
            scr_release(m);
        } else if (same && f.type != 'P' && i < g_last_values.size()) {
            // a password never comes back from an earlier window
            v = g_last_values[i];
            have = true;
        }
        if (have) {
            ScratchMark m = scr_mark();
            screen_store(sc, stf::Edit, int(i + 1), sr(v));
            scr_release(m);
        }
    }
    sysv_set(sysv::AUXSTAT, aux);
}

// The window: fields, Ok button, a modal wait. True when it was confirmed.
bool run_window(int sc, StrRef caption, AcceptCheck check, IER* st) {
    ScreenLayout* L = ui::layout(sc);
    *st = 0;
    // The window system is started on first use; if it cannot start, the window fails before
    // anything is built.
    if (!ui::started() && wnd_init() != WND_OK) {
        *st = ui::window_error("window system");
        return false;
    }
    std::string size = std::string(sv(screen_param(sc, sr("SCREENSIZE$"))));
    // A SCREENSIZE$ parameter replaces the default grid for this screen.
    if (!size.empty()) grid_set_override(sr(size));
    CellGrid& g = grid_override().cols ? grid_override() : grid_default();
    g.left = 2;
    g.top = 1;
    g.extra = 2;
    // The size is taken from the field cells: one row past the lowest cell, and two columns past
    // the widest field end. For example, a field at column 10 with width 15 needs 27 columns,
    // which is raised to the minimum of 30.
    int rows = 1, cols = kAcceptMinCols;
    for (const ScreenField& f : L->f) {
        int r, c;
        grid_cell(f.row, f.col, &r, &c);
        rows = std::max(rows, r + 1);
        cols = std::max(cols, c + f.width + 2);
    }
    cols = std::max(cols, int(caption.n) + 6);
    rows += 2;  // a blank row and the Ok button
    int srows, scols;
    wnd_screen_size(&srows, &scols);
    WinSpec ws;
    ws.kind = wkind::Dialogx;
    ws.caption = sv(caption);
    // The window is clamped to the screen less 2 rows and 2 columns, but never below 3 rows or 10
    // columns.
    ws.rows = std::min(rows, std::max(3, srows - 2));
    ws.cols = std::min(cols, std::max(10, scols - 2));
    int sw = sw_open(ws, accept_handler, nullptr, L->keymap);
    if (sw < 0) {
        *st = ier::WindowsControlError;
        return false;
    }
    ScreenWindow* s = sw_get(sw);
    s->screen = sc;
    s->app_handler = accept_app;
    screen_hold(sc);
    sw_set_current(sw);
    int w = s->wnd;
    // The run is registered before drawing and waiting, so accept_app can find it during the modal
    // wait.
    g_runs.push_back(AcceptRun{sw, false, check, int(L->f.size())});
    screen_draw(sc, w);
    IER cst = screen_set_win(sw);
    WndRect cr;
    wnd_client(w, &cr);
    // The Ok button goes on the last client row, 14 columns from the right edge, and is then set
    // to 1 row by 12 columns.
    if (!cst) ctl_ok_button(w, cr.rows - 1, std::max(0, cr.cols - kOkFromRight));
    if (WndRect b; wnd_ctl_rect(w, ctlid::Ok, &b) == WND_OK) wnd_ctl_move(w, ctlid::Ok, b.row, b.col, 1, kOkWidth);
    int first = ui::first_field(sc);
    if (first) ui::focus(sw, first);
    else wnd_set_focus(w, ctlid::Ok);
    // The modal wait happens only when the screen was attached; otherwise the window closes at
    // once as a cancel.
    if (!cst) wm_modal_wait(w);
    // No input can come (or the wait ended otherwise): a cancel.
    if (int left = sw_of_window(w); left >= 0) sw_close(left);
    else if (wnd_exists(w)) wm_destroy(w);
    bool ok = false;
    // The run's confirmed flag is read, and its entry is removed whether it was confirmed or not.
    for (size_t i = 0; i < g_runs.size(); i++)
        if (g_runs[i].sw == sw) {
            ok = g_runs[i].confirmed;
            g_runs.erase(g_runs.begin() + long(i));
            break;
        }
    *st = cst;
    // Confirmed, but what the confirm had to keep was not kept (the answer
    // line could not be written, reported when it failed): a failure.
    if (ok && !cst)
        if (ScreenLayout* after = ui::layout(sc); after && after->effects_status >= 128) *st = after->effects_status;
    return ok && !*st;
}

}  // namespace

AcceptResult accept_window(StrRef caption, StrRef list, int flags, AcceptCheck check) {
    check_generation();
    AcceptResult res;
    // The edited field and the active screen are restored on every return path.
    int16_t keep_field = sysv_get(sysv::CUREDFLD);
    int keep_active = ui::active_screen();
    if (!sr_ok(caption)) caption = sr_empty();
    std::string cap(sv(caption));
    // An answer from the INPUT file is taken before any window opens.
    std::string answer;
    bool replay = false;
    // A nonzero INHND means an answer file is open; an empty answer line opens the window as
    // usual.
    if (sysv_get(sysv::INHND)) {
        ScratchMark m = scr_mark();
        StrRef a = next_answer();
        answer = std::string(sv(a));
        replay = !answer.empty();
        scr_release(m);
    }
    int sc = -1;
    IER st = screen_build(list, flags & kBuildSideBySide, &sc);
    if (st) {
        res.status = st;
        ui::set_active_screen(keep_active);
        return res;
    }
    set_defaults(sc, sr(cap));
    // The no-record flag is set after the defaults and before any replay or window.
    if (ScreenLayout* L = ui::layout(sc)) L->no_record = flags & kAcceptNoRecord;
    bool confirmed = false;
    if (replay) {
        ScreenLayout* L = ui::layout(sc);
        std::vector<std::string> given = answer_fields(sr(answer), L->f.size());
        bool ask = false;
        for (size_t i = 0; i < L->f.size(); i++) {
            L = ui::layout(sc);
            std::string v = i < given.size() ? given[i] : std::string();
            // A password is never recorded, so an empty one makes the window ask for it.
            if (L->f[i].type == 'P' && v.empty()) {
                ask = true;  // never recorded: the user gives it again
                continue;
            }
            ScratchMark m = scr_mark();
            screen_store(sc, stf::Edit, int(i + 1), sr(v));
            scr_release(m);
        }
        if (ask) {
            // Only the passwords are asked for; the other fields stay as
            // the answer gave them.
            L = ui::layout(sc);
            for (ScreenField& f : L->f)
                if (f.type != 'P') f.mode = kEditHidden;
            L->asking = true;
            confirmed = run_window(sc, sr(cap), check, &st);
        } else {
            confirmed = true;
            L = ui::layout(sc);
            // The replayed values go through each field's alarm check, then the caller's check,
            // then the confirm effects; the first failure makes it a cancel with that status.
            for (size_t i = 0; i < L->f.size() && confirmed; i++)
                if (IER a = ui::check_alarm(sc, int(i + 1), true)) {
                    confirmed = false;
                    st = a;
                }
            if (confirmed && check) {
                if (IER c = check(int(L->f.size()))) {
                    confirmed = false;
                    st = c;
                }
            }
            if (confirmed) st = ui::confirm_effects(sc);
            if (st) confirmed = false;
        }
    } else {
        confirmed = run_window(sc, sr(cap), check, &st);
    }
    if (confirmed) {
        ui::set_active_screen(sc);
        finish_confirmed(sc, sr(cap), &res);
    } else {
        // A status that is not an error, including 0 from a plain Esc, is reported as
        // UserCanceled.
        res.status = ier_is_error(st) ? st : IER(ier::UserCanceled);
    }
    // The screen is released before the saved field and active screen are put back.
    screen_release(sc);
    sysv_set(sysv::CUREDFLD, keep_field);
    ui::set_active_screen(keep_active);
    return res;
}

// The caption of the last confirmed window, empty before any confirm.
std::string accept_last_caption() { return g_last_caption; }

// The remembered values as a comma list, each quoted as a field value; passwords appear empty.
std::string accept_last_values() {
    std::string out;
    for (size_t i = 0; i < g_last_values.size(); i++) out += (i ? "," : "") + ui::quote_value(g_last_values[i]);
    return out;
}

IER accept_program(StrRef params) {
    check_generation();
    ScratchMark m = scr_mark();
    int nfields = lst_count(params);
    // The simple form applies when the parameters have fewer than 4 fields, or field 7 equals 8;
    // any other text goes to the maintenance record window.
    bool simple = nfields < 4 || lst_num(params, 7) == kSimpleFormMark;
    if (!simple) {
        // Record handling: a record window of the maintenance windows.
        scr_release(m);
        return mant_accept_run(params, kAcceptRunByDispatcher);
    }
    StrRef file = str_trim(lst_field(params, 1));
    // A file named without an extension gets .PPN.
    StrRef base = path_ext(file).n ? file : str_concat(file, sr(".PPN"));
    int section = lst_num(params, 2);
    // The document path is searched first; if nothing is found, the name is used as given.
    StrRef found = env_find(base);
    // Record number section of a kind-1 definition is loaded onto StkAux, and the true argument
    // lets a missing record load as an empty text.
    IER st = def_load(found.n ? found : base, 1, section, true);
    if (st) {
        scr_release(m);
        return st;
    }
    // The text is copied before use, and StkAux is popped at the end on every path that loaded it.
    std::string text(sv(st_top(grp::StkAux)));
    ui::option_set_push(sr(text));
    std::string list(sv(param_value(kParamAcBound, 0, sr(text))));
    std::string caption(sv(param_value(kParamWinName, 0, sr(text))));
    std::string prc(sv(param_value(kParamAcceptPrc, 0, sr(text))));
    if (list.empty()) {
        st = err_raise(ier::BADINPUTDATA, mod::Screens, "ACBOUND$");
    } else {
        AcceptResult r = accept_window(sr(caption), sr(list), 0, nullptr);
        st = r.status;
        if (!st) {
            // The procedure slot must be a nonzero number; a slot with no function registered
            // leaves the status at 0.
            int slot = std::atoi(prc.c_str());
            if (!slot) {
                st = err_raise(ier::BADINPUTDATA, mod::Screens, "ACCEPT_PRC%");
            } else if (AcceptProcFn fn = hk_get_as<std::remove_pointer_t<AcceptProcFn>>(slot)) {
                // The slot's function gets no window (-1), a Confirm event and the confirmed
                // values; NotMineScreen from it counts as success.
                st = ui::accept_call(fn, -1, sev_make(sev::Nav, nav::Confirm), &r);
                if (st == ier::NotMineScreen) st = 0;
            }
        }
    }
    ui::option_set_pop();
    st_pop(grp::StkAux);
    scr_release(m);
    return st;
}

IER accept_commands(int code, const ArgumentList& a) {
    switch (code) {
    case kw::ACCEPT: {
        // ACCEPT takes exactly one nonempty field text.
        if (a.count != 1 || !arg_text(a, 0).n) return err_raise(ier::SINTAXERROR, mod::Screens, "ACCEPT");
        int row = 0, col = 0;
        script_position(&row, &col);
        ScratchMark m = scr_mark();
        // The field is stored with the current script position as its place: item at row 2, column
        // 5 becomes item/ROW=2/COL=5.
        std::string item = std::string(sv(str_trim(arg_text(a, 0)))) + "/ROW=" + std::to_string(row) + "/COL=" + std::to_string(col);
        IER st = st_push(grp::StkScreen, sr(item));
        scr_release(m);
        return st;
    }
    case kw::BOUNDS: {
        // BOUNDS opens a window at once from its own field list, with no caption.
        AcceptResult r = accept_window(sr_empty(), arg_text(a, 0));
        return r.status;
    }
    case kw::READ: {
        std::string list;
        int n = st_count(grp::StkScreen);
        // READ joins every field pushed by ACCEPT into one list and empties the stack, whether or
        // not a window follows.
        for (int i = 0; i < n; i++) {
            std::string item(sv(st_get(grp::StkScreen, i)));
            list += (i ? "," : "") + item;
        }
        st_clear(grp::StkScreen);
        if (list.empty()) return err_raise(ier::SINTAXERROR, mod::Screens, "READ");
        std::string opts(sv(str_trim(arg_text(a, 0))));
        // Options are appended after a blank, and a leading slash is added when they lack one: X
        // becomes  /X.
        if (!opts.empty()) list += (opts[0] == '/' ? " " : " /") + opts;
        // The window's name among the options is its caption, as an
        // Accept program's is.
        ScratchMark cm = scr_mark();
        std::string caption = opts.empty() ? std::string() : std::string(sv(param_value(kParamWinName, 0, sr(opts))));
        scr_release(cm);
        AcceptResult r = accept_window(sr(caption), sr(list));
        return r.status;
    }
    default:
        return ier::NotMine;
    }
}

// Drops the remembered caption, values and open runs, along with the screen layouts.
void screens_reset() {
    g_last_caption.clear();
    g_last_values.clear();
    g_runs.clear();
    ui::screens_layout_reset();
}

namespace {
// The values of the confirm whose action runs; set only across the call.
const AcceptResult* g_confirmed = nullptr;
}  // namespace

// Non-null only while accept_call runs an action; the action reads the confirmed values through
// it.
const AcceptResult* accept_confirmed() { return g_confirmed; }

// The previous pointer is saved and restored, so a nested call sees its own values and the outer
// call gets its values back afterward.
IER ui::accept_call(AcceptProcFn fn, int sw, int event, const AcceptResult* values) {
    const AcceptResult* before = g_confirmed;
    g_confirmed = values;
    IER st = fn(sw, event);
    g_confirmed = before;
    return st;
}

// Collects the values of an open screen in the same quoted form, without assigning anything or
// building a condition; a screen with no layout gives an empty result.
AcceptResult ui::accept_values(int sc) {
    AcceptResult r;
    ScreenLayout* L = ui::layout(sc);
    if (!L) return r;
    for (size_t i = 0; i < L->f.size(); i++) {
        std::string v = ui::field_value(*L, int(i + 1));
        r.values += (i ? "," : "") + ui::quote_value(v);
        r.fields.push_back(v);
    }
    return r;
}

}  // namespace rt
