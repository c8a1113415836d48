// Maintenance windows: the record window over one data file, its states,
// the navigation actions and the confirmations they need.
#include "runtime/ui/mant.h"

#include <poll.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "platform/ui/wnd.h"
#include "runtime/core/env.h"
#include "runtime/core/file.h"
#include "runtime/core/fmt.h"
#include "runtime/core/hooks.h"
#include "runtime/core/list.h"
#include "runtime/core/msg.h"
#include "runtime/core/msgbox.h"
#include "runtime/core/scratch.h"
#include "runtime/core/startup.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/data/rec.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fixed.h"
#include "runtime/expr/value.h"
#include "runtime/expr/recport.h"
#include "runtime/script/programs.h"
#include "runtime/expr/vars.h"
#include "runtime/ui/fonts.h"
#include "runtime/ui/mantimpl.h"
#include "runtime/ui/mantscan.h"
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

constexpr IER kNotMine = ier::BADINPUTDATA;
constexpr int kMsgLossOfData = 18, kMsgCaption = 22, kMsgRecStatus = 23, kMsgKeyChanged = 24,
              kMsgDeleteAsk = 25, kMsgModes = 27, kMsgLabels = 28, kMsgFieldsSelection = 96;
constexpr IER kNewRecord = 3;            // record layer: the buffer holds no record as read
constexpr IER kFirstRecordError = 128;   // statuses from here on are errors, below are warnings
constexpr int kMinCols = 64;             // a window without SCREENSIZE$ is at least this wide
constexpr int kLayoutRecordMin = 12;     // columns of a field record in a layout line
// Store flags of a refill: after a move (shown, recomputed, written even
// when unchanged) and when the window opens filled from the record.
constexpr int kStoreMoved = stf::Force | stf::Update | stf::Perform | 0x04 | stf::Show;  // 230
constexpr int kStoreFilled = 0x04 | stf::Show;                                           // 6
// Parts of an operation word (rec.h): the record write, the move.
constexpr int kWritePart = 0xFF00, kMovePart = 0x00FF, kWriteKind = rw::Write;
constexpr int kNoDataWork = 0x00FF;
constexpr int kHookParmFile = 4;
constexpr int kAcceptSimpleMark = 8;     // field 7 of an Accept text: the simple form         // the AcceptRun hook slot chosen by PARM_FILE$      // an action without an operation code
// Open modes of a file (its control record): read-only, new records only.
constexpr int kModeReadOnly = 2, kModeNewOnly = 4;

// The maintenance button set.
constexpr int kButtons[] = {nav::NEW, nav::TOP, nav::PRV, nav::NXT, nav::BOT, nav::FND, nav::SVE, nav::DEL};
constexpr int kButtonCount = 8;
constexpr const char* kSymbols[] = {"/ / /", "<<", "<", ">", ">>", "?", "[x]", "X"};
// Bit s set: the button is disabled in state s.
constexpr int kDisabledFnd = 0x004, kDisabledSve = 0xFF4;
constexpr int kMasks[] = {0, 0, 0, 0, 0, kDisabledFnd, kDisabledSve, 0};
const ui::MantKind kMaintenance{kButtons, kMasks, kButtonCount, kMsgLabels};

struct Mant {
    int sw = -1;
    int file = 0;
    int flags = 0;
    int voidmode = 0;
    bool txn = false;
    bool narrow = false;
    std::string status_text;
    int opener = 0;  // the field whose attached window is open
    int scan_fd = -1;  // the serial scanner, -1 none
    int wnd = 0;       // the window it belongs to: a record of a closed one is never taken for a new one
    bool accept = false;  // an AcceptRun window with record handling
    int hook = 0;         // its hook slot
    const ui::MantKind* kind = &kMaintenance;
    std::string caller_text;  // shown after the state's text
};
std::vector<Mant> g_mants;
unsigned g_generation = 0;

void check_generation() {
    if (g_generation != rt_stores_generation()) {
        g_generation = rt_stores_generation();
        g_mants.clear();
    }
}

Mant* mant_of(int sw) {
    check_generation();
    ScreenWindow* s = sw_get(sw);
    for (size_t i = 0; i < g_mants.size(); i++) {
        if (g_mants[i].sw != sw) continue;
        if (s && s->wnd == g_mants[i].wnd) return &g_mants[i];
        g_mants.erase(g_mants.begin() + long(i));  // its window went another way
        return nullptr;
    }
    return nullptr;
}

void forget(int sw) {
    for (size_t i = 0; i < g_mants.size(); i++)
        if (g_mants[i].sw == sw) {
            g_mants.erase(g_mants.begin() + long(i));
            return;
        }
}

std::string text_of(StrRef s) { return sr_ok(s) ? std::string(sv(s)) : std::string(); }

std::string trimmed(std::string t) {
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
    size_t i = t.find_first_not_of(" \t");
    return i == std::string::npos ? std::string() : t.substr(i);
}

bool starts_with_nocase(const std::string& t, std::string_view head) {
    if (t.size() < head.size()) return false;
    for (size_t i = 0; i < head.size(); i++)
        if (std::toupper(static_cast<unsigned char>(t[i])) != head[i]) return false;
    return true;
}

std::string msg_item(int code, int item) {
    ScratchMark m = scr_mark();
    std::string t = text_of(str_trim(lst_field(msg(code), item)));
    scr_release(m);
    return t;
}

// ------------------------------------------------------------ the record

int file_status(int file) {
    FileControl* c = rec_control(file);
    return c ? int(c->status) : int(ier::FILEOUTBOUND);
}

bool has_record_as_read(int file) {
    int st = file_status(file);
    return st == 0 || st == 1;
}

bool read_only(int file) {
    FileControl* c = rec_control(file);
    return c && c->mode == kModeReadOnly;
}

