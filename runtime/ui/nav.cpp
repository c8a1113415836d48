// Navigation windows: a key area on top, a grid of the file's records
// below; the line fields edit the current line, which is written to the
// file when the cursor leaves it.
#include "runtime/ui/nav.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/wnd.h"
#include "runtime/core/hooks.h"
#include "runtime/core/list.h"
#include "runtime/core/log.h"
#include "runtime/core/msg.h"
#include "runtime/core/msgbox.h"
#include "runtime/core/scratch.h"
#include "runtime/core/startup.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/core/sysbits.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/data/rec.h"
#include "runtime/data/sql.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/ftype.h"
#include "runtime/expr/recport.h"
#include "runtime/expr/value.h"
#include "runtime/ui/fonts.h"
#include "runtime/ui/lntab.h"
#include "runtime/ui/mant.h"
#include "runtime/ui/scrimpl.h"
#include "runtime/ui/screen.h"
#include "runtime/ui/sevent.h"
#include "runtime/ui/swindow.h"
#include "runtime/ui/wctl.h"
#include "runtime/ui/wmimpl.h"
#include "runtime/ui/wstack.h"

namespace rt {
using ui::ScreenLayout;
namespace {

using namespace plat;

constexpr IER kNotMine = ier::NotMineScreen;
constexpr IER kNewRecord = 3;  // the record layer's status of a buffer with no record as read
constexpr IER kOutOfData = 127;
constexpr int kMsgLossOfData = 18, kMsgCaption = 22, kMsgRecStatus = 23, kMsgDeleteAsk = 25, kMsgModes = 27,
              kMsgLabels = 30, kMsgIndexArea = 37, kMsgMaintOnly = 38;
constexpr int kItemConcurrent = 7, kItemDataChange = 8, kItemEndOfFile = 2;
constexpr int kItemInsertMode = 10, kItemMaintenanceMode = 11;
constexpr int kItemOnlyMaintenance = 1, kItemUseInsertion = 2;
// _TRACE's bit 128 also refuses a line left with its key typed over.
constexpr unsigned kTraceKeyCheck = logcat::NoLog;
constexpr int kHookFront = hook::AppLast;           // the application's handler in front of NavActionWin
constexpr int kMinCols = 64;
constexpr int kLineModeNavigation = 4;  // MODE$ NAVIGATION
// Operation words of a line write: update (with the key tests), add.
constexpr int kOpUpdate = rw::Write | rw::KeyTests, kOpAdd = rw::Insert;
constexpr int kStoreShow = stf::Force;                // a value shown in its field
constexpr int kStoreIntoRecord = stf::Force | stf::Record;  // and put into the record as shown

// The lines button set and the states each button is disabled in (bit s).
constexpr int kButtons[] = {nav::NEW, nav::NLS, nav::BLS, nav::SVE, nav::INS, nav::DEL, nav::IMP, nav::MDE};
constexpr int kButtonCount = 8;
constexpr int kDisabled[] = {0, 47, 47, 255, 47, 47, 7, 0};

// The record a line was read as: buffer 2 with the version the record
// layer keeps, so that a line comes back as the row it stands for.
struct Snap {
    bool read = false;  // a record of the file (else a new line)
    std::string rec, ctid, xmin, row;
    IER status = kNewRecord;
};

// The window's lines: the values live in a line table (whose resolver
// answers the line columns while the window is open); what each line was
// read as lives here, line by line beside it.
struct Nav {
    int sw = -1, wnd = 0, file = 0, cap = kNavLinesDefault;
    std::vector<int> cols;  // screen fields of the line columns, in order
    Handle tab;
    LtBinding bound;
    std::vector<Snap> snaps;  // snaps[i]: line i + 1
    bool repaired = false;  // the order was made unique during this event
};

int count(const Nav& n) { return std::max(0, lt_count(n.tab)); }
int current(const Nav& n) { return lt_current(n.tab); }
void set_current(Nav& n, int line) { lt_set_current(n.tab, std::clamp(line, count(n) ? 1 : 0, count(n))); }
Snap& snap_at(Nav& n, int line) { return n.snaps[size_t(line - 1)]; }

std::vector<std::string> values(const Nav& n, int line) {
    std::vector<std::string> v;
    for (int c = 1; c <= int(n.cols.size()); c++) {
        std::string t;
        lt_get(n.tab, line, c, &t);
        v.push_back(t);
    }
    return v;
}

IER put_values(Nav& n, int line, const std::vector<std::string>& v) {
    for (int c = 1; c <= int(v.size()) && c <= int(n.cols.size()); c++)
        if (IER st = lt_set(n.tab, line, c, v[size_t(c - 1)])) return st;
    return 0;
}

// A line before line `before` (count + 1: at the end).
IER add_line(Nav& n, int before, const std::vector<std::string>& v, const Snap& s) {
    if (IER st = lt_insert(n.tab, before)) return st;
    n.snaps.insert(n.snaps.begin() + (before - 1), s);
    return put_values(n, before, v);
}

void drop_line(Nav& n, int line) {
    if (lt_delete(n.tab, line) == 0) n.snaps.erase(n.snaps.begin() + (line - 1));
}

void clear_lines(Nav& n) {
    lt_clear(n.tab);
    n.snaps.clear();
}

// The window gone: its table and the resolver of the one before.
void forget(int sw);
std::vector<Nav> g_navs;
unsigned g_generation = 0;
NavOrderUniqueFn g_order_unique = nullptr;

IER order_unique_none(int, StrRef key) { return err_detail(ier::INDEXCMDERROR, key); }

void check_generation() {
    if (g_generation != rt_stores_generation()) {
        g_generation = rt_stores_generation();
        g_navs.clear();
    }
}

Nav* nav_of(int sw) {
    check_generation();
    ScreenWindow* s = sw_get(sw);
    for (size_t i = 0; i < g_navs.size(); i++) {
        if (g_navs[i].sw != sw) continue;
        if (s && s->wnd == g_navs[i].wnd) return &g_navs[i];
        forget(sw);  // its window went another way (the close box's default)
        return nullptr;
    }
    return nullptr;
}

void forget(int sw) {
    for (size_t i = 0; i < g_navs.size(); i++)
        if (g_navs[i].sw == sw) {
            lt_unbind(g_navs[i].bound);
            lt_close(g_navs[i].tab);
            g_navs.erase(g_navs.begin() + long(i));
            return;
        }
}

std::string text_of(StrRef s) { return sr_ok(s) ? std::string(sv(s)) : std::string(); }

std::string trimmed(std::string t) {
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
    size_t i = t.find_first_not_of(" \t");
    return i == std::string::npos ? std::string() : t.substr(i);
}

std::string msg_item(int code, int item) {
    ScratchMark m = scr_mark();
    std::string t = text_of(str_trim(lst_field(msg(code), item)));
    scr_release(m);
    return t;
}

void warn(int code, int item) {
    ScratchMark m = scr_mark();
    std::string t = item ? msg_item(code, item) : text_of(msg(code));
    if (!t.empty()) msg_box(sr(t), sr_empty(), box::Warning);
    scr_release(m);
}

// A status of a record operation as the user sees it: 1 to 121 as the item
// of 0023, 122 and up through the catalogue.
void report(IER st) {
    if (st <= 0) return;
    if (st < ier::UserCanceled) warn(kMsgRecStatus, st);
    else status_box(st);
}

std::string param(int sc, const char* name) {
    ScratchMark m = scr_mark();
    std::string t = text_of(screen_param(sc, sr(name)));
    scr_release(m);
    return t;
}

std::string item(const std::string& list, int n) {
    std::vector<std::string> items = fs_split(list, ',');
    return n >= 1 && n <= int(items.size()) ? trimmed(items[size_t(n - 1)]) : std::string();
}

bool is_true(const Value& v) { return v.is_text() ? v.text.n > 0 : v.num != 0; }

// A condition: empty holds; a status of 122 or more in *st.
bool holds(const std::string& cond, IER* st) {
    *st = 0;
    if (cond.empty()) return true;
    ScratchMark m = scr_mark();
    Value v;
    IER r = ex_eval(sr(cond), &v);
    bool yes = r < ier::UserCanceled && is_true(v);
    scr_release(m);
    if (r >= ier::UserCanceled) *st = r;
    return yes;
}

IER run(const std::string& e) {
    if (e.empty()) return 0;
    ScratchMark m = scr_mark();
    IER st = ex_effect(sr(e));
    scr_release(m);
    return ier_is_error(st) ? st : IER(0);
}

bool has_bit(int sw, NavBit b) {
    ScreenWindow* s = sw_get(sw);
    return s && (uint16_t(s->flags) & uint16_t(b));
}

void set_bit(int sw, NavBit b, bool on) {
    ScreenWindow* s = sw_get(sw);
    if (!s) return;
    uint16_t v = uint16_t(s->flags);
    v = on ? uint16_t(v | uint16_t(b)) : uint16_t(v & ~uint16_t(b));
    s->flags = int16_t(v);
}

bool maintenance(int sw) { return has_bit(sw, NavBit::Maintenance); }

// ------------------------------------------------------------ the record

std::string key_of(int file, int key, int buffer) {
    ScratchMark m = scr_mark();
    StrRef k{};
    std::string out;
    if (dict_key_value(file, key, buffer, &k) == 0) out = text_of(k);
    scr_release(m);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

Snap snap_take(int file) {
    Snap s;
    ScratchMark m = scr_mark();
    s.rec = text_of(dict_record(file, 2));
    scr_release(m);
    if (FileControl* c = rec_control(file)) {
        s.status = c->status;
        s.ctid = c->row_ctid;
        s.xmin = c->row_xmin;
        s.row = c->row_record;
    }
    s.read = s.status == 0 || s.status == 1;
    return s;
}

// Both buffers become the record the line was read as.
void snap_put(int file, const Snap& s) {
    ScratchMark m = scr_mark();
    dict_put_record(file, sr(s.rec));
    dict_save_record(file);
    scr_release(m);
    if (FileControl* c = rec_control(file)) {
        c->status = s.status;
        c->row_ctid = s.ctid;
        c->row_xmin = s.xmin;
        c->row_record = s.row;
    }
}

bool bound_to_file(int sc, int n, int file) {
    ScreenLayout* L = ui::layout(sc);
    if (!L || n < 1 || n > int(L->f.size())) return false;
    const ui::ScreenField& f = L->f[size_t(n - 1)];
    return (f.flags & sff::FileBound) && f.item.op.empty() && f.file == file;
}

std::string field_chars(int sc, int n) {
    ScreenLayout* L = ui::layout(sc);
    if (!L) return std::string();
    std::string bind = L->f[size_t(n - 1)].item.bind;
    ScratchMark m = scr_mark();
    StrRef chars{};
    std::string v;
    if (rec_port().field_chars(sr(bind), 1, &chars) == 0) v = text_of(chars);
    scr_release(m);
    while (!v.empty() && v.back() == ' ') v.pop_back();
    return v;
}

// The key area: the fields before the lines.
bool in_lines(const Nav& n, int field) { return std::find(n.cols.begin(), n.cols.end(), field) != n.cols.end(); }

std::vector<int> key_area(int sc, const Nav& n) {
    std::vector<int> out;
    int first = n.cols.empty() ? screen_fields(sc) + 1 : n.cols.front();
    for (int i = 1; i < first; i++)
        if (bound_to_file(sc, i, n.file)) out.push_back(i);
    return out;
}

// The record as shown: blank but for the values of the key area.
void key_record(int sc, const Nav& n) {
    dict_clear_record(n.file);
    for (int k : key_area(sc, n)) {
        ScratchMark m = scr_mark();
        screen_store(sc, kStoreIntoRecord, k, screen_value(sc, k));
        scr_release(m);
    }
}

// A new line's record: blank, with the values of the key area, which are
// what it is written under. Both buffers hold it, so that only what the
// user types makes it changed.
Snap new_snap(int sc, const Nav& n) {
    key_record(sc, n);
    // The empty line as it would be moved into the record: an untouched new
    // line is no change.
    for (int c : n.cols)
        if (bound_to_file(sc, c, n.file)) screen_store(sc, kStoreIntoRecord, c, sr_empty());
    dict_save_record(n.file);
    Snap s;
    ScratchMark m = scr_mark();
    s.rec = text_of(dict_record(n.file, 1));
    scr_release(m);
    if (FileControl* c = rec_control(n.file)) c->status = kNewRecord;
    return s;
}

// The values of a line from the record in the buffer; READLINS$ then
// fills what it adds.
std::vector<std::string> values_from_record(int sc, const Nav& n) {
    std::vector<std::string> v;
    for (int c : n.cols) v.push_back(bound_to_file(sc, c, n.file) ? field_chars(sc, c) : std::string());
    return v;
}

std::vector<std::string> blank_values(const Nav& n) { return std::vector<std::string>(n.cols.size()); }

// ------------------------------------------------------------ what is shown

void show_info(int sw) {
    ScreenWindow* s = sw_get(sw);
    Nav* n = nav_of(sw);
    if (!s || !n) return;
    std::string t = " " + std::to_string(current(*n)) + " / " + std::to_string(count(*n));
    wnd_set_text(s->wnd, ctlid::InfoLine, t);
}

void redraw_grid(int sw) {
    ScreenWindow* s = sw_get(sw);
    Nav* n = nav_of(sw);
    if (!s || !n) return;
    int w = s->wnd;
    wnd_list_clear(w, kNavGridId);
    for (int r = 1; r <= count(*n); r++) {
        std::vector<std::string> v = values(*n, r);
        wnd_list_add(w, kNavGridId, v.empty() ? std::string() : v[0]);
        for (size_t c = 1; c < v.size(); c++) wnd_grid_set_cell(w, kNavGridId, r - 1, int(c), v[c]);
    }
    if (count(*n)) wnd_grid_set_current(w, kNavGridId, current(*n) - 1, 0);
    lt_set_flags(n->tab, 0, ltf::Drawn);
    show_info(sw);
}

void apply_state(int sw) {
    ScreenWindow* s = sw_get(sw);
    Nav* n = nav_of(sw);
    if (!s || !n) return;
    int state = s->state;
    std::string line = msg_item(kMsgModes, std::min(state, int(mst::Restricted)) + 1) + " " +
                       msg_item(kMsgModes, maintenance(sw) ? kItemMaintenanceMode : kItemInsertMode);
    wnd_set_text(s->wnd, ctlid::ModeLine, line);
    wnd_set_text(s->wnd, ctlid::Status, " " + std::to_string(s->index) + " ");
    for (int i = 0; i < kButtonCount; i++) {
        bool off = state < 16 && ((kDisabled[i] >> state) & 1);
        wnd_ctl_enable(s->wnd, ctlid::NavFirst + kButtons[i], !off);
    }
}

void set_state(int sw, int state) {
    if (ScreenWindow* s = sw_get(sw)) s->state = int16_t(state);
    apply_state(sw);
}

// The current line into the line fields and the record buffers.
void load_line(int sw) {
    ScreenWindow* s = sw_get(sw);
    Nav* n = nav_of(sw);
    if (!s || !n || !count(*n)) return;
    set_current(*n, current(*n));
    int line = current(*n);
    snap_put(n->file, snap_at(*n, line));
    int sc = s->screen;
    std::vector<std::string> v = values(*n, line);
    for (size_t i = 0; i < n->cols.size(); i++) {
        ScratchMark m = scr_mark();
        screen_store(sc, kStoreShow, n->cols[i], sr(v[i]));
        scr_release(m);
    }
    if ((n = nav_of(sw))) {
        wnd_grid_set_current(s->wnd, kNavGridId, current(*n) - 1, 0);
        show_info(sw);
    }
    // The field being typed in is selected again, so that typing replaces
    // what the line brought.
    if ((s = sw_get(sw)) && s->field > 0) wnd_edit_select(s->wnd, ctlid::FieldBase + s->field, 0, -1);
}

void blank_line_fields(int sw) {
    ScreenWindow* s = sw_get(sw);
    Nav* n = nav_of(sw);
    if (!s || !n) return;
    for (int c : n->cols) screen_store(s->screen, kStoreShow, c, sr_empty());
}

void focus_first_column(int sw) {
    Nav* n = nav_of(sw);
    if (!n) return;
    for (int c : n->cols)
        if (int m = screen_field_mode(sw_get(sw)->screen, c); m > 0 && m != kEditHidden) {
            ui::focus(sw, c);
            return;
        }
}

void focus_key_area(int sw) {
    ScreenWindow* s = sw_get(sw);
    Nav* n = nav_of(sw);
    if (!s || !n) return;
    std::vector<int> keys = key_area(s->screen, *n);
    int f = keys.empty() ? ui::first_field(s->screen) : keys.front();
    if (f) ui::focus(sw, f);
}

// Field list of FLDUPDATE$: names are recomputed, anything else is run.
IER field_updates(int sw) {
    ScreenWindow* s = sw_get(sw);
    if (!s) return 0;
    int sc = s->screen;
    std::string list = param(sc, "FLDUPDATE$");
    for (const std::string& raw : fs_split(list, ',')) {
        std::string it = trimmed(raw);
        if (it.empty()) continue;
        IER st = 0;
        if (ui::field_by_name(sc, it)) {
            ScratchMark m = scr_mark();
            st = screen_recompute(sc, stf::Recompute, sr(it));
            scr_release(m);
        } else {
            st = run(it);
        }
        if (ier_is_error(st)) return st;
    }
    return 0;
}

// ------------------------------------------------------------ the action log

// One line per record write or delete of a line: who, what, how it ended,
// the keys of the record as shown and as read, and the record as shown.
struct LogFacts {
    std::string key, keyr, data;
    explicit LogFacts(int file) {
        key = key_of(file, 1, 1);
        keyr = key_of(file, 1, 2);
        ScratchMark m = scr_mark();
        data = text_of(dict_record(file, 1));
        scr_release(m);
        while (!data.empty() && data.back() == ' ') data.pop_back();
    }
};

void action_log(int file, const char* cmd, IER st, const LogFacts& f) {
    if (!(uint16_t(sysv_get(sysv::TRACE)) & logcat::RecordActions)) return;
    ScratchMark m = scr_mark();
    std::string user = text_of(sql_user());
    FileControl* c = rec_control(file);
    std::string line = "User:" + user + " Cmd:" + cmd + " IER:" + std::to_string(st) +
                       " IER():" + std::to_string(c ? int(c->status) : 0) + " Key:<" + f.key + "> Keyr:<" + f.keyr +
                       "> Data:<" + f.data + ">";
    log_text(line, logcat::RecordActions);
    scr_release(m);
}

std::string rules(int sc, int* op_bits) {
    std::string r = param(sc, "RELOPT%");
    std::string up = r;
    for (char& ch : up) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    if (up == "NONE") {
        *op_bits |= rw::NoRules;
        return std::string();
    }
    return r == "0" ? std::string() : r;
}

// ------------------------------------------------------------ storing a line

// The current line into the line table and, when it changed and its write
// condition holds, into the file. 126 when the condition fails (the line is
// blanked in the table and stays on screen).
IER store_line(int sw) {
    ScreenWindow* s = sw_get(sw);
    Nav* n = nav_of(sw);
    if (!s || !n || !count(*n) || n->cols.empty()) return 0;
    int sc = s->screen, file = n->file, line = current(*n);
    std::vector<std::string> v;
    for (int c : n->cols) {
        ScratchMark m = scr_mark();
        v.push_back(text_of(screen_value(sc, c)));
        scr_release(m);
    }
    if (IER st = put_values(*n, line, v)) return st;
    for (size_t i = 0; i < n->cols.size(); i++)
        if (bound_to_file(sc, n->cols[i], file)) screen_store(sc, kStoreIntoRecord, n->cols[i], sr(v[i]));
    std::string wl = param(sc, "WRITELINS$");
    if (IER st = run(item(wl, 1))) return st;
    if (!(n = nav_of(sw))) return 0;
    // An unchanged line has nothing to write and is never blanked.
    if (!dict_record_changed(file)) return 0;
    IER st = 0;
    if (!holds(item(wl, 2), &st)) {
        if (st) return st;
        put_values(*n, line, blank_values(*n));
        return ier::BadUserData;
    }
    bool update = snap_at(*n, line).read;
    int op = update ? kOpUpdate : kOpAdd;
    std::string rl = rules(sc, &op);
    ScratchMark m = scr_mark();
    StrRef test = screen_param(sc, sr("IK$(1)"));
    std::string test_text = text_of(test);
    scr_release(m);
    LogFacts facts(file);
    st = rec_begin();
    if (!st) {
        st = rec_write(op, file, sr(rl), sr(test_text));
        IER e = rec_end(st);
        if (!st) st = e;
    }
    if (!st) {
        dict_save_record(file);
        if (FileControl* c = rec_control(file)) c->status = 0;
        if ((n = nav_of(sw)) && line <= count(*n)) {
            snap_at(*n, line) = snap_take(file);
            set_bit(sw, NavBit::NewLine, false);
        }
        st = run(param(sc, "SAVED$"));
    }
    action_log(file, update ? "SVE" : "INS", st, facts);
    sysv_set(sysv::IER_, int16_t(st));
    if (!st) redraw_grid(sw);
    return st;
}

// ------------------------------------------------------------ reading

// Fills the table from the file at the key of the key area (Maintenance
// Mode) or with one new line (Insert Mode). 144 when two lines carry one
// key: the order under it is not unique.
IER fill_lines(int sw, std::string* dup) {
    ScreenWindow* s = sw_get(sw);
    Nav* n = nav_of(sw);
    if (!s || !n) return 0;
    int sc = s->screen, file = n->file;
    clear_lines(*n);
    set_bit(sw, NavBit::NewLine, false);
    if (!maintenance(sw)) {
        IER st = add_line(*n, 1, blank_values(*n), new_snap(sc, *n));
        set_current(*n, 1);
        set_bit(sw, NavBit::NewLine, true);
        return st;
    }
    // The start key is what the key area holds, nothing of a line before.
    key_record(sc, *n);
    std::string key = key_of(file, s->index, 1);
    IER st = rec_read_key(file, s->index, sr(key), rk::GreaterEqual);
    if (st) return st;
    std::string readlins = param(sc, "READLINS$");
    for (;;) {
        if (!(n = nav_of(sw))) return 0;
        int at = count(*n) + 1;
        if (IER r = add_line(*n, at, values_from_record(sc, *n), snap_take(file))) return r;
        set_current(*n, at);
        if (IER r = run(readlins)) return r;
        if (!(n = nav_of(sw)) || count(*n) >= n->cap) break;
        st = rec_move(file, mv::Nxt);
        if (st) break;
    }
    if (st >= ier::UserCanceled) return st;
    set_current(*n, 1);
    for (int i = 2; i <= count(*n); i++) {
        snap_put(file, snap_at(*n, i - 1));
        std::string a = key_of(file, 1, 2);
        snap_put(file, snap_at(*n, i));
        if (a == key_of(file, 1, 2)) {
            *dup = a;
            return ier::INDEXCMDERROR;
        }
    }
    return 0;
}

// Makes the order of the records under a key unique, at most once per
// event, through the application's renumbering.
IER order_unique(int sw, const std::string& key) {
    Nav* n = nav_of(sw);
    if (!n) return 0;
    if (n->repaired) return err_detail(ier::INDEXCMDERROR, sr(key));
    n->repaired = true;
    log_text("NavsOrderUnique: " + key, logcat::General);
    ScratchMark m = scr_mark();
    IER st = (g_order_unique ? g_order_unique : order_unique_none)(n->file, sr(key));
    scr_release(m);
    return st;
}

// Event 41: the lines from the key, then line editing on the first line.
IER read_lines(int sw) {
    std::string dup;
    IER st = fill_lines(sw, &dup);
    if (st == ier::INDEXCMDERROR) {
        st = order_unique(sw, dup);
        if (!st) st = fill_lines(sw, &dup);
    }
    sysbit_set(ScrBit::GridNotifies);
    Nav* n = nav_of(sw);
    if (!n) return 0;
    if (!count(*n)) {
        // Nothing at or after the key: the key area keeps the cursor.
        redraw_grid(sw);
        blank_line_fields(sw);
        if (st && st < ier::UserCanceled) report(st);
        set_state(sw, mst::IndexSearch);
        focus_key_area(sw);
        return st >= ier::UserCanceled ? st : IER(0);
    }
    set_current(*n, 1);
    redraw_grid(sw);
    load_line(sw);
    set_state(sw, mst::Lines);
    focus_first_column(sw);
    return st >= ier::UserCanceled ? st : IER(0);
}

// Empties the lines and returns to the key area for the next key.
void reset_for_next_key(int sw) {
    Nav* n = nav_of(sw);
    if (!n) return;
    clear_lines(*n);
    set_bit(sw, NavBit::NewLine, false);
    dict_clear_record(n->file);
    redraw_grid(sw);
    blank_line_fields(sw);
    set_state(sw, mst::IndexSearch);
    focus_key_area(sw);
}

// ------------------------------------------------------------ moving

// The last line that stands for a record of the file, -1 none.
int last_read(const Nav& n, int from, int dir) {
    for (int i = from; i >= 1 && i <= int(n.snaps.size()); i += dir)
        if (n.snaps[size_t(i - 1)].read) return i;
    return 0;
}

// One line up or down; past the ends of the table in Maintenance Mode the
// table scrolls through the file one record per step.
IER step_line(int sw, int dir) {
    ScreenWindow* s = sw_get(sw);
    Nav* n = nav_of(sw);
    if (!s || !n) return 0;
    int sc = s->screen, file = n->file;
    int to = current(*n) + dir;
    int used = count(*n);
    if (to >= 1 && to <= used) {
        set_current(*n, to);
        load_line(sw);
        return field_updates(sw);
    }
    if (!maintenance(sw)) {
        // Insert Mode: a new empty line below the last one, once the last
        // one was written.
        if (dir < 0 || !snap_at(*n, used).read) return 0;
        if (used >= n->cap) {
            warn(kMsgMaintOnly, kItemOnlyMaintenance);
            return 0;
        }
        if (IER st = add_line(*n, used + 1, blank_values(*n), new_snap(sc, *n))) return st;
        set_current(*n, used + 1);
        set_bit(sw, NavBit::NewLine, true);
        redraw_grid(sw);
        load_line(sw);
        return 0;
    }
    int edge = last_read(*n, dir > 0 ? used : 1, dir > 0 ? -1 : 1);
    if (!edge) return 0;
    snap_put(file, snap_at(*n, edge));
    IER st = rec_move(file, dir > 0 ? mv::Nxt : mv::Prv);
    if (st >= ier::UserCanceled) return st;
    if (!(n = nav_of(sw))) return 0;
    if (st) {
        // The row shown stays; the start of the file says "Out of Data".
        load_line(sw);
        if (dir > 0) warn(kMsgRecStatus, kItemEndOfFile);
        else status_box(kOutOfData);
        return 0;
    }
    std::vector<std::string> v = values_from_record(sc, *n);
    Snap read = snap_take(file);
    if (dir > 0) {
        if (used >= n->cap) drop_line(*n, 1);
        int at = count(*n) + 1;
        if (IER r = add_line(*n, at, v, read)) return r;
        set_current(*n, at);
    } else {
        if (used >= n->cap) drop_line(*n, used);
        if (IER r = add_line(*n, 1, v, read)) return r;
        set_current(*n, 1);
    }
    if (IER r = run(param(sc, "READLINS$"))) return r;
    redraw_grid(sw);
    load_line(sw);
    return field_updates(sw);
}

bool line_changed(int sw) {
    Nav* n = nav_of(sw);
    return n && count(*n) && dict_record_changed(n->file);
}

// What a line change ends with: 0 moved; anything else keeps the cursor.
IER settle(IER st) {
    if (st > 0 && st < ier::UserCanceled) report(st);
    return st >= ier::UserCanceled ? st : IER(0);
}

// The line change checks of Down, Up and the lines entered forward, then
// the step.
IER line_change(int sw, int event) {
    ScreenWindow* s = sw_get(sw);
    Nav* n = nav_of(sw);
    if (!s || !n) return 0;
    int kind = sev_kind(event);
    bool editing = s->state == mst::Lines;
    bool changed = editing && line_changed(sw);
    if (kind == sev::LinesForward && maintenance(sw) && changed) warn(kMsgMaintOnly, kItemUseInsertion);
    if (kind != sev::LinesForward && editing && (uint16_t(sysv_get(sysv::TRACE)) & kTraceKeyCheck) &&
        sysv_get(sysv::IER_) == 0 && count(*n) && snap_at(*n, current(*n)).read &&
        key_of(n->file, 1, 1) != key_of(n->file, 1, 2)) {
        warn(kMsgRecStatus, kItemConcurrent);
        return 0;
    }
    int last = sysv_get(sysv::LASTKEY);
    if (editing && kind != sev::LinesForward && changed && last != keycls::Enter && last != keycls::CtrlEnd) {
        ScratchMark m = scr_mark();
        bool yes = confirm(sr(msg_item(kMsgRecStatus, kItemDataChange)));
        scr_release(m);
        if (!yes) return 0;
    }
    if (!editing && kind != sev::LinesForward) return nav_action(sw, event);
    IER st = 0;
    if (editing) st = store_line(sw);
    if (st == ier::INDEXCMDERROR) {
        std::string key = key_of(n->file, 1, 2);
        st = order_unique(sw, key);
        if (!st) st = read_lines(sw);
        return settle(st);
    }
    if (st) return settle(st);
    if (kind == sev::LinesForward) {
        load_line(sw);
        return 0;
    }
    return settle(step_line(sw, kind == sev::Up ? -1 : 1));
}

// ------------------------------------------------------------ actions

IER insert_line(int sw) {
    ScreenWindow* s = sw_get(sw);
    Nav* n = nav_of(sw);
    if (!s || !n) return 0;
    if (!maintenance(sw) && count(*n) >= n->cap) {
        warn(kMsgMaintOnly, kItemOnlyMaintenance);
        return 0;
    }
    int sc = s->screen;
    if (s->state == mst::Lines) {
        IER st = store_line(sw);
        if (st) return settle(st);
    } else if (s->state > mst::Lines || !n->cols.size()) {
        return kOutOfData;
    }
    std::string lnins = param(sc, "LNINS$");
    IER st = 0;
    if (!holds(item(lnins, 1), &st)) return st ? st : IER(ier::BadUserData);
    if (!(n = nav_of(sw))) return 0;
    if (s->state != mst::Lines) clear_lines(*n);
    // A full table lets its last line go: the record stays in the file.
    if (count(*n) >= n->cap) drop_line(*n, count(*n));
    int at = std::clamp(current(*n), 1, count(*n) + 1);
    if (IER r = add_line(*n, at, blank_values(*n), new_snap(sc, *n))) return r;
    set_current(*n, at);
    set_bit(sw, NavBit::NewLine, true);
    redraw_grid(sw);
    load_line(sw);
    set_state(sw, mst::Lines);
    focus_first_column(sw);
    sysv_set(sysv::IER_, 2);
    return run(item(lnins, 2));
}

IER delete_line(int sw) {
    ScreenWindow* s = sw_get(sw);
    Nav* n = nav_of(sw);
    if (!s || !n) return 0;
    if (s->state != mst::Lines || !count(*n)) return kOutOfData;  // no line to delete
    int sc = s->screen, file = n->file;
    std::string lndel = param(sc, "LNDEL$");
    IER st = 0;
    if (!holds(item(lndel, 1), &st)) return st ? st : IER(ier::BadUserData);
    int line = current(*n);
    bool fresh = has_bit(sw, NavBit::NewLine) || !snap_at(*n, line).read;
    if (!fresh) {
        ScratchMark m = scr_mark();
        bool yes = confirm(msg(kMsgDeleteAsk));
        scr_release(m);
        if (!yes) return 0;
        if (!(n = nav_of(sw))) return 0;
        // The row deleted is the one the line was read as, whatever was
        // typed over its key.
        LogFacts facts(file);
        snap_put(file, snap_at(*n, line));
        int op = rw::Delete;
        std::string rl = rules(sc, &op);
        ScratchMark tm = scr_mark();
        std::string test = text_of(screen_param(sc, sr("IK$(1)")));
        scr_release(tm);
        st = rec_begin();
        if (!st) {
            st = rec_write(op, file, sr(rl), sr(test));
            IER e = rec_end(st);
            if (!st) st = e;
        }
        action_log(file, "DEL", st, facts);
        sysv_set(sysv::IER_, int16_t(st));
        if (st > ier::EndOfFile) {
            // Refused: the line stays as the user left it.
            if ((n = nav_of(sw)))
                for (size_t i = 0; i < n->cols.size(); i++)
                    if (bound_to_file(sc, n->cols[i], file)) {
                        ScratchMark vm = scr_mark();
                        screen_store(sc, kStoreIntoRecord, n->cols[i], screen_value(sc, n->cols[i]));
                        scr_release(vm);
                    }
            return settle(st);
        }
    }
    if (!(n = nav_of(sw))) return 0;
    bool was_full = count(*n) >= n->cap;
    drop_line(*n, line);
    set_bit(sw, NavBit::NewLine, false);
    if (maintenance(sw) && count(*n) && was_full) {
        // The freed last line takes the next record of the file.
        int edge = last_read(*n, count(*n), -1);
        if (edge) {
            snap_put(file, snap_at(*n, edge));
            if (rec_move(file, mv::Nxt) == 0 && (n = nav_of(sw))) {
                add_line(*n, count(*n) + 1, values_from_record(sc, *n), snap_take(file));
                run(param(sc, "READLINS$"));
            }
        }
    }
    if (!(n = nav_of(sw))) return 0;
    if (!count(*n)) {
        if (maintenance(sw)) {
            // Read again from the key shown: what follows becomes the lines.
            std::string dup;
            IER r = fill_lines(sw, &dup);
            if (r >= ier::UserCanceled) return r;
        }
        if ((n = nav_of(sw)) && !count(*n)) {
            reset_for_next_key(sw);
            return 0;
        }
    }
    set_current(*n, std::min(line, count(*n)));
    redraw_grid(sw);
    load_line(sw);
    if (IER r = run(item(lndel, 3))) return r;
    return field_updates(sw);
}

// Escape: in line editing a changed line gets its values from the table
// back; otherwise the lines are left for the key area, and from the key
// area the window closes.
IER escape(int sw, bool close_asks) {
    ScreenWindow* s = sw_get(sw);
    Nav* n = nav_of(sw);
    if (!s || !n) return 0;
    bool changed = line_changed(sw);
    if (s->state == mst::Lines && !close_asks && sysv_get(sysv::IER_) == 0 && changed) {
        load_line(sw);
        return 0;
    }
    if (changed) {
        ScratchMark m = scr_mark();
        bool yes = confirm(msg(kMsgLossOfData));
        scr_release(m);
        if (!yes) return 0;
        load_line(sw);
    }
    if (!close_asks && s->state > mst::IndexSearch) {
        reset_for_next_key(sw);
        return 0;
    }
    forget(sw);
    sw_close(sw);
    return 0;
}

IER move_field(int sw, int dir) {
    ScreenWindow* s = sw_get(sw);
    Nav* n = nav_of(sw);
    if (!s || !n) return 0;
    int sc = s->screen;
    if (dir > 0 && s->field > 0 && ui::check_alarm(sc, s->field, true)) return 0;
    std::vector<int> order;
    int nf = screen_fields(sc);
    for (int i = 1; i <= nf; i++)
        if (int m = screen_field_mode(sc, i); m > 0 && m != kEditHidden) order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return screen_field_mode(sc, a) < screen_field_mode(sc, b); });
    auto at = std::find(order.begin(), order.end(), int(s->field));
    int pos = at == order.end() ? -1 : int(at - order.begin());
    int next = pos + dir;
    bool lines = in_lines(*n, s->field);
    if (lines && (next >= int(order.size()) || next < 0 || !in_lines(*n, order[size_t(next)]))) {
        // Past the last column: the next line, typed from its first
        // column; before the first: stay.
        if (dir > 0) {
            int was = current(*n);
            IER r = line_change(sw, sev::Down);
            if ((n = nav_of(sw)) && count(*n) && current(*n) != was) focus_first_column(sw);
            return r;
        }
        return 0;
    }
    if (next < 0 || next >= int(order.size())) return 0;
    int f = order[size_t(next)];
    s->field = int16_t(f);
    if (in_lines(*n, f)) {
        s->state = int16_t(mst::Lines);  // the follow-up reads the lines
    } else {
        s->state = int16_t(mst::IndexSearch);
        ui::focus(sw, f);
    }
    apply_state(sw);
    if (s->state == mst::Lines) ui::focus(sw, f);
    return 0;
}

IER mode_switch(int sw) {
    ScreenWindow* s = sw_get(sw);
    if (!s) return 0;
    if (s->state >= mst::Editing) {
        warn(kMsgIndexArea, 0);
        return 0;
    }
    set_bit(sw, NavBit::Maintenance, !maintenance(sw));
    apply_state(sw);
    focus_key_area(sw);  // a click on the button took the focus
    return 0;
}

int nav_follow(int, int before, int after, int event) {
    if (before <= mst::IndexSearch && after == mst::Lines && sev_kind(event) != sev::Seek &&
        sev_kind(event) != sev::Nav)
        return sev::Seek;
    return 0;
}

// ------------------------------------------------------------ opening

IER open_nav(StrRef text, int* out_sw) {
    check_generation();
    *out_sw = -1;
    ScratchMark mk = scr_mark();
    StrRef file = str_trim(lst_field(text, 1));
    int nn = lst_num(text, 2);
    std::string scol = text_of(str_trim(lst_field(text, 3))), srow = text_of(str_trim(lst_field(text, 4)));
    std::string options, fields, labels, status;
    IER st = mant_screen_file(file, nn, &options, &fields, &labels, &status);
    if (!st && fields.empty()) fs_option(options, "ACBOUND$", &fields);
    if (!st && fields.empty()) st = err_raise(ier::BADINPUTDATA, mod::Screens, "screen " + std::to_string(nn) + " has no fields");
    if (!st && !ui::started() && wnd_init() != WND_OK) st = ui::window_error("window system");
    if (st) {
        scr_release(mk);
        return st;
    }
    CellGrid& g0 = grid_default();
    g0.left = 0;
    g0.top = 1;
    g0.extra = 1;
    int sc = -1;
    st = screen_build(sr(fields + " /" + options), 0, &sc);
    if (st) {
        scr_release(mk);
        return st;
    }
    ScreenLayout* L = ui::layout(sc);
    for (ui::ScreenField& f : L->f) {
        if (!(f.flags & sff::FileBound) || f.file > 0) continue;
        size_t open = f.item.bind.find('{');
        if (open == std::string::npos || f.item.bind.back() != '}') continue;
        ScratchMark fm = scr_mark();
        int sno = 0, fno = 0;
        std::string fpart = f.item.bind.substr(open + 1, f.item.bind.size() - open - 2);
        if (dict_resolve(sr(fpart), sr(f.item.bind.substr(0, open)), &sno, &fno) == 0) {
            f.file = sno;
            f.field = fno;
        }
        scr_release(fm);
    }
    Nav n;
    std::string openp = text_of(screen_param(sc, sr("OPEN$")));
    if (!openp.empty()) {
        std::vector<std::string> items = fs_split(openp, ',');
        if (!items.empty()) n.file = dict_file_number(sr(trimmed(items.back())));
    }
    L = ui::layout(sc);
    for (size_t i = 0; !n.file && i < L->f.size(); i++)
        if ((L->f[i].flags & sff::FileBound) && L->f[i].file > 0) n.file = L->f[i].file;
    for (int i = L->bound_first; i >= 1 && i <= L->bound_last; i++) n.cols.push_back(i);
    int cap = std::atoi(text_of(screen_param(sc, sr("MAXLIN%"))).c_str());
    n.cap = cap > 0 ? cap : kNavLinesDefault;
    if (!n.file || n.cols.empty()) {
        screen_release(sc);
        scr_release(mk);
        return err_raise(ier::BADINPUTDATA, mod::Screens, "LnNavMain: a file and its line columns (BOUNDS$)");
    }
    int rows = 1, cols = 1;
    for (const ui::ScreenField& f : L->f) {
        int r, c;
        grid_cell(f.row, f.col, &r, &c);
        rows = std::max(rows, r + 1);
        cols = std::max(cols, c + f.width + 2);
    }
    for (const std::string& lab : fs_split(labels, '\n')) {
        std::vector<std::string> p = fs_split(lab, ',');
        if (p.size() < 3) continue;
        int r, c;
        grid_cell(std::atoi(p[0].c_str()), std::atoi(p[1].c_str()), &r, &c);
        rows = std::max(rows, r + 1);
        cols = std::max(cols, c + int(lab.size() - p[0].size() - p[1].size() - 2) + 1);
    }
    int grid_cols = 2;
    for (int c : n.cols) grid_cols += std::max(L->f[size_t(c - 1)].width, int(text_of(screen_field_name(sc, c)).size())) + 1;
    cols = std::max({cols, kMinCols, grid_cols});
    int grid_row = rows + 1, info_row = grid_row + kNavGridRows + 1;
    int bar_row = info_row + 1, mode_row = bar_row + 1;
    int srows, scols;
    wnd_screen_size(&srows, &scols);
    WinSpec ws;
    ws.kind = wkind::Mant;
    std::string caption = msg_item(kMsgCaption, 1);
    ws.caption = caption;
    ws.rows = std::min(mode_row + 1, std::max(3, srows - 2));
    ws.cols = std::min(cols, std::max(10, scols - 2));
    if (!scol.empty()) ws.col = std::atoi(scol.c_str());
    if (!srow.empty()) ws.row = std::atoi(srow.c_str());
    ScreenHandler front = hk_get_as<std::remove_pointer_t<ScreenHandler>>(kHookFront);
    int sw = sw_open(ws, front ? front : nav_action_win, nav_follow, L->keymap);
    if (sw < 0) {
        screen_release(sc);
        scr_release(mk);
        return ier::WindowsControlError;
    }
    ScreenWindow* s = sw_get(sw);
    s->screen = sc;
    s->index = 1;
    screen_hold(sc);
    screen_release(sc);
    sw_set_current(sw);
    int w = s->wnd;
    n.sw = sw;
    n.wnd = w;
    g_navs.push_back(n);
    screen_draw(sc, w);
    for (const std::string& lab : fs_split(labels, '\n')) {
        std::vector<std::string> p = fs_split(lab, ',');
        if (p.size() < 3) continue;
        ctl_label(w, std::atoi(p[0].c_str()), std::atoi(p[1].c_str()), sr(lab.substr(p[0].size() + p[1].size() + 2)));
    }
    st = screen_set_win(sw);
    // Maintenance Mode: the mode switched once from Insert Mode.
    set_bit(sw, NavBit::Maintenance, true);
    if (!st) {
        // The line table, its columns named after the fields they show,
        // and its resolver of the line columns while the window is open.
        std::vector<LtColumn> lc;
        ScreenLayout* FL = ui::layout(sc);
        for (int c : nav_of(sw)->cols) {
            const ui::ScreenField& f = FL->f[size_t(c - 1)];
            LtColumn col;
            col.name = text_of(screen_field_name(sc, c));
            FieldInfo fi;
            if (bound_to_file(sc, c, nav_of(sw)->file) && dict_field(f.file, f.field, &fi)) col.name = text_of(fi.name);
            col.width = std::max(1, f.maxc);
            col.type = f.type;
            lc.push_back(col);
        }
        Nav* np = nav_of(sw);
        st = lt_open(lc, np->cap, kLineModeNavigation, &np->tab);
        if (!st) st = lt_bind(np->tab, &np->bound);
    }
    WndRect cr;
    wnd_client(w, &cr);
    if (!st) {
        WndCtlSpec g;
        g.kind = WND_GRID;
        g.id = kNavGridId;
        g.row = std::min(grid_row, cr.rows - 1);
        g.col = 0;
        g.rows = std::max(2, std::min(kNavGridRows + 1, cr.rows - g.row - 3));
        g.cols = cr.cols;
        if (wnd_ctl_create(w, g) < 0) st = ui::window_error("LnNavMain");
        Nav* np = nav_of(sw);
        for (int c : np->cols) {
            if (st) break;
            // The column's header: the name of the file's field it shows.
            std::string head = text_of(screen_field_name(sc, c));
            FieldInfo fi;
            if (ScreenLayout* FL = ui::layout(sc); FL && dict_field(FL->f[size_t(c - 1)].file, FL->f[size_t(c - 1)].field, &fi))
                head = text_of(fi.name);
            int width = std::max(ui::layout(sc)->f[size_t(c - 1)].width, int(head.size()));
            int align = ft_is_numeric(screen_field_type(sc, c)) ? WND_CS_RIGHT : 0;
            if (wnd_grid_add_column(w, kNavGridId, head, width, align | WND_CS_READONLY) < 0)
                st = ui::window_error("LnNavMain");
        }
        // The grid shows the lines; the cursor lives in the line fields.
        wnd_ctl_enable(w, kNavGridId, false);
    }
    if (!st) {
        WndCtlSpec info;
        info.kind = WND_LABEL;
        info.id = ctlid::InfoLine;
        info.row = std::min(info_row, cr.rows - 3);
        info.col = 0;
        info.cols = cr.cols;
        if (wnd_ctl_create(w, info) < 0) st = ui::window_error("LnNavMain");
    }
    if (!st) {
        std::vector<std::string> words;
        for (int i = 0; i < kButtonCount; i++) words.push_back(msg_item(kMsgLabels, i + 1));
        const char* labs[kButtonCount];
        for (int i = 0; i < kButtonCount; i++) labs[i] = words[size_t(i)].c_str();
        st = ctl_nav_bar(w, std::min(bar_row, cr.rows - 2), kButtons, labs, kButtonCount);
    }
    if (!st) {
        WndCtlSpec b;
        b.kind = WND_BUTTON;
        b.id = ctlid::Status;
        b.row = std::min(mode_row, cr.rows - 1);
        b.col = 0;
        b.cols = 5;
        b.text = " 1 ";
        if (wnd_ctl_create(w, b) < 0) st = ui::window_error("LnNavMain");
        WndCtlSpec ml;
        ml.kind = WND_LABEL;
        ml.id = ctlid::ModeLine;
        ml.row = b.row;
        ml.col = 6;
        ml.cols = std::max(1, cr.cols - 6);
        if (!st && wnd_ctl_create(w, ml) < 0) st = ui::window_error("LnNavMain");
    }
    if (!st) {
        dict_clear_record(nav_of(sw)->file);
        redraw_grid(sw);
        set_state(sw, mst::IndexSearch);
        focus_key_area(sw);
        // The document event INIT has no application call here yet; SET$
        // item 3 (or its only item) runs once the window is open.
        std::vector<std::string> items = fs_split(param(sc, "SET$"), ';');
        std::string e = items.size() >= 3 ? items[2] : items.size() == 1 ? items[0] : std::string();
        st = run(trimmed(e));
    }
    if (st) {
        forget(sw);
        sw_close(sw);
        scr_release(mk);
        return st;
    }
    *out_sw = sw;
    scr_release(mk);
    return 0;
}

}  // namespace