std::string key_of(int file, int key, int buffer) {
    ScratchMark m = scr_mark();
    StrRef k{};
    std::string out;
    if (dict_key_value(file, key, buffer, &k) == 0) out = text_of(k);
    scr_release(m);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// True when field n of the screen shows a field of the window's file.
bool bound_to_file(int sc, int n, int file) {
    ScreenLayout* L = ui::layout(sc);
    if (!L || n < 1 || n > int(L->f.size())) return false;
    const ui::ScreenField& f = L->f[size_t(n - 1)];
    return (f.flags & sff::FileBound) && f.item.op.empty() && f.file == file;
}

// The screen fields that show the key fields of index `index`.
std::vector<int> key_fields(int sc, int file, int index) {
    std::vector<int> out;
    ScreenLayout* L = ui::layout(sc);
    if (!L) return out;
    KeySegment seg[kKeySegmentsMax];
    int nseg = dict_key(file, index, seg);
    for (int s = 1; s <= nseg; s++) {
        int fno = dict_key_field(file, index, s);
        for (size_t i = 0; i < L->f.size(); i++)
            if (bound_to_file(sc, int(i + 1), file) && L->f[i].field == fno) out.push_back(int(i + 1));
    }
    return out;
}

// Shows the record buffer in every field bound to the file.
void refill(int sc, int file, int flags) {
    ScreenLayout* L = ui::layout(sc);
    if (!L) return;
    int n = int(L->f.size());
    for (int i = 1; i <= n; i++) {
        if (!bound_to_file(sc, i, file)) continue;
        L = ui::layout(sc);
        std::string bind = L->f[size_t(i - 1)].item.bind;
        ScratchMark m = scr_mark();
        StrRef chars{};
        if (rec_port().field_chars(sr(bind), 1, &chars) == 0) {
            std::string v = text_of(chars);
            while (!v.empty() && v.back() == ' ') v.pop_back();
            screen_store(sc, (flags & ~stf::Record) | stf::Force, i, sr(v));
        }
        scr_release(m);
    }
    // The field being typed in is selected again, so that typing replaces
    // what the record brought.
    int sw = sw_current();
    if (ScreenWindow* s = sw_get(sw); s && s->screen == sc && s->field > 0)
        wnd_edit_select(s->wnd, ctlid::FieldBase + s->field, 0, -1);
}

// ------------------------------------------------------------ states and the bar

std::vector<int> visit_order(int sc) {
    std::vector<int> v;
    int n = screen_fields(sc);
    for (int i = 1; i <= n; i++) {
        int mode = screen_field_mode(sc, i);
        if (mode > 0 && mode != kEditHidden) v.push_back(i);
    }
    std::stable_sort(v.begin(), v.end(), [&](int a, int b) { return screen_field_mode(sc, a) < screen_field_mode(sc, b); });
    return v;
}

int base_state(int state) { return state & ~mst::Restricted; }

// The state the cursor on field n gives: 2 on a key field of the current
// index, 3 elsewhere; the restricted flag stays.
int state_of_field(const ScreenWindow& s, const Mant& m, int n) {
    std::vector<int> keys = key_fields(s.screen, m.file, s.index);
    bool key = std::find(keys.begin(), keys.end(), n) != keys.end();
    return (key ? mst::IndexSearch : mst::Editing) | (s.state & mst::Restricted);
}

bool editable_field(int sc, int n) {
    int mode = screen_field_mode(sc, n);
    return mode > 0 && mode != kEditHidden;
}

void apply_state(int sw) {
    ScreenWindow* s = sw_get(sw);
    Mant* m = mant_of(sw);
    if (!s || !m) return;
    int w = s->wnd, sc = s->screen, state = s->state;
    int base = base_state(state);
    // The cursor.
    int target = 0;
    if (state == mst::Restricted) {
        // A new record (or a restricted file) starts at the first field;
        // once the cursor moved the base state follows it.
        std::vector<int> o = visit_order(sc);
        if (!o.empty()) target = o[0];
    } else if (!(state & mst::Restricted) &&
               (base == mst::IndexSearch || (base < mst::IndexSearch && m->kind == &kMaintenance))) {
        // (A document's header capture and type fields keep the cursor.)
        std::vector<int> keys = key_fields(sc, m->file, s->index);
        bool on_key = std::find(keys.begin(), keys.end(), int(s->field)) != keys.end();
        if (!keys.empty() && !on_key) target = keys[0];
    }
    // Key fields only in state 2 of a maintenance window.
    if (m->flags & mwf::Maintenance) {
        std::vector<int> keys = key_fields(sc, m->file, s->index);
        int n = screen_fields(sc);
        for (int i = 1; i <= n; i++) {
            if (!editable_field(sc, i)) continue;
            bool on = state != mst::IndexSearch || std::find(keys.begin(), keys.end(), i) != keys.end();
            wnd_ctl_enable(w, ctlid::FieldBase + i, on);
        }
    }
    if (target) ui::focus(sw, target);
    ScratchMark mk = scr_mark();
    // The button draws its own brackets: "[ n ]".
    std::string idx = " " + std::to_string(s->index) + " ";
    wnd_set_text(w, ctlid::Status, idx);
    std::string line = msg_item(kMsgModes, std::min(state, int(mst::Restricted)) + 1);
    std::string extra = m->status_text;
    if (!m->caller_text.empty()) extra += (extra.empty() ? "" : " ") + m->caller_text;
    std::string statmsg = text_of(screen_param(sc, sr("STATMSG$")));
    if (statmsg.size() == 4 && std::all_of(statmsg.begin(), statmsg.end(), [](char c) { return c >= '0' && c <= '9'; }))
        statmsg = text_of(msg(std::atoi(statmsg.c_str())));
    for (const std::string& t : {extra, statmsg})
        if (!t.empty()) line += " " + t;
    wnd_set_text(w, ctlid::ModeLine, line);
    scr_release(mk);
    const ui::MantKind* kind = m->kind;
    for (int i = 0; i < kind->count; i++) {
        int k = kind->buttons[i];
        int mask = kind->masks[i];
        bool off = state < 16 && (mask >> state) & 1;
        if ((k == nav::SVE || k == nav::DDE) && read_only(m->file)) off = true;
        if (kind->button_off && kind->button_off(sw, k)) off = true;
        wnd_ctl_enable(w, ctlid::NavFirst + k, !off);
    }
}

void set_state(int sw, int state) {
    if (ScreenWindow* s = sw_get(sw)) s->state = static_cast<int16_t>(state);
    apply_state(sw);
}

// ------------------------------------------------------------ closing

void close_window(int sw, IER st) {
    Mant* m = mant_of(sw);
    if (m) {
        // The lock the window held goes, and its transaction ends by what
        // happened: what failed is rolled back, never committed.
        if (m->txn) rec_end(st >= kFirstRecordError || st == ier::UserCanceled ? st : IER(0));
        if (rec_control(m->file)) rec_open(m->file);
        if (m->scan_fd >= 0) {
            if (ScreenWindow* s = sw_get(sw)) wnd_kill_timer(s->wnd, kScanTimerId);
            scan_close(m->scan_fd);
        }
        forget(sw);
    }
    sw_close(sw);
}

// Asks 0018 when the record as shown differs from the record as read
// (or from the blank record of a new one). True: go on.
bool loss_confirmed(int sw) {
    ScreenWindow* s = sw_get(sw);
    Mant* m = mant_of(sw);
    if (!s || !m || read_only(m->file)) return true;
    bool changed = dict_record_changed(m->file);
    if (!changed && s->field > 0 && editable_field(s->screen, s->field)) {
        // The field being typed in has not been stored yet.
        changed = screen_ctl_differs(s->screen, s->field);
    }
    if (!changed) return true;
    ScratchMark mk = scr_mark();
    bool yes = confirm(msg(kMsgLossOfData));
    scr_release(mk);
    if (!yes) return false;
    if (has_record_as_read(m->file)) dict_restore_record(m->file);
    else dict_clear_record(m->file);
    refill(s->screen, m->file, stf::Plain);
    return true;
}

IER escape(int sw) {
    ScreenWindow* s = sw_get(sw);
    Mant* m = mant_of(sw);
    if (!s || !m) return 0;
    int base = base_state(s->state);
    bool editing = base >= mst::Editing || (s->state & mst::Restricted);
    // A change is never dropped unasked, whatever the state: a save that
    // was refused (VOIDMODE%, a key typed over) leaves the window in the
    // index search with the edit still on screen.
    if (!loss_confirmed(sw)) return 0;
    if (editing && m->file) {
        set_state(sw, mst::IndexSearch);
        return 0;
    }
    // Nothing is being edited (or there is no file): the window closes.
    close_window(sw, 0);
    return 0;
}

// ------------------------------------------------------------ actions

void warn_status(IER st) {
    if (st <= 0) return;
    ScratchMark mk = scr_mark();
    if (st < ier::UserCanceled) {
        std::string t = msg_item(kMsgRecStatus, st);
        if (!t.empty()) msg_box(sr(t), sr_empty(), box::Warning);
    } else {
        status_box(st);
    }
    scr_release(mk);
}

IER run_expression(const std::string& e) {
    if (e.empty()) return 0;
    ScratchMark mk = scr_mark();
    IER st = ex_effect(sr(e));
    scr_release(mk);
    return st >= kFirstRecordError ? st : IER(0);
}

// The read key back into the key fields when a key was typed over a shown
// record: such a key is never written.
bool key_guard(int sw) {
    ScreenWindow* s = sw_get(sw);
    Mant* m = mant_of(sw);
    if (!s || !m || read_only(m->file) || !has_record_as_read(m->file)) return true;
    if (key_of(m->file, 1, 1) == key_of(m->file, 1, 2)) return true;
    ScratchMark mk = scr_mark();
    msg_box(msg(kMsgKeyChanged), sr_empty(), box::Warning);
    StrRef read{};
    if (dict_key_value(m->file, 1, 2, &read) == 0) dict_set_key(m->file, 1, read);
    scr_release(mk);
    refill(s->screen, m->file, stf::Plain);
    return false;
}

// The record as shown and as read, and the version it was read as.
struct RecordKeep {
    std::string shown, read, ctid, xmin, row;
    IER status = 0;
    explicit RecordKeep(int file) {
        ScratchMark mk = scr_mark();
        shown = text_of(dict_record(file, 1));
        read = text_of(dict_record(file, 2));
        scr_release(mk);
        if (FileControl* c = rec_control(file)) {
            status = c->status;
            ctid = c->row_ctid;
            xmin = c->row_xmin;
            row = c->row_record;
        }
    }
    void put_back(int file) const {
        dict_put_record(file, sr(read));
        dict_save_record(file);
        dict_put_record(file, sr(shown));
        if (FileControl* c = rec_control(file)) {
            c->status = status;
            c->row_ctid = ctid;
            c->row_xmin = xmin;
            c->row_record = row;
        }
    }
};

bool is_move(int k) { return k == nav::TOP || k == nav::PRV || k == nav::NXT || k == nav::BOT; }

IER navigate(int sw, int k) {
    ScreenWindow* s = sw_get(sw);
    Mant* m = mant_of(sw);
    if (!s || !m) return 0;
    int word = rec_action_word(k);
    if (word == kNoDataWork || !m->file) return 0;  // an action (or a window) without record work
    word &= ~m->voidmode;
    int file = m->file, sc = s->screen;
    int key = sysv_get(sysv::LASTKEY);
    if ((key == keycls::PageUp || key == keycls::PageDown) && s->field > 0) {
        // Leaving the field by a page key skips its move: its follow-ups
        // run here, and a failure stops the action.
        ScreenLayout* L = ui::layout(sc);
        std::string upd = L && s->field <= int(L->f.size()) ? L->f[size_t(s->field - 1)].upd : std::string();
        if (!upd.empty()) {
            ScratchMark mk = scr_mark();
            IER st = screen_recompute(sc, stf::Recompute, sr(upd));
            scr_release(mk);
            if (st >= ier::UserCanceled) return st;
        }
        if (!(s = sw_get(sw)) || !(m = mant_of(sw))) return 0;
    }
    if (k == nav::DEL) {
        // The record deleted is the one read: with another key on screen the
        // user would be deleting something else than what is shown.
        if (!key_guard(sw)) return 0;
        ScratchMark mk = scr_mark();
        bool yes = confirm(msg(kMsgDeleteAsk));
        scr_release(mk);
        if (!yes) return 0;
    } else if (!key_guard(sw)) {
        word = 0;
    }
    int before = file_status(file);
    IER st = 0;
    int write = word & kWritePart, move = word & kMovePart;
    if (write && move) st = rec_operation(file, write);
    if (!st && move && write) {
        // A move that finds nothing clears the buffer in the record layer;
        // the window keeps showing the record it had.
        RecordKeep keep(file);
        st = rec_operation(file, move);
        if (!(move & mv::Clear) && st > 0 && st < ier::UserCanceled) keep.put_back(file);
    } else if (!(write && move)) {
        RecordKeep keep(file);
        st = rec_operation(file, word);
        if (move && !(move & mv::Clear) && st > 0 && st < ier::UserCanceled) keep.put_back(file);
    }
    if (m->txn) {
        IER e = rec_end(st);
        if (st == 0) st = e;
        if (st == 0 && (word & kWriteKind)) st = run_expression(text_of(screen_param(sc, sr("SAVED$"))));
        if ((m = mant_of(sw)) && rec_begin()) m->txn = false;
    } else if ((word & kWriteKind) && st == 0) {
        st = run_expression(text_of(screen_param(sc, sr("SAVED$"))));
    }
    if (st == kNewRecord && (word & mv::Clear)) st = 0;  // NEW says nothing
    if (st > 0 && st < kFirstRecordError) warn_status(st);
    else if (st >= kFirstRecordError) return st;
    if (!sw_get(sw)) return 0;
    refill(sc, file, st == 0 && is_move(k) ? kStoreMoved : stf::Plain);
    if (word & mv::Clear) {
        std::string set = text_of(screen_param(sc, sr("SET$")));
        std::vector<std::string> items = fs_split(set, ';');
        std::string e = items.size() > 1 ? items[1] : items.empty() ? std::string() : items[0];
        if (!starts_with_nocase(e, "SCRBACK")) run_expression(e);
    }
    int state = mst::IndexSearch;
    if (st == 0 && is_move(k)) state = mst::Editing;
    else if (k == nav::NEW || (k == nav::SVE && before != 0)) state = mst::Restricted;
    if (st && k != nav::NEW) {
        ScreenWindow* s2 = sw_get(sw);
        state = s2 ? s2->state : state;  // a failed action keeps the state
    }
    set_state(sw, state);
    return 0;
}

IER find(int sw) {
    ScreenWindow* s = sw_get(sw);
    Mant* m = mant_of(sw);
    if (!s || !m || !m->file) return 0;
    std::string list;
    int n = dict_fields(m->file);
    ScratchMark mk = scr_mark();
    std::string fname = text_of(dict_name(m->file));
    for (int i = 1; i <= n; i++) {
        FieldInfo fi;
        if (!dict_field(m->file, i, &fi)) continue;
        std::string name = text_of(fi.name);
        list += (list.empty() ? "" : ",") + std::string("'") + name + ":':'" + fi.type + std::to_string(fi.width) +
                "':" + name + "{" + fname + "}==";
    }
    StrRef caption = msg(kMsgFieldsSelection);
    AcceptResult r = accept_window(caption, sr(list));
    scr_release(mk);
    if (!sw_get(sw)) return 0;
    sw_set_current(sw);
    if (r.status) return r.status >= kFirstRecordError ? r.status : IER(0);
    mk = scr_mark();
    IER st = rec_find_where(m->file, sr(r.cond));
    scr_release(mk);
    if (st >= kFirstRecordError) return st;
    if (st) {
        warn_status(st);
        return 0;
    }
    if (ScreenWindow* s2 = sw_get(sw)) refill(s2->screen, m->file, kStoreMoved);
    set_state(sw, mst::Editing);
    return 0;
}

IER seek(int sw) {
    ScreenWindow* s = sw_get(sw);
    Mant* m = mant_of(sw);
    if (!s || !m || !m->file) return 0;
    std::string key = key_of(m->file, s->index, 1);
    IER st = rec_read_key(m->file, s->index, sr(key), 0);
    if (st && st < kFirstRecordError) st = rec_read_key(m->file, s->index, sr(key), rk::GreaterEqual);
    if (st >= kFirstRecordError) return st;
    if (st) {
        warn_status(st);
        std::vector<int> keys = key_fields(s->screen, m->file, s->index);
        if (!keys.empty()) ui::focus(sw, keys[0]);
        set_state(sw, mst::IndexSearch);
        return 0;
    }
    refill(s->screen, m->file, kStoreMoved);
    apply_state(sw);
    return 0;
}

void next_index(int sw) {
    ScreenWindow* s = sw_get(sw);
    Mant* m = mant_of(sw);
    if (!s || !m) return;
    int keys = std::max(1, dict_keys(m->file));
    s->index = static_cast<int16_t>(s->index % keys + 1);
    if (FileControl* c = rec_control(m->file)) c->key = s->index;
    apply_state(sw);
}

// ------------------------------------------------------------ attached windows

bool bare_item(const std::string& t) {
    if (t.empty()) return false;
    if (t.front() == '\'' || t.front() == '"') return false;
    return t.find(' ') == std::string::npos;
}

bool is_true(const Value& v) { return v.is_text() ? v.text.n > 0 : v.num != 0; }

// Runs one program text as an attached window of window sw.
IER run_attached(int sw, std::string text) {
    ScreenWindow* s = sw_get(sw);
    Mant* m = mant_of(sw);
    if (!s || !m) return 0;
    text = trimmed(text);
    ScratchMark mk = scr_mark();
    std::string first = text.substr(0, std::min(text.find_first_of(" ,"), text.size()));
    int type = prog_type(sr(first));
    std::string params;
    if (!type) {
        type = ptype::AcceptRun;
        params = text;
        text = "AcceptRun " + text;
    } else {
        params = text.size() > first.size() ? trimmed(text.substr(first.size() + 1)) : std::string();
    }
    IER st = 0;
    int sc = s->screen, file = m->file;
    if (type == ptype::Accept || type == ptype::AcceptRun) {
        st = ui::check_alarm(sc, s->field, true);
        bool record_form = lst_count(sr(params)) >= 4 && lst_num(sr(params), 7) != kAcceptSimpleMark;
        if (!st) st = record_form ? mant_accept_run(sr(params), kAcceptRunAttached) : prog_run(sr(text));
    } else if (type == ptype::MantMain) {
        // A window over the same file shares its record buffers: what it
        // reads and writes must not become this window's record.
        RecordKeep keep(file);
        int flags = lst_num(sr(params), 7);
        int inner = -1;
        st = mant_window(sr(params), flags ? flags : int(mwf::ByRuntime), &inner);
        if (!st && inner >= 0) {
            ScreenWindow* is = sw_get(inner);
            int w = is ? is->wnd : 0;
            IER r = w ? wm_modal_wait(w) : 0;
            if (sw_get(inner) && sw_get(inner)->wnd == w) {
                close_window(inner, ier::UserCanceled);
                st = r ? r : IER(ier::UserCanceled);
            }
        }
        keep.put_back(file);
        if (sw_get(sw)) {
            sw_set_current(sw);
            refill(sc, file, stf::Plain);
        }
    } else if (type == ptype::ExpEval) {
        st = ex_effect(lst_field(sr(params), 1));
    } else {
        st = err_detail(ier::SINTAXERROR, sr(first));
    }
    scr_release(mk);
    return st;
}

// Event 18: the current field's WINDOWS$ item, a list of program texts
// separated by ';', ended by a condition when its last item is bare.
IER open_attached(int sw) {
    ScreenWindow* s = sw_get(sw);
    Mant* m = mant_of(sw);
    if (!s || !m || s->field <= 0) return 0;
    ScreenLayout* L = ui::layout(s->screen);
    if (!L || s->field > int(L->f.size())) return 0;
    std::vector<std::string> items;
    for (const std::string& i : fs_split(L->f[size_t(s->field - 1)].windows, ';')) items.push_back(trimmed(i));
    if (items.empty()) return 0;
    std::string cond;
    if (items.size() > 1 && bare_item(items.back())) {
        cond = items.back();
        items.pop_back();
    }
    if (!cond.empty()) {
        ScratchMark mk = scr_mark();
        Value v;
        IER st = ex_eval(sr(cond), &v);
        bool yes = st < ier::UserCanceled && is_true(v);
        scr_release(mk);
        if (st >= ier::UserCanceled) return st;
        if (!yes) {
            screen_store(s->screen, stf::Plain | stf::Record, s->field, sr_empty());
            return ier::BadUserData;
        }
    }
    m->opener = s->field;
    IER st = run_attached(sw, fs_unquote(items.front()));
    if (Mant* m2 = mant_of(sw)) m2->opener = 0;
    return st >= ier::UserCanceled && st != ier::UserCanceled ? st : IER(0);
}

// ------------------------------------------------------------ the scanner

std::string per_field(int sc, const char* name, int n) {
    ScratchMark mk = scr_mark();
    std::string list = text_of(screen_param(sc, sr(name)));
    scr_release(mk);
    std::vector<std::string> items = fs_split(list, ',');
    return n >= 1 && n <= int(items.size()) ? trimmed(items[size_t(n - 1)]) : std::string();
}

IER move_field(int sw, int dir);

// A code from the scanner into the current field: _SCAN$ gets it; the
// field's SCANWIN$ item says whether its attached window opens, else its
// SCANSET$ item gives the field's value and the cursor moves on.
IER scan_code(int sw, const std::string& code) {
    ScreenWindow* s = sw_get(sw);
    if (!s || code.empty() || int(code.size()) > kScanTextMax) return 0;
    ScratchMark mk = scr_mark();
    IER st = var_assign(sr("_SCAN$"), Value::of_text(sr(code)));
    scr_release(mk);
    if (st >= ier::UserCanceled) return st;
    int sc = s->screen, n = s->field;
    std::string set = per_field(sc, "SCANSET$", n);
    if (set.empty()) return 0;
    std::string win = per_field(sc, "SCANWIN$", n);
    bool open = false;
    if (!win.empty()) {
        mk = scr_mark();
        Value v;
        st = ex_eval(sr(win), &v);
        open = st < ier::UserCanceled && is_true(v);
        scr_release(mk);
        if (st >= ier::UserCanceled) return st;
    }
    if (open) {
        screen_store(sc, stf::Plain | stf::Record, n, sr_empty());
        return open_attached(sw);
    }
    mk = scr_mark();
    Value v;
    st = ex_eval(sr(set), &v);
    if (st < ier::UserCanceled) {
        StrRef t = v.is_text() ? v.text : num_plain(v.num, num_precis());
        st = screen_store(sc, stf::Edit, n, t);
    }
    scr_release(mk);
    if (st >= ier::UserCanceled) return st;
    return move_field(sw, 1);
}

// Event 23: a code waiting on the serial scanner.
IER scan_poll(int sw) {
    Mant* m = mant_of(sw);
    if (!m || m->scan_fd < 0) return 0;
    pollfd p{m->scan_fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return 0;
    std::string code;
    if (IER st = scan_read(m->scan_fd, &code)) return st;
    return scan_code(sw, code);
}

// The scanner check of an opening window: SCANDEF$ names the device, and
// the script variable CHKSCAN must be true.
void scan_check(int sw) {
    ScreenWindow* s = sw_get(sw);
    Mant* m = mant_of(sw);
    if (!s || !m) return;
    ScratchMark mk = scr_mark();
    std::string dev = trimmed(text_of(screen_param(s->screen, sr("SCANDEF$"))));
    Value chk;
    bool on = !dev.empty() && var_read(sr("CHKSCAN"), &chk) == 0 && is_true(chk);
    if (on) {
        int fd = -1;
        if (IER st = scan_open(sr(dev), &fd)) {
            status_box(st);
        } else {
            m->scan_fd = fd;
            wnd_set_timer(s->wnd, kScanTimerId, kScanPollMs);
        }
    }
    scr_release(mk);
}

IER move_field(int sw, int dir) {
    ScreenWindow* s = sw_get(sw);
    Mant* m = mant_of(sw);
    if (!s || !m) return 0;
    int sc = s->screen;
    std::vector<int> order = visit_order(sc);
    if (dir > 0 && s->field > 0 && ui::check_alarm(sc, s->field, true)) return 0;
    auto at = std::find(order.begin(), order.end(), int(s->field));
    int pos = at == order.end() ? -1 : int(at - order.begin());
    int next = pos < 0 ? 0 : pos + dir;
    if (next >= int(order.size())) {
        // Past the last field: the record is complete (follow-up: save).
        s->state = static_cast<int16_t>(mst::Saved | (s->state & mst::Restricted));
        return 0;
    }
    if (next < 0 || order.empty()) return 0;
    int n = order[size_t(next)];
    // The state first: leaving the key area enables the other fields, and
    // a disabled field cannot take the cursor.
    s->field = static_cast<int16_t>(n);
    s->state = static_cast<int16_t>(state_of_field(*s, *m, n));
    apply_state(sw);
    ui::focus(sw, n);
    return 0;
}

IER mant_action(int sw, int event) {
    ScreenWindow* s = sw_get(sw);
    Mant* m = mant_of(sw);
    if (!s || !m) return kNotMine;
    int kind = sev_kind(event), param = sev_param(event);
    switch (kind) {
    case sev::Cancel:
        return escape(sw);
    case sev::CloseRequest:
    case sev::CloseProgram:
        if (!loss_confirmed(sw)) return 0;
        close_window(sw, 0);
        return 0;
    case sev::Confirm:
        return navigate(sw, nav::SVE);
    case sev::Nav:
        if (param == nav::FND) return find(sw);
        if (param == nav::Confirm) return navigate(sw, nav::SVE);
        if (param == nav::StatusButton) {
            if (base_state(s->state) == mst::IndexSearch) next_index(sw);
            if (ScreenWindow* s2 = sw_get(sw)) refill(s2->screen, m->file, stf::Plain);
            set_state(sw, mst::IndexSearch);
            return 0;
        }
        return navigate(sw, param);
    case sev::NextIndex:
        next_index(sw);
        return 0;
    case sev::Seek:
        return seek(sw);
    case sev::Save:
        return navigate(sw, nav::SVE);
    case sev::OpenAttached:
        return open_attached(sw);
    case sev::SerialData:
        return scan_poll(sw);
    case sev::ScannerText: {
        ScratchMark mk = scr_mark();
        std::string code = text_of(scanner_text());
        scr_release(mk);
        return scan_code(sw, code);
    }
    case sev::NextField:
        if (s->field > 0 && sysv_get(sysv::LASTKEY) == keycls::Enter &&
            (screen_field_flags(s->screen, s->field) & sff::Windows)) {
            ScratchMark mk = scr_mark();
            bool filled = screen_value(s->screen, s->field).n > 0;
            scr_release(mk);
            if (filled) return open_attached(sw);
        }
        return move_field(sw, 1);
    case sev::Down:
        return move_field(sw, 1);
    case sev::PrevField:
    case sev::Up:
        return move_field(sw, -1);
    case sev::FocusedByClick:
    case sev::FieldFocus: {
        IER r = screen_default_handler(sw, event);
        if ((s = sw_get(sw)) && s->field > 0) {
            s->state = static_cast<int16_t>(state_of_field(*s, *m, s->field));
            apply_state(sw);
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

// The follow-up of an event: a new index after Shift+Tab in the key area,
// a seek when the cursor left the key area, a save when it went past the
// last field.
int mant_follow(int, int before, int after, int event) {
    if (base_state(after) == mst::Saved) return sev::Save;
    if (after == mst::IndexSearch && event == sev::PrevField) return sev::NextIndex;
    if (before == mst::IndexSearch && after == mst::Editing && event < 256) return sev::Seek;
    return 0;
}

// ------------------------------------------------------------ building

// Two columns of a line as a number; -1 when they hold none.
int two_digits(std::string_view line, size_t at) {
    if (line.size() < at + 2) return -1;
    int v = 0;
    bool any = false;
    for (size_t i = at; i < at + 2; i++) {
        char c = line[i];
        if (c == ' ' && !any) continue;
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
        any = true;
    }
    return any ? v : -1;
}

int number_at(std::string_view rec, size_t from, size_t n) {
    if (rec.size() < from + n) return -1;
    int v = 0;
    for (size_t i = from; i < from + n; i++) {
        char c = rec[i];
        if (c == ' ') continue;
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

}  // namespace

IER mant_screen_file(StrRef file, int nn, std::string* options, std::string* fields, std::string* labels,
                     std::string* status) {
    options->clear();
    fields->clear();
    labels->clear();
    status->clear();
    ScratchMark mk = scr_mark();
    StrRef name = str_trim(lst_field(file, 1, ';'));
    StrRef base = path_ext(name).n ? name : str_concat(name, sr(".PPN"));
    uint16_t h = f_open(base, fmode::ReadOnly | fmode::Quiet);
    if (h == kBadHandle) {
        // A bare name is looked for in the application's folders.
        StrRef found = env_find(base);
        if (found.n) h = f_open(found, fmode::ReadOnly | fmode::Quiet);
    }
    if (h == kBadHandle) {
        IER st = err_detail(ier::FileNotFound, base);
        scr_release(mk);
        return st;
    }
    while (!f_at_end(h)) {
        ScratchMark lm = scr_mark();
        StrRef l = f_read_line(h);
        if (!sr_ok(l)) {
            scr_release(lm);
            break;
        }
        std::string line = text_of(l);
        scr_release(lm);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (line.size() > 3 && two_digits(line, 0) == nn) {
            *options += (options->empty() ? "" : ":") + line.substr(3);
            continue;
        }
        if (line.size() < 5 || two_digits(line, 1) != nn) continue;
        std::string rec = line.substr(3, line.size() - 4);  // the last column is not read
        int row = number_at(rec, 1, 2), col = number_at(rec, 3, 2);
        if (rec[0] == '0' && row >= 0 && col >= 0) {
            std::string text = rec.size() > 5 ? rec.substr(5) : std::string();
            while (!text.empty() && text.back() == ' ') text.pop_back();
            if (row == 1 && col == 1 && text.rfind("<?>", 0) == 0) *status = text.substr(3);
            else *labels += std::to_string(row) + "," + std::to_string(col) + "," + text + "\n";
        } else if (rec[0] == '1' && rec.size() >= size_t(kLayoutRecordMin)) {
            int fno = number_at(rec, 5, 2), fld = number_at(rec, 7, 2), len = number_at(rec, 9, 2);
            char type = rec[11];
            FieldInfo fi;
            if (row < 0 || col < 0 || fno <= 0 || fld <= 0 || len <= 0 || !dict_field(fno, fld, &fi)) continue;
            ScratchMark fm = scr_mark();
            std::string item = "'':'" + std::string(1, type == ' ' ? fi.type : type) + std::to_string(len) + "':" +
                               text_of(fi.name) + "{" + text_of(dict_name(fno)) + "}/ROW=" + std::to_string(row) +
                               "/COL=" + std::to_string(col);
            scr_release(fm);
            *fields += (fields->empty() ? "" : ",") + item;
        }
    }
    f_close(h);
    scr_release(mk);
    return 0;
}

namespace {

IER accept_form_handler(int sw, int event);
IER accept_form_app(int sw, int event);

// Opens a record window from its program text: a maintenance window, or
// the AcceptRun window with record handling (no button bar, the default
// handler chain, the hook as application handler).
IER open_window(StrRef text, int default_flags, bool accept, int* out_sw, const ui::MantKind* kind = nullptr) {
    check_generation();
    if (!kind) kind = &kMaintenance;
    *out_sw = -1;
    ScratchMark mk = scr_mark();
    StrRef file = str_trim(lst_field(text, 1));
    int nn = lst_num(text, 2);
    std::string scol = text_of(str_trim(lst_field(text, 3))), srow = text_of(str_trim(lst_field(text, 4)));
    int flags = lst_num(text, 7);
    if (!flags) flags = default_flags;
    flags &= ~kind->strip_flags;
    if (std::string mr = text_of(str_trim(lst_field(text, 10))); !mr.empty())
        sysv_set(sysv::WMAXROW, static_cast<int16_t>(std::atoi(mr.c_str())));
    std::string options, fields, labels, status;
    IER st = mant_screen_file(file, nn, &options, &fields, &labels, &status);
    if (st) {
        scr_release(mk);
        return st;
    }
    if (fields.empty()) fs_option(options, "ACBOUND$", &fields);
    if (fields.empty()) {
        scr_release(mk);
        return err_raise(ier::BADINPUTDATA, mod::Screens, "screen " + std::to_string(nn) + " has no fields");
    }
    if (!ui::started() && wnd_init() != WND_OK) {
        st = ui::window_error("window system");
        scr_release(mk);
        return st;
    }
    std::string list = fields + " /" + options;
    CellGrid& g0 = grid_default();
    g0.left = 0;
    g0.top = 1;
    g0.extra = static_cast<int16_t>(accept ? 2 : 1);
    std::string size;
    fs_option(options, "SCREENSIZE$", &size);
    if (!size.empty()) grid_set_override(sr(size));
    int sc = -1;
    st = screen_build(sr(list), 0, &sc);
    if (st) {
        scr_release(mk);
        return st;
    }
    ScreenLayout* L = ui::layout(sc);
    // Which file and field each bound field shows.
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
    // The window's file: the last item of OPEN$, else the file of the
    // first field bound to one.
    int curfile = 0;
    std::string open = text_of(screen_param(sc, sr("OPEN$")));
    if (!open.empty()) {
        std::vector<std::string> items = fs_split(open, ',');
        if (!items.empty()) curfile = dict_file_number(sr(trimmed(items.back())));
    }
    L = ui::layout(sc);
    for (size_t i = 0; !curfile && i < L->f.size(); i++)
        if ((L->f[i].flags & sff::FileBound) && L->f[i].file > 0) curfile = L->f[i].file;
    const CellGrid& g = grid_active();
    int rows = 1, cols = 1;
    // A kind with a grid keeps rows free under the row of the BOUNDS$
    // fields: what the screen puts below that row moves down.
    int grid_after = -1;
    if (kind->grid_rows > 0 && L->bound_first > 0 && L->bound_first <= int(L->f.size())) {
        grid_after = L->f[size_t(L->bound_first - 1)].row;
        for (ui::ScreenField& f : L->f)
            if (f.row > grid_after) f.row += kind->grid_rows;
        std::string moved;
        for (const std::string& lab : fs_split(labels, '\n')) {
            std::vector<std::string> p = fs_split(lab, ',');
            if (p.size() < 3) continue;
            int r = std::atoi(p[0].c_str());
            if (r > grid_after) r += kind->grid_rows;
            moved += std::to_string(r) + lab.substr(p[0].size()) + "\n";
        }
        labels = moved;
        int r, c;
        grid_cell(grid_after + kind->grid_rows, 1, &r, &c);
        rows = r + 1;
    }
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
    if (!size.empty()) cols = g.cols;
    else cols = std::max(cols, kMinCols);
    // A narrow window puts the symbol buttons on two rows, so that each
    // keeps its whole symbol.
    bool narrow = (!size.empty() ? int(g.cols) : cols) <= kMantSymbolCols;
    int bar_rows = accept ? 0 : narrow && kind == &kMaintenance ? 2 : 1;
    int bar_row = rows + 1, mode_row = rows + 1 + bar_rows;
    rows += accept ? 1 : 2 + bar_rows;
    int srows, scols;
    wnd_screen_size(&srows, &scols);
    WinSpec ws;
    ws.kind = wkind::MantDlg;
    std::string caption = msg_item(kMsgCaption, (flags & mwf::Maintenance) ? 1 : 2);
    ws.caption = caption;
    ws.rows = std::min(rows, std::max(3, srows - 2));
    ws.cols = std::min(cols, std::max(10, scols - 2));
    if (!scol.empty()) ws.col = std::atoi(scol.c_str());
    if (!srow.empty()) ws.row = std::atoi(srow.c_str());
    int sw = accept ? sw_open(ws, accept_form_handler, nullptr, L->keymap)
                    : sw_open(ws, kind->handler ? kind->handler : mant_action, kind->follow ? kind->follow : mant_follow,
                              L->keymap);
    if (sw < 0) {
        screen_release(sc);
        scr_release(mk);
        return ier::WindowsControlError;
    }
    ScreenWindow* s = sw_get(sw);
    s->screen = sc;
    s->index = 1;
    screen_hold(sc);
    screen_release(sc);  // the window holds it now
    sw_set_current(sw);
    int w = s->wnd;
    Mant m;
    m.sw = sw;
    m.file = curfile;
    m.flags = flags;
    m.voidmode = std::atoi(text_of(screen_param(sc, sr("VOIDMODE%"))).c_str());
    m.narrow = narrow;
    m.status_text = status;
    m.wnd = w;
    m.accept = accept;
    m.kind = kind;
    g_mants.push_back(m);
    if (accept) s->app_handler = accept_form_app;
    screen_draw(sc, w);
    for (const std::string& lab : fs_split(labels, '\n')) {
        std::vector<std::string> p = fs_split(lab, ',');
        if (p.size() < 3) continue;
        std::string t = lab.substr(p[0].size() + p[1].size() + 2);
        ctl_label(w, std::atoi(p[0].c_str()), std::atoi(p[1].c_str()), sr(t));
    }
    // A record's amounts read as amounts: 42.60, not 42.6. Not in the
    // accept form, whose fields are typed rather than read.
    if (!accept) screen_show_decimals(sc, true);
    st = screen_set_win(sw);
    if (accept) bar_row = mode_row = -1;
    // The button bar, the status button and the mode line under it.
    std::vector<std::string> words;
    int nb = kind->count;
    for (int i = 0; i < nb; i++) words.push_back(msg_item(kind->label_msg, i + 1));
    std::vector<const char*> labs(static_cast<size_t>(nb), nullptr);
    for (int i = 0; i < nb; i++)
        labs[size_t(i)] = m.narrow && kind == &kMaintenance ? kSymbols[i] : words[size_t(i)].c_str();
    WndRect cr;
    wnd_client(w, &cr);
    if (st || accept) {
    } else if (narrow && kind == &kMaintenance) {
        int half = kButtonCount / 2;
        st = ctl_nav_bar(w, std::min(bar_row, cr.rows - 3), kButtons, labs.data(), half);
        if (!st) st = ctl_nav_bar(w, std::min(bar_row + 1, cr.rows - 2), kButtons + half, labs.data() + half, half);
    } else {
        st = ctl_nav_bar(w, std::min(bar_row, cr.rows - 2), kind->buttons, labs.data(), nb);
    }
    if (!st && !accept) {
        WndCtlSpec b;
        b.kind = WND_BUTTON;
        b.id = ctlid::Status;
        b.row = std::min(mode_row, cr.rows - 1);
        b.col = 0;
        b.cols = 5;
        b.text = " 1 ";
        if (wnd_ctl_create(w, b) < 0) st = ui::window_error("MantWindow");
        WndCtlSpec ml;
        ml.kind = WND_LABEL;
        ml.id = ctlid::ModeLine;
        ml.row = b.row;
        ml.col = 6;
        ml.cols = std::max(1, cr.cols - 6);
        if (!st && wnd_ctl_create(w, ml) < 0) st = ui::window_error("MantWindow");
    }
    if (!st && (flags & mwf::Transaction)) {
        st = rec_begin();
        if (!st) mant_of(sw)->txn = true;
    }
    if (st) {
        close_window(sw, st);
        scr_release(mk);
        return st;
    }
    std::string set = text_of(screen_param(sc, sr("SET$")));
    if (!set.empty()) {
        std::vector<std::string> items = fs_split(set, ';');
        if (!items.empty() && starts_with_nocase(items[0], "SCRBACK:")) screen_scrback_load(sc, sr(items[0]));
    }
    bool restricted = curfile && (read_only(curfile) || (rec_control(curfile) && rec_control(curfile)->mode == kModeNewOnly));
    int state = restricted ? int(mst::Restricted) : (flags & mwf::Filled) ? int(mst::Editing) : int(mst::IndexSearch);
    if (curfile) {
        if (FileControl* c = rec_control(curfile)) s->index = std::max<int16_t>(1, c->key);
        if ((flags & mwf::Maintenance) && !(flags & mwf::Filled) && !kind->no_first_read) {
            IER r = rec_move(curfile, restricted ? mv::Clear : mv::Top);
            if (r >= kFirstRecordError) {
                close_window(sw, r);
                scr_release(mk);
                return r;
            }
            // An empty file or no first record is no news when the window opens.
            if (sw_get(sw)) refill(sc, curfile, kStoreMoved);
        } else if ((flags & mwf::Filled) || accept) {
            refill(sc, curfile, kStoreFilled);
        }
    }
    if (!sw_get(sw)) {
        scr_release(mk);
        return 0;
    }
    int first = ui::first_field(sc);
    if (first) ui::focus(sw, first);
    if (!accept) {
        set_state(sw, state);
        scan_check(sw);
    }
    if (flags & mwf::DeletePan) {
        std::string pan = text_of(str_trim(lst_field(file, 1, ';')));
        if (size_t dot = pan.rfind('.'); dot != std::string::npos && pan.find('/', dot) == std::string::npos)
            pan.resize(dot);
        file_delete(sr(pan + ".PAN"));
    }
    *out_sw = sw;
    scr_release(mk);
    return 0;
}

// The AcceptRun window's handler: the default chain, with Page Down (a
// navigation action it has no record work for) as confirm.
IER accept_form_handler(int sw, int event) {
    int k = sev_kind(event);
    if (k == sev::Nav && sev_param(event) != nav::Confirm) {
        if (sysv_get(sysv::LASTKEY) == keycls::PageDown) return screen_default_handler(sw, sev_make(sev::Nav, nav::Confirm));
        return 0;
    }
    if (k == sev::Activated || k == sev::CloseWindow) return kNotMine;
    return screen_default_handler(sw, event);
}

// Its application handler: the hook function on confirm and cancel; a
// confirm the hook accepts, or a cancel, ends the window's transaction (a
// cancel rolls it back) before the window goes.
IER accept_form_app(int sw, int event) {
    Mant* m = mant_of(sw);
    if (!m) return 0;
    AcceptProcFn hook = hk_get_as<std::remove_pointer_t<AcceptProcFn>>(m->hook);
    bool confirm = event == sev_make(sev::Nav, nav::Confirm);
    IER r = 0;
    if (hook) {
        // On confirm the action is given the window's values as the
        // simple form gives its own.
        ScreenWindow* s = sw_get(sw);
        AcceptResult values = confirm && s ? ui::accept_values(s->screen) : AcceptResult{};
        r = ui::accept_call(hook, sw, event, confirm ? &values : nullptr);
    }
    bool cancel = sev_kind(event) == sev::Cancel;
    if ((confirm && r == 0) || cancel) {
        if ((m = mant_of(sw))) {
            if (m->txn) rec_end(cancel ? IER(ier::UserCanceled) : IER(0));
            forget(sw);
        }
    }
    return r;
}

}  // namespace

IER mant_window(StrRef text, int default_flags, int* out_sw) { return open_window(text, default_flags, false, out_sw); }

IER mant_accept_run(StrRef params, int flags) {
    int below = ws_count();
    int sw = -1;
    IER st = open_window(params, flags, true, &sw);
    if (st || sw < 0) return st;
    ScreenWindow* s = sw_get(sw);
    Mant* m = mant_of(sw);
    // The hook: ACCEPT_PRC%, else the slot of the first of STEPS$,
    // PRCNAME$, DOCNAME$ and PARM_FILE$ that is set.
    ScratchMark mk = scr_mark();
    int slot = std::atoi(text_of(screen_param(s->screen, sr("ACCEPT_PRC%"))).c_str());
    static constexpr struct {
        const char* name;
        int slot;
    } kSlots[] = {{"STEPS$", 7}, {"PRCNAME$", 6}, {"DOCNAME$", 5}, {"PARM_FILE$", 4}};
    std::string parm_file;
    for (const auto& k : kSlots) {
        if (slot) break;
        std::string v = trimmed(text_of(screen_param(s->screen, sr(k.name))));
        if (!v.empty()) {
            slot = k.slot;
            parm_file = v;
        }
    }
    if (!slot || !hk_get(slot)) st = err_raise(ier::BADINPUTDATA, mod::Screens, "ACCEPT_PRC%");
    else if (slot == kHookParmFile) st = eval_config_file(sr(parm_file), false);
    scr_release(mk);
    if (st) {
        close_window(sw, st);
        return st;
    }
    m->hook = slot;
    if (below > 0) return 0;
    // Run on its own: nobody else runs the message loop.
    int w = s->wnd;
    IER r = wm_modal_wait(w);
    if (ScreenWindow* left = sw_get(sw); left && left->wnd == w) {
        close_window(sw, ier::UserCanceled);
        return r ? r : IER(ier::UserCanceled);
    }
    return 0;
}

IER mant_main(StrRef params) {
    int below = ws_count();
    int sw = -1;
    IER st = mant_window(params, mwf::ByRuntime, &sw);
    if (st || sw < 0) return st;
    // Started with nothing under it (a program run on its own): nobody else
    // runs the message loop, so the window is waited for here.
    if (below > 0) return 0;
    ScreenWindow* s = sw_get(sw);
    int w = s ? s->wnd : 0;
    IER r = w ? wm_modal_wait(w) : 0;
    if (ScreenWindow* left = sw_get(sw); left && left->wnd == w) {
        close_window(sw, ier::UserCanceled);
        return r ? r : IER(ier::UserCanceled);
    }
    return 0;
}

namespace {

// The name of a parameter-file item: the text before "=", trimmed.
std::string item_name(const std::string& item) {
    return trimmed(item.substr(0, std::min(item.find('='), item.size())));
}

bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// MantAux 0: the parameter file written again with the listed variables
// first, then the items it held that the list does not name. The file is
// replaced whole (temporary file and rename), so that a failure leaves the
// old one; the values are literals of the expression language, so that no
// value can turn into a statement when the file is loaded again.
IER parm_file_write() {
    int sc = screen_current();
    ScratchMark mk = scr_mark();
    std::string file = trimmed(text_of(screen_param(sc, sr("PARM_FILE$"))));
    std::string list = text_of(screen_param(sc, sr("PARM_FILE_WRITE$")));
    if (file.empty() || trimmed(list).empty()) {
        scr_release(mk);
        return 0;
    }
    std::string name = text_of(env_expand(sr(file)));
    std::string old;
    if (file_size(sr(name)) > 0) {
        StrRef t = file_read(sr(name));
        if (!sr_ok(t)) {
            IER st = sr_status(t);
            scr_release(mk);
            return st;
        }
        old = text_of(t);
    }
    while (!old.empty() && (old.back() == '\n' || old.back() == '\r')) old.pop_back();
    std::vector<std::string> written;
    std::string out;
    auto seen = [&](const std::string& n) {
        for (const std::string& w : written)
            if (same_name(w, n)) return true;
        return false;
    };
    IER st = 0;
    for (const std::string& raw : fs_split(list, ',')) {
        std::string item = trimmed(raw), n = item_name(item);
        if (n.empty() || seen(n)) continue;
        size_t eq = item.find('=');
        std::string expr = eq == std::string::npos ? n : trimmed(item.substr(eq + 1));
        ScratchMark vm = scr_mark();
        Value v;
        st = ex_eval(sr(expr), &v);
        std::string lit;
        if (st < ier::UserCanceled) {
            st = 0;
            if (v.is_text()) {
                StrRef q = str_quote(v.text);
                if (!sr_ok(q)) q = str_quote(v.text, '"');
                if (!sr_ok(q)) st = err_detail(ier::BADINPUTDATA, sr(n));  // it holds both quotes
                else lit = text_of(q);
            } else {
                lit = text_of(num_plain(v.num, num_precis()));
                if (lit.empty()) lit = "0";
            }
        }
        scr_release(vm);
        if (st) break;
        out += (out.empty() ? "" : ";") + n + "=" + lit;
        written.push_back(n);
    }
    if (!st)
        for (const std::string& raw : fs_split(old, ';')) {
            std::string n = item_name(raw);
            if (n.empty() || seen(n)) continue;
            out += (out.empty() ? "" : ";") + raw;
            written.push_back(n);
        }
    if (!st) st = file_write(sr(name), kWriteReplace, sr(out));
    if (!st) st = eval_config_file(sr(name), true);
    scr_release(mk);
    return st;
}

}  // namespace

IER mant_aux(StrRef params) {
    ScratchMark mk = scr_mark();
    std::string op = text_of(str_trim(lst_field(params, 1)));
    IER st = 0;
    if (op == "0") {
        st = parm_file_write();
    } else if (op == "1") {
        int on = lst_num(params, 2);
        int sc = screen_current();
        ScreenLayout* L = ui::layout(sc);
        if (on && L) ui::option_set_push(sr(L->options));
        else if (!on) ui::option_set_pop();
    } else {
        st = ier::BADINPUTDATA;
    }
    scr_release(mk);
    return st;
}

void mant_reset() { g_mants.clear(); }

namespace ui {

IER mant_open_kind(StrRef text, int default_flags, const MantKind* kind, int* sw) {
    return open_window(text, default_flags, false, sw, kind);
}
IER mant_base_action(int sw, int event) { return mant_action(sw, event); }
int mant_base_follow(int sw, int before, int after, int event) { return mant_follow(sw, before, after, event); }
int mant_file(int sw) {
    Mant* m = mant_of(sw);
    return m ? m->file : 0;
}
int mant_flags(int sw) {
    Mant* m = mant_of(sw);
    return m ? m->flags : 0;
}
void mant_refill(int sc, int file, int flags) { refill(sc, file, flags); }
std::vector<int> mant_key_fields(int sc, int file, int index) { return key_fields(sc, file, index); }
std::vector<int> mant_visit_order(int sc) { return visit_order(sc); }
void mant_set_state(int sw, int state) { set_state(sw, state); }
void mant_apply_state(int sw) { apply_state(sw); }
void mant_set_caller_text(int sw, std::string text) {
    if (Mant* m = mant_of(sw)) m->caller_text = std::move(text);
}
void mant_close(int sw, IER st) { close_window(sw, st); }
void mant_warn(IER st) { warn_status(st); }
bool mant_loss_confirmed(int sw) { return loss_confirmed(sw); }
std::string mant_key_text(int file, int key, int buffer) { return key_of(file, key, buffer); }
std::string mant_msg_item(int code, int item) { return msg_item(code, item); }
IER mant_run_expression(const std::string& e) { return run_expression(e); }
bool mant_key_guard(int sw) { return key_guard(sw); }
IER mant_open_attached(int sw) { return open_attached(sw); }

}  // namespace ui

}  // namespace rt