IER nav_action(int sw, int event) {
    ScreenWindow* s = sw_get(sw);
    Nav* n = nav_of(sw);
    fatal_check(s != nullptr && n != nullptr, "NavAction");
    int kind = sev_kind(event), p = sev_param(event);
    switch (kind) {
    case sev::Confirm: {
        // Ctrl+End: the line stored, then the key area for the next key.
        IER st = s->state == mst::Lines ? store_line(sw) : IER(0);
        if (st) return settle(st);
        reset_for_next_key(sw);
        return 0;
    }
    case sev::Nav:
        switch (p) {
        case nav::NEW:
            return escape(sw, false);
        case nav::INS:
            return insert_line(sw);
        case nav::DEL:
            return delete_line(sw);
        case nav::SVE:
        case nav::Confirm: {
            ScreenLayout* L = ui::layout(s->screen);
            bool after = L && !n->cols.empty() && n->cols.back() < int(L->f.size());
            IER st = s->state == mst::Lines && !after ? store_line(sw) : IER(0);
            if (st) return settle(st);
            reset_for_next_key(sw);
            return 0;
        }
        case nav::MDE:
            return mode_switch(sw);
        default:
            return 0;  // paging and the rest: no action on the lines
        }
    case sev::Seek:
        return read_lines(sw);
    case sev::Cancel:
        return escape(sw, false);
    case sev::CloseRequest:
    case sev::CloseProgram:
        return escape(sw, true);
    case sev::NextField:
        return move_field(sw, 1);
    case sev::PrevField:
        return move_field(sw, -1);
    case sev::Down:
        return move_field(sw, 1);
    case sev::Up:
        return move_field(sw, -1);
    case sev::FocusedByClick: {
        IER r = screen_default_handler(sw, event);
        if ((s = sw_get(sw)) && (n = nav_of(sw)) && s->field > 0) {
            if (!in_lines(*n, s->field)) set_state(sw, mst::IndexSearch);
            else if (s->state != mst::Lines) s->state = int16_t(mst::Lines);
        }
        return r;
    }
    case sev::Activated:
    case sev::CloseWindow:
        return kNotMine;
    default:
        return screen_default_handler(sw, event);
    }
}

IER nav_action_win(int sw, int event) {
    ScreenWindow* s = sw_get(sw);
    Nav* n = nav_of(sw);
    fatal_check(s != nullptr && n != nullptr, "NavActionWin");
    n->repaired = false;
    switch (sev_kind(event)) {
    case sev::Cancel:
        return nav_action(sw, event);
    case sev::Up:
        if (s->state == mst::Lines && !maintenance(sw) && current(*n) == 1) {
            warn(kMsgMaintOnly, kItemOnlyMaintenance);
            return 0;
        }
        return line_change(sw, event);
    case sev::Down:
    case sev::LinesForward:
        return line_change(sw, event);
    case sev::FieldFocus:
    case sev::Activated:
        return sw_win_default(sw, event);
    default: {
        IER r = sw_win_default(sw, event);
        if (r != kNotMine) return r;
        return nav_action(sw, event);
    }
    }
}

IER nav_main(StrRef params) {
    int below = ws_count();
    int sw = -1;
    IER st = open_nav(params, &sw);
    if (st || sw < 0) return st;
    if (below > 0) return 0;
    // Run on its own: nobody else runs the message loop.
    ScreenWindow* s = sw_get(sw);
    int w = s ? s->wnd : 0;
    IER r = w ? wm_modal_wait(w) : 0;
    if (ScreenWindow* left = sw_get(sw); left && left->wnd == w) {
        forget(sw);
        sw_close(sw);
        return r ? r : IER(ier::UserCanceled);
    }
    return 0;
}

void nav_reset() {
    for (const Nav& n : g_navs) lt_close(n.tab);
    g_navs.clear();
    g_order_unique = nullptr;
}

AnyFn nav_port_access(int p, int op, AnyFn f) {
    switch (p) {
    case port::NavOrderUnique: return port_field(g_order_unique, nullptr, op, f);
    default: return nullptr;
    }
}

}  // namespace rt
