// Document windows: the header, the lines and the summary of one document
// on a maintenance window; reading a document by its header key, the line
// actions, and the save that writes the whole document or nothing.
#include "runtime/ui/lnman.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/wnd.h"
#include "runtime/core/assembly.h"
#include "runtime/core/env.h"
#include "runtime/core/file.h"
#include "runtime/core/hooks.h"
#include "runtime/core/list.h"
#include "runtime/core/msg.h"
#include "runtime/core/msgbox.h"
#include "runtime/core/scratch.h"
#include "runtime/core/startup.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/core/strtab.h"
#include "runtime/core/sysbits.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/data/rec.h"
#include "runtime/data/recsql.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/recport.h"
#include "runtime/expr/value.h"
#include "runtime/script/programs.h"
#include "runtime/ui/fieldlist.h"
#include "runtime/ui/fonts.h"
#include "runtime/ui/lntab.h"
#include "runtime/ui/mant.h"
#include "runtime/ui/mantimpl.h"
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
constexpr IER kNotNow = ier::OutOfData;  // an action not valid in this state (127)
constexpr IER kConcurrent = 7;           // the stored document changed since it was read
constexpr IER kFirstError = 128;
constexpr int kMsgNotDefined = 10, kMsgLoss = 18, kMsgRecStatus = 23, kMsgKeyChanged = 24, kMsgDeleteAsk = 25,
              kMsgGridMenu = 26, kMsgModes = 27, kMsgDocLabels = 29;
constexpr int kModePrintOff = 12, kModePrintOn = 13, kModeReadOnly = 14;  // items of 0027
// Store flags: the fields of a read (shown, recomputed), a line shown.
constexpr int kStoreShown = 0x04 | stf::Show;  // 6
constexpr int kStoreLine = stf::Plain | stf::Show | stf::Force;
constexpr int kVoidReadOnly = 0x400;   // VOIDMODE%: documents open read-only
constexpr int kDocStHeader = 1, kDocStRead = 2;  // _DOCST bits
constexpr int kGridRows = kDocGridLines + 1;  // with its header row
// The grid's context menu (0026) and the grid events its items become.
constexpr int kGridMenuEvents[] = {101, 107, 106, 109};
// Grid events.
namespace gev {
enum : int { View = 101, Delete = 106, Insert = 107, Seek = 109, Select = 112, Focus = 113, Escape = 114, Follow = 115 };
}
// Window modes (MODE$).
constexpr int kModeAlone = 1, kModeDocument = 2, kModeNavigation = 4;

constexpr int kButtons[] = {nav::NEW, nav::FND, nav::SVE, nav::INS, nav::DEL, nav::IMP, nav::DDE, nav::PRN};
constexpr int kMasks[] = {0, 56, 7, 47, 47, 47, 7, 0};

IER doc_action(int sw, int event);
int doc_follow(int sw, int before, int after, int event);
bool doc_button_off(int sw, int action);

const ui::MantKind kDocument{kButtons, kMasks, 8, kMsgDocLabels, doc_action, doc_follow, doc_button_off,
                             kGridRows + 1, true, mwf::Transaction | mwf::Filled};

struct Doc {
    int sw = -1;
    int wnd = 0;
    Handle lines;
    LtBinding binding;
    bool bound = false;
    int hfile = 0, lfile = 0;
    bool one_file = false;        // header and lines are rows of one file
    int first = 0, last = 0;      // the line columns (BOUNDS$ range)
    int beginfld = 0;
    int mode = kModeDocument;
    bool read = false;            // a document was read (or found new) by its key
    bool found = false;           // its header is stored
    bool read_only = false;
    bool print = false;
    std::string key;              // the header key as read
    std::string version;          // the header row's version as read (xmin)
    int grid_id = 0;
    int grid_row = 0;             // client row of the grid
    // The last fast find: its index, key range and condition.
    bool ff_set = false;
    int ff_index = 1;
    std::string ff_from, ff_to, ff_cond;
    int doctype_sel = 0;          // the document type chosen last (0-based)
    bool doctype_open = false;
};
// At most one document per line table: a fixed store, so that a document
// stays where it is while windows open and close during one of its events.
Doc g_docs[kLineTablesMax];
unsigned g_generation = 0;

struct PrintPort {
    DocPrintFn print;
};
IER print_missing(StrRef, StrRef, StrRef) {
    return err_raise(ier::BADINPUTDATA, mod::Screens, "no report engine to print DOC$");
}
PrintPort g_port{print_missing};

void check_generation() {
    if (g_generation != rt_stores_generation()) {
        g_generation = rt_stores_generation();
        for (Doc& d : g_docs) d = Doc{};
    }
}

// A document let go: its resolver unbound, its line table freed.
void forget(Doc& d) {
    if (d.bound) lt_unbind(d.binding);
    lt_close(d.lines);
    d = Doc{};
}

Doc* doc_of(int sw) {
    check_generation();
    ScreenWindow* s = sw_get(sw);
    if (sw < 0) return nullptr;
    for (Doc& d : g_docs) {
        if (d.sw != sw) continue;
        if (s && s->wnd == d.wnd) return &d;
        forget(d);  // its window went another way
        return nullptr;
    }
    return nullptr;
}

std::string text_of(StrRef s) { return sr_ok(s) ? std::string(sv(s)) : std::string(); }

std::string trimmed(std::string t) {
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
    size_t i = t.find_first_not_of(" \t");
    return i == std::string::npos ? std::string() : t.substr(i);
}

std::string param(int sc, const char* name) {
    ScratchMark m = scr_mark();
    std::string v = text_of(screen_param(sc, sr(name)));
    scr_release(m);
    return v;
}

std::string item(const std::string& list, int n, char sep = ',') {
    std::vector<std::string> items = fs_split(list, sep);
    return n >= 1 && n <= int(items.size()) ? trimmed(items[size_t(n - 1)]) : std::string();
}

// A condition: empty holds; else its value must be true.
IER holds(const std::string& cond, bool* yes) {
    *yes = true;
    if (cond.empty()) return 0;
    ScratchMark m = scr_mark();
    Value v;
    IER st = ex_eval(sr(cond), &v);
    *yes = st < ier::UserCanceled && (v.is_text() ? v.text.n > 0 : v.num != 0);
    scr_release(m);
    return st >= ier::UserCanceled ? st : IER(0);
}

IER run_expr(const std::string& e) { return ui::mant_run_expression(e); }

int state_of(int sw) {
    ScreenWindow* s = sw_get(sw);
    return s ? s->state : 0;
}

// ------------------------------------------------------------ regions

bool is_line_field(const Doc& d, int n) { return d.first > 0 && n >= d.first && n <= d.last; }

// The state the cursor on field n gives, by the region the field is in.
int state_of_field(int sw, const Doc& d, int n) {
    ScreenWindow* s = sw_get(sw);
    if (d.beginfld && n < d.beginfld) return mst::Header;
    if (d.beginfld && n == d.beginfld) return mst::DocType;
    if (!d.first || n < d.first) {
        std::vector<int> keys = ui::mant_key_fields(s->screen, d.hfile, s->index);
        return std::find(keys.begin(), keys.end(), n) != keys.end() ? mst::IndexSearch : mst::Editing;
    }
    if (n <= d.last) return mst::Lines;
    return mst::Summary;
}

std::vector<int> line_fields(int sc, const Doc& d) {
    std::vector<int> out;
    for (int n : ui::mant_visit_order(sc))
        if (is_line_field(d, n)) out.push_back(n);
    return out;
}

// ------------------------------------------------------------ lines

void show_info(int sw) {
    Doc* d = doc_of(sw);
    ScreenWindow* s = sw_get(sw);
    if (!d || !s) return;
    int cur = lt_current(d->lines), n = lt_count(d->lines);
    std::string t = " " + std::to_string(cur) + " / " + std::to_string(n);
    wnd_set_text(s->wnd, ctlid::InfoLine, t);
}

void draw_grid(int sw) {
    Doc* d = doc_of(sw);
    ScreenWindow* s = sw_get(sw);
    if (!d || !s || !d->grid_id) return;
    int w = s->wnd, id = d->grid_id;
    int n = lt_count(d->lines), cols = lt_columns(d->lines);
    wnd_list_clear(w, id);
    for (int l = 1; l <= n; l++) {
        std::string v;
        lt_get(d->lines, l, 1, &v);
        int row = wnd_list_add(w, id, v);
        for (int c = 2; c <= cols; c++) {
            lt_get(d->lines, l, c, &v);
            wnd_grid_set_cell(w, id, row, c - 1, v);
        }
    }
    int cur = lt_current(d->lines);
    if (cur > 0) wnd_list_select(w, id, cur - 1);
    lt_set_flags(d->lines, 0, ltf::Drawn);
    show_info(sw);
}

// The current line into the line columns' fields.
void load_line(int sw) {
    Doc* d = doc_of(sw);
    ScreenWindow* s = sw_get(sw);
    if (!d || !s) return;
    int sc = s->screen, cur = lt_current(d->lines);
    for (int n = d->first; n <= d->last; n++) {
        std::string v;
        if (cur > 0) lt_get(d->lines, cur, n - d->first + 1, &v);
        ScratchMark m = scr_mark();
        screen_store(sc, kStoreLine, n, sr(v));
        scr_release(m);
    }
    // Typing replaces what the line brought into the field being typed in.
    if (is_line_field(*d, s->field)) wnd_edit_select(s->wnd, ctlid::FieldBase + s->field, 0, -1);
}

// The line columns' fields into the current line (a line after the last
// when the table is empty); a blank new line is not added.
IER store_line(int sw) {
    Doc* d = doc_of(sw);
    ScreenWindow* s = sw_get(sw);
    if (!d || !s || !d->first) return 0;
    int sc = s->screen;
    std::vector<std::string> vals;
    bool blank = true;
    for (int n = d->first; n <= d->last; n++) {
        ScratchMark m = scr_mark();
        std::string v = trimmed(text_of(screen_value(sc, n)));
        scr_release(m);
        if (!v.empty()) blank = false;
        vals.push_back(v);
    }
    int line = lt_current(d->lines);
    if (line <= 0) {
        if (blank) return 0;
        line = lt_count(d->lines) + 1;
    }
    for (size_t i = 0; i < vals.size(); i++) {
        IER st = lt_set(d->lines, line, int(i + 1), vals[i]);
        if (st == ier::DATAOUTBOUND) {
            LtColumn c;
            lt_column(d->lines, int(i + 1), &c);
            return err_raise(st, mod::Screens, "the line has no room for " + c.name + ": " + vals[i]);
        }
        if (st) return st;
    }
    if (lt_current(d->lines) <= 0) lt_set_current(d->lines, line);
    if (lt_flags(d->lines) & ltf::Drawn) draw_grid(sw);
    return 0;
}

// FLDUPDATE$ after a line change: field names recomputed, other items run.
IER field_updates(int sw) {
    ScreenWindow* s = sw_get(sw);
    if (!s) return 0;
    int sc = s->screen;
    std::string list = param(sc, "FLDUPDATE$");
    for (const std::string& raw : fs_split(list, ',')) {
        std::string it = trimmed(raw);
        if (it.empty()) continue;
        IER st = 0;
        ScratchMark m = scr_mark();
        if (ui::field_by_name(sc, it)) st = screen_recompute(sc, stf::Recompute, sr(it));
        else st = run_expr(it);
        scr_release(m);
        if (st >= ier::UserCanceled) return st;
    }
    return 0;
}

// A new current line: the line being left is stored first.
IER go_line(int sw, int line) {
    Doc* d = doc_of(sw);
    if (!d) return 0;
    if (IER st = store_line(sw)) return st;
    d = doc_of(sw);
    int n = lt_count(d->lines);
    if (line > n) {
        // Past the last line: a new empty one, unless the last is empty.
        if (n > 0 && lt_line_blank(d->lines, n)) line = n;
        else if (n >= lt_capacity(d->lines)) return err_raise(ier::DATAOUTBOUND, mod::Screens, "the document holds no more lines");
        else if (IER st = lt_insert(d->lines, n + 1)) return st;
    }
    if (line < 1) line = std::min(1, lt_count(d->lines));
    lt_set_current(d->lines, line);
    load_line(sw);
    draw_grid(sw);
    return field_updates(sw);
}

// ------------------------------------------------------------ events to the application

}  // namespace

StrRef doc_event_name(int event) {
    static constexpr std::string_view kNames = "INIT,LOAD,CHECK,SAVE,DELETE";
    return lst_field(sr(kNames), event);
}

namespace {

// Raises a document event: the event's name is the parameter context while
// PRCNAME$ and USR_COND$ are read; PRCNAME$ "slot:text" names the hook.
IER raise(int sw, int event) {
    ScreenWindow* s = sw_get(sw);
    if (!s) return 0;
    int sc = s->screen;
    ScratchMark m = scr_mark();
    std::string saved = text_of(sections_save());
    std::string name = text_of(doc_event_name(event));
    sections_set(1, sr(name));
    std::string prc = param(sc, "PRCNAME$"), cond = param(sc, "USR_COND$");
    sections_restore(sr(saved));
    scr_release(m);
    if (trimmed(prc).empty()) return 0;
    bool yes = true;
    if (IER st = holds(cond, &yes)) return st;
    if (!yes) return 0;
    int slot = std::atoi(item(prc, 1, ':').c_str());
    std::string text = item(prc, 2, ':');
    if (slot < hook::AppFirst || slot > hook::AppLast) return err_raise(ier::BADINPUTDATA, mod::Screens, "PRCNAME$ " + prc);
    DocEventFn fn = hk_get_as<std::remove_pointer_t<DocEventFn>>(slot);
    if (!fn) return 0;
    m = scr_mark();
    IER st = fn(event, sr(text));
    scr_release(m);
    return st;
}

// ------------------------------------------------------------ the record buffers

// Both record buffers of a file and the version of its row, kept across
// work that changes them and put back after it.
struct Keep {
    int file;
    std::string shown, read, ctid, xmin, row;
    IER status = 0;
    explicit Keep(int f) : file(f) {
        ScratchMark m = scr_mark();
        shown = text_of(dict_record(file, 1));
        read = text_of(dict_record(file, 2));
        scr_release(m);
        if (FileControl* c = rec_control(file)) {
            status = c->status;
            ctid = c->row_ctid;
            xmin = c->row_xmin;
            row = c->row_record;
        }
    }
    void put_back() const {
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

// The document's key: key 1 of the header file; in a one-file document
// whose key 1 ends with "N_LINE", the segments before it (the key every
// row of the document shares).
std::string header_key(const Doc& d, int buffer) {
    std::string key = ui::mant_key_text(d.hfile, 1, buffer);
    if (!d.one_file) return key;
    KeySegment seg[kKeySegmentsMax];
    int n = dict_key(d.hfile, 1, seg);
    if (n < 2 || dict_key_field(d.hfile, 1, n) != dict_field_find(d.hfile, sr("N_LINE"))) return key;
    size_t keep = 0;
    for (int k = 0; k < n - 1; k++) keep += seg[k].length;
    if (key.size() > keep) key.resize(keep);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    return key;
}

std::string field_text(int file, int field, int buffer) {
    ScratchMark m = scr_mark();
    StrRef v{};
    std::string out;
    if (dict_value(file, field, buffer, &v) == 0) out = text_of(v);
    scr_release(m);
    return out;
}

// ------------------------------------------------------------ reading

void reset_window(int sw);

IER read_document(int sw) {
    Doc* d = doc_of(sw);
    ScreenWindow* s = sw_get(sw);
    if (!d || !s || !d->hfile) return 0;
    int sc = s->screen;
    std::string key = header_key(*d, 1);
    if (trimmed(key).empty()) return ier::EndOfFile;
    d->read = false;
    if (IER st = raise(sw, docev::Load)) return st;
    if (!(d = doc_of(sw)) || !(s = sw_get(sw))) return 0;
    // What a document before left in the table goes first.
    lt_clear(d->lines);
    lt_set_flags(d->lines, 0, ltf::Changed);
    d->read_only = false;
    ScratchMark m = scr_mark();
    IER st = rec_read_key(d->hfile, 1, sr(key), 0);
    scr_release(m);
    if (st >= kFirstError) return st;
    d->found = st == 0;
    if (!d->found) {
        // A new document: the typed key over an empty record.
        dict_clear_record(d->hfile);
        dict_save_record(d->hfile);
        m = scr_mark();
        dict_set_key(d->hfile, 1, sr(key));
        scr_release(m);
        if (FileControl* c = rec_control(d->hfile)) {
            c->row_xmin.clear();
            c->row_ctid.clear();
        }
    }
    sysv_set(sysv::DOCST, static_cast<int16_t>(kDocStHeader));
    FileControl* hc = rec_control(d->hfile);
    d->version = d->found && hc ? hc->row_xmin : std::string();
    d->key = key;
    Keep header(d->hfile);
    if (d->found) {
        std::string after = item(param(sc, "READCABS$"), 2);
        if (IER e = run_expr(after)) return e;
    }
    // The lines: one more than the table holds tells that it cannot hold them.
    int cap = lt_capacity(d->lines);
    m = scr_mark();
    // (A one-file document may hold one header row besides its lines.)
    st = rec_batch(d->lfile, 1, sr(key), sr(key), cap + (d->one_file ? 2 : 1), sqlop::Ge, {});
    scr_release(m);
    if (st >= kFirstError) return st;
    int rows = st ? 0 : rec_batch_rows(d->lfile);
    std::string readlins = param(sc, "READLINS$");
    int lnum_field = d->one_file ? dict_field_find(d->lfile, sr("N_LINE")) : 0;
    int got = 0, stored = rows;
    for (int r = 0; r < rows; r++) {
        if ((st = rec_batch_load(d->lfile, r))) break;
        if (lnum_field > 0) {
            // The header row of a one-file document is no line.
            std::string n = trimmed(field_text(d->lfile, lnum_field, 1));
            if (n.empty() || std::atoi(n.c_str()) == 0) {
                stored--;
                continue;
            }
        }
        if (got == cap) break;
        got++;
        if ((st = lt_insert(d->lines, got))) break;
        lt_set_current(d->lines, got);
        sysv_set(sysv::LNUM, static_cast<int16_t>(got));
        ui::mant_refill(sc, d->lfile, kStoreLine);
        if ((st = run_expr(readlins))) break;
        if ((st = store_line(sw))) break;
        if (!(d = doc_of(sw))) return 0;
    }
    if (d->lfile) rec_batch_release(d->lfile);
    if (st && st != ier::EndOfFile) {
        lt_clear(d->lines);
        return st;
    }
    header.put_back();
    lt_set_current(d->lines, lt_count(d->lines) > 0 ? 1 : 0);
    lt_set_flags(d->lines, 0, ltf::Changed);
    ui::mant_refill(sc, d->hfile, kStoreShown);
    load_line(sw);
    d->read = true;
    sysv_set(sysv::DOCST, static_cast<int16_t>(kDocStHeader | kDocStRead));
    sysbit_set(ScrBit::GridNotifies);
    int voidmode = std::atoi(param(sc, "VOIDMODE%").c_str());
    if (voidmode & kVoidReadOnly) d->read_only = true;
    if (stored > cap) {
        // Saving would drop the lines it could not read: the document is
        // shown, never written.
        d->read_only = true;
        ScratchMark wm = scr_mark();
        msg_box(sr("The document has more than " + std::to_string(cap) + " lines: it is shown read only"), sr_empty(),
                box::Warning);
        scr_release(wm);
    }
    ui::mant_set_caller_text(sw, d->read_only ? ui::mant_msg_item(kMsgModes, kModeReadOnly) : std::string());
    draw_grid(sw);
    ui::mant_apply_state(sw);
    return 0;
}

// ------------------------------------------------------------ saving

bool header_changed(const Doc& d) { return dict_record_changed(d.hfile); }

bool typed_field_differs(int sw) {
    ScreenWindow* s = sw_get(sw);
    if (!s || s->field <= 0) return false;
    return screen_ctl_differs(s->screen, s->field);
}

bool doc_changed(int sw) {
    Doc* d = doc_of(sw);
    if (!d) return false;
    if (lt_flags(d->lines) & ltf::Changed) return true;
    if (d->read && header_changed(*d)) return true;
    return typed_field_differs(sw);
}

// The key on screen must be the key read: a key typed over a read
// document is never written (0024, the read key back).
bool key_kept(int sw) {
    Doc* d = doc_of(sw);
    ScreenWindow* s = sw_get(sw);
    if (!d || !s || !d->read) return true;
    if (trimmed(header_key(*d, 1)) == trimmed(d->key)) return true;
    ScratchMark m = scr_mark();
    msg_box(msg(kMsgKeyChanged), sr_empty(), box::Warning);
    dict_set_key(d->hfile, 1, sr(d->key));
    scr_release(m);
    ui::mant_refill(s->screen, d->hfile, stf::Plain);
    return false;
}

// The stored document is still the one read: its header row is locked for
// the rest of the transaction and its version compared.
IER check_version(const Doc& d) {
    std::string now;
    ScratchMark m = scr_mark();
    IER st = rec_lock_key(d.hfile, 1, sr(d.key), &now);
    scr_release(m);
    if (st) return st;
    return now == d.version ? IER(0) : kConcurrent;
}

IER write_headers(int sw, const std::string& rules, const std::string& test, int op) {
    Doc* d = doc_of(sw);
    ScreenWindow* s = sw_get(sw);
    int sc = s->screen;
    int nline = dict_field_find(d->hfile, sr("N_LINE"));
    // In a one-file document the header row is line 0, which no line is.
    if (nline > 0) dict_set(d->hfile, nline, d->one_file ? sr("0") : sr_empty());
    std::string cab0 = param(sc, "WRITECAB0$"), cabs = param(sc, "WRITECABS$");
    // Neither set: the one header the screen shows; a document in one file
    // then has no header row (its lines carry the header's fields).
    if (trimmed(cab0).empty() && trimmed(cabs).empty()) {
        if (d->one_file) return 0;
        cab0 = "1";
    }
    bool fixed = !trimmed(cab0).empty();
    int count = fixed ? std::max(1, std::atoi(param(sc, "NUMCAB$").c_str())) : 1;
    std::string start = fixed ? cab0 : item(cabs, 1);
    if (IER st = run_expr(start)) return st;
    bool written = false;
    for (int j = 1;; j++) {
        if (j > kDocHeadersMax) return err_raise(ier::DATAOUTBOUND, mod::Screens, "WRITECABS$ writes no end of headers");
        if (fixed && j > count) break;
        if (!fixed && j > 1) {
            bool more = false;
            if (IER st = holds(item(cabs, 2), &more)) return st;
            if (!more) break;
        }
        sysv_set(sysv::HNUM, static_cast<int16_t>(j));
        std::string cond;
        if (fixed) {
            cond = param(sc, ("WRITECAB" + std::to_string(j) + "$").c_str());
            if (trimmed(cond).empty()) cond = cab0;
        } else {
            cond = item(cabs, 4);
        }
        bool yes = true;
        if (IER st = holds(cond, &yes)) return st;
        if (yes || (fixed && j == count && !written)) {
            ScratchMark m = scr_mark();
            IER st = rec_write(op, d->hfile, sr(rules), sr(test));
            scr_release(m);
            if (st) return st;
            written = true;
            if (!fixed)
                if (IER e = run_expr(item(cabs, 3))) return e;
        }
    }
    return 0;
}

IER write_lines(int sw, const std::string& rules, const std::string& test, int op) {
    Doc* d = doc_of(sw);
    ScreenWindow* s = sw_get(sw);
    int sc = s->screen;
    ScreenLayout* L = ui::layout(sc);
    std::string wl = item(param(sc, "WRITELINS$"), 1);
    int nline = dict_field_find(d->lfile, sr("N_LINE"));
    // The lines take the header's key values under the same field names.
    std::vector<std::pair<int, int>> shared;  // header field, lines field
    KeySegment seg[kKeySegmentsMax];
    int nseg = dict_key(d->hfile, 1, seg);
    for (int k = 1; k <= nseg; k++) {
        FieldInfo fi;
        int hf = dict_key_field(d->hfile, 1, k);
        if (!dict_field(d->hfile, hf, &fi)) continue;
        int lf = dict_field_find(d->lfile, fi.name);
        if (lf > 0) shared.push_back({hf, lf});
    }
    // A document in one file: every line row carries the header's fields.
    if (d->one_file)
        for (int f = 1; f < d->first; f++) {
            const ui::ScreenField& sf = L->f[size_t(f - 1)];
            if ((sf.flags & sff::FileBound) && sf.file == d->hfile && sf.field > 0 && sf.field != nline)
                shared.push_back({sf.field, sf.field});
        }
    // Taken before the loop: clearing the lines' record may clear them.
    std::vector<std::pair<int, std::string>> carried;
    for (auto [hf, lf] : shared) carried.push_back({lf, field_text(d->hfile, hf, 1)});
    int n = lt_count(d->lines);
    int keep = lt_current(d->lines);
    IER st = 0;
    for (int i = 1; i <= n && !st; i++) {
        sysv_set(sysv::LNUM, static_cast<int16_t>(i));
        lt_set_current(d->lines, i);
        dict_clear_record(d->lfile);
        for (const auto& [lf, v] : carried) dict_set(d->lfile, lf, sr(v));
        if (nline > 0) dict_set(d->lfile, nline, sr(std::to_string(i)));
        for (int f = d->first; f <= d->last && !st; f++) {
            const ui::ScreenField& sf = L->f[size_t(f - 1)];
            if (sf.file != d->lfile || sf.field <= 0) continue;
            std::string v;
            lt_get(d->lines, i, f - d->first + 1, &v);
            ScratchMark m = scr_mark();
            st = dict_set(d->lfile, sf.field, sr(v));
            scr_release(m);
        }
        if (!st) st = run_expr(wl);
        if (!st) {
            ScratchMark m = scr_mark();
            st = rec_write(op, d->lfile, sr(rules), sr(test));
            scr_release(m);
        }
    }
    lt_set_current(d->lines, keep);
    return st;
}

// Reports what stopped a save or a delete: 1..121 the item of 0023, the
// others as errors; an unnamed one in 1..121 as a write failure.
void report_failure(IER st) {
    if (st > 0 && st < ier::UserCanceled && ui::mant_msg_item(kMsgRecStatus, st).empty()) st = ier::BADINPUTDATA;
    ui::mant_warn(st);
}

IER print_document(int sw) {
    Doc* d = doc_of(sw);
    ScreenWindow* s = sw_get(sw);
    int sc = s->screen;
    std::string doc = param(sc, "DOC$"), sets = param(sc, "DOCSETS$");
    if (trimmed(doc).empty()) return 0;
    ScratchMark m = scr_mark();
    IER st = rec_read_key(d->hfile, 1, sr(d->key), 0);
    scr_release(m);
    if (st) return st;
    std::vector<std::string> parts = fs_split(doc, ',');
    std::string device = parts.size() > 1 ? trimmed(parts[0]) : std::string();
    std::string document = trimmed(parts.back());
    m = scr_mark();
    st = g_port.print(sr(device), sr(document), sr(sets));
    scr_release(m);
    return st;
}

IER save_document(int sw) {
    Doc* d = doc_of(sw);
    ScreenWindow* s = sw_get(sw);
    if (!d || !s) return 0;
    int sc = s->screen;
    if (!d->read) {
        // A save before the key was read reads it first.
        if (IER st = read_document(sw)) return st == ier::EndOfFile ? IER(0) : st;
        if (!(d = doc_of(sw))) return 0;
    }
    if (IER st = store_line(sw)) return st;
    if (!key_kept(sw)) return 0;
    d = doc_of(sw);
    if (lt_last_filled(d->lines) == 0) {
        // Nothing to write: the header typed stays on screen.
        ScratchMark m = scr_mark();
        msg_box(status_text(ier::OutOfData), sr_empty(), box::Info);
        scr_release(m);
        return 0;
    }
    bool changed = !d->found || header_changed(*d) || (lt_flags(d->lines) & ltf::Changed);
    if (d->read_only && changed) {
        ScratchMark m = scr_mark();
        msg_box(sr(ui::mant_msg_item(kMsgRecStatus, kConcurrent)), sr_empty(), box::Warning);
        scr_release(m);
        return 0;
    }
    if (IER st = run_expr(param(sc, "FTCLC$"))) return st;
    {
        ScreenLayout* L = ui::layout(sc);
        for (int n = d->last + 1; L && n <= int(L->f.size()); n++) {
            ScratchMark m = scr_mark();
            screen_recompute(sc, stf::Recompute, sr(std::to_string(n)));
            scr_release(m);
        }
    }
    bool ok = true;
    if (IER st = holds(item(param(sc, "ALARMLINS$"), 2), &ok)) return st;
    if (!ok) return ier::BadUserData;
    if (!(d = doc_of(sw))) return 0;
    IER st = 0;
    if (changed) {
        if ((st = raise(sw, docev::Check))) return st;
        if (!(d = doc_of(sw))) return 0;
        while (lt_count(d->lines) > 0 && lt_line_blank(d->lines, lt_count(d->lines))) lt_delete(d->lines, lt_count(d->lines));
        std::string relopt = trimmed(param(sc, "RELOPT%"));
        std::string test = param(sc, "IK$(1)");
        int op = rw::Insert;
        if (relopt == "NONE" || relopt == "none") {
            op |= rw::NoRules;
            relopt.clear();
        }
        // One unit: what fails is rolled back and the window keeps the
        // document as typed, the buffers as they were before.
        Keep hkeep(d->hfile), lkeep(d->lfile);
        st = rec_begin();
        if (!st) {
            st = check_version(*d);
            ScratchMark m = scr_mark();
            if (!st) st = rec_delete_group(d->lfile, 1, sr(d->key), 1);
            if (!st && d->found && !d->one_file) st = rec_delete_group(d->hfile, 1, sr(d->key), 1);
            scr_release(m);
            if (!st) st = write_headers(sw, relopt, test, op);
            if (!st) st = write_lines(sw, relopt, test, op);
            // Any status at all fails the unit, also a warning.
            IER end = rec_end(st ? std::max<IER>(st, ier::UserCanceled) : IER(0));
            if (!st) st = end;
        }
        if (!(d = doc_of(sw))) return 0;
        if (st) {
            hkeep.put_back();
            lkeep.put_back();
            draw_grid(sw);
            report_failure(st);
            return 0;
        }
        lt_set_flags(d->lines, 0, ltf::Changed);
        if (IER e = run_expr(param(sc, "SAVED$"))) return e;
    }
    if ((st = raise(sw, docev::Save))) return st;
    if (!(d = doc_of(sw))) return 0;
    if (d->print) {
        st = print_document(sw);
        if (st) ui::mant_warn(st >= kFirstError ? st : IER(ier::BADINPUTDATA));
    }
    reset_window(sw);
    return 0;
}

IER delete_document(int sw) {
    Doc* d = doc_of(sw);
    ScreenWindow* s = sw_get(sw);
    if (!d || !s) return 0;
    if ((s->state & ~mst::Restricted) < mst::Editing || !d->read || !d->found) return kNotNow;
    if (d->read_only) {
        ScratchMark m = scr_mark();
        msg_box(sr(ui::mant_msg_item(kMsgModes, kModeReadOnly)), sr_empty(), box::Warning);
        scr_release(m);
        return 0;
    }
    if (!key_kept(sw)) return 0;
    ScratchMark m = scr_mark();
    bool yes = confirm(msg(kMsgDeleteAsk));
    scr_release(m);
    if (!yes) return 0;
    // The DELETE event runs inside the unit, after the version check: what
    // the application deletes with the document (its registry, its
    // payments, the document's own rows) goes or stays with it.
    Keep hkeep(d->hfile);
    IER st = rec_begin();
    if (!st) {
        st = check_version(*d);
        if (!st) st = raise(sw, docev::Delete);
        if (!(d = doc_of(sw))) {
            rec_end(ier::UserCanceled);
            return 0;
        }
        m = scr_mark();
        if (!st) st = rec_delete_group(d->lfile, 1, sr(d->key), 1);
        if (!st && !d->one_file) st = rec_delete_group(d->hfile, 1, sr(d->key), 1);
        scr_release(m);
        IER end = rec_end(st ? std::max<IER>(st, ier::UserCanceled) : IER(0));
        if (!st) st = end;
    }
    if (st) {
        hkeep.put_back();
        report_failure(st);
        return 0;
    }
    reset_window(sw);
    return 0;
}

// Back to an empty document, the cursor on the header key.
void reset_window(int sw) {
    Doc* d = doc_of(sw);
    ScreenWindow* s = sw_get(sw);
    if (!d || !s) return;
    int sc = s->screen;
    ScratchMark m = scr_mark();
    ex_effect(sr("_#('CLS')"));
    scr_release(m);
    d->read = d->found = d->read_only = false;
    d->key.clear();
    d->version.clear();
    sysv_set(sysv::DOCST, 0);
    sysbit_clear(ScrBit::GridNotifies);
    lt_clear(d->lines);
    lt_set_flags(d->lines, 0, ltf::Changed);
    dict_clear_record(d->hfile);
    dict_save_record(d->hfile);
    if (FileControl* c = rec_control(d->hfile)) c->status = ier::EndOfFile;
    ui::mant_refill(sc, d->hfile, stf::Plain);
    load_line(sw);
    draw_grid(sw);
    std::vector<std::string> set = fs_split(param(sc, "SET$"), ';');
    if (set.size() > 1) run_expr(set[1]);
    ui::mant_set_caller_text(sw, d->print ? ui::mant_msg_item(kMsgModes, kModePrintOn) : std::string());
    if (ScreenWindow* s2 = sw_get(sw)) {
        std::vector<int> keys = ui::mant_key_fields(sc, d->hfile, s2->index);
        if (!keys.empty()) s2->field = static_cast<int16_t>(keys[0]);
    }
    ui::mant_set_state(sw, mst::IndexSearch);
}

// ------------------------------------------------------------ closing, Escape

void close_doc(int sw, IER st) {
    Doc* d = doc_of(sw);
    if (d) {
        forget(*d);
        sysv_set(sysv::DOCST, 0);
    }
    ui::mant_close(sw, st);
}

// The close of the window: the parameter file of PARM_FILE$ first (a
// failure is reported, then the window closes all the same).
IER close_request(int sw) {
    if (doc_changed(sw)) {
        ScratchMark m = scr_mark();
        bool yes = confirm(msg(kMsgLoss));
        scr_release(m);
        if (!yes) return 0;
    }
    ScratchMark m = scr_mark();
    IER st = mant_aux(sr("0"));
    scr_release(m);
    if (st) status_box(st);
    close_doc(sw, 0);
    return 0;
}

IER escape(int sw) {
    Doc* d = doc_of(sw);
    ScreenWindow* s = sw_get(sw);
    if (!d || !s) return 0;
    int base = s->state & ~mst::Restricted;
    if (doc_changed(sw)) {
        ScratchMark m = scr_mark();
        bool yes = confirm(msg(kMsgLoss));
        scr_release(m);
        if (!yes) return 0;
        reset_window(sw);
        return 0;
    }
    if (base >= mst::Editing || d->read) {
        reset_window(sw);
        return 0;
    }
    return close_request(sw);
}

// ------------------------------------------------------------ line actions

IER line_insert(int sw) {
    Doc* d = doc_of(sw);
    if (!d || state_of(sw) != mst::Lines) return kNotNow;
    if (d->read_only) return 0;
    if (IER st = store_line(sw)) return st;
    ScreenWindow* s = sw_get(sw);
    int sc = s->screen;
    std::string ins = param(sc, "LNINS$");
    bool yes = true;
    if (IER st = holds(item(ins, 1), &yes)) return st;
    if (!yes) return 0;
    d = doc_of(sw);
    if (lt_count(d->lines) >= lt_capacity(d->lines)) {
        ScratchMark m = scr_mark();
        msg_box(sr("The document holds " + std::to_string(lt_capacity(d->lines)) + " lines at most"), sr_empty(),
                box::Warning);
        scr_release(m);
        return ier::DATAOUTBOUND;
    }
    int at = std::max(1, lt_current(d->lines));
    if (IER st = lt_insert(d->lines, at)) return st;
    lt_set_current(d->lines, at);
    load_line(sw);
    draw_grid(sw);
    if (IER st = run_expr(item(ins, 2))) return st;
    std::vector<int> lf = line_fields(sc, *d);
    if (!lf.empty()) ui::focus(sw, lf[0]);
    return 0;
}

IER line_delete(int sw) {
    Doc* d = doc_of(sw);
    if (!d || state_of(sw) != mst::Lines) return kNotNow;
    if (d->read_only) return 0;
    ScreenWindow* s = sw_get(sw);
    int sc = s->screen;
    std::string del = param(sc, "LNDEL$");
    bool yes = true;
    if (IER st = holds(item(del, 1), &yes)) return st;
    if (!yes) return 0;
    d = doc_of(sw);
    int cur = lt_current(d->lines);
    if (cur < 1) return 0;
    if (IER st = lt_delete(d->lines, cur)) return st;
    load_line(sw);
    draw_grid(sw);
    if (IER st = run_expr(item(del, 2))) return st;
    return field_updates(sw);
}

void toggle_print(int sw) {
    Doc* d = doc_of(sw);
    ScreenWindow* s = sw_get(sw);
    if (!d || !s || trimmed(param(s->screen, "DOC$")).empty()) return;
    d->print = !d->print;
    ui::mant_set_caller_text(sw, ui::mant_msg_item(kMsgModes, d->print ? kModePrintOn : kModePrintOff));
    ui::mant_apply_state(sw);
}

// ------------------------------------------------------------ moving

// The cursor onto field n: the state of its region, the line loaded when it
// enters the lines.
void enter_field(int sw, int n) {
    Doc* d = doc_of(sw);
    ScreenWindow* s = sw_get(sw);
    if (!d || !s) return;
    s->field = static_cast<int16_t>(n);
    s->state = static_cast<int16_t>(state_of_field(sw, *d, n));
    ui::mant_apply_state(sw);
    ui::focus(sw, n);
}

IER move(int sw, int dir, bool line_keys) {
    Doc* d = doc_of(sw);
    ScreenWindow* s = sw_get(sw);
    if (!d || !s) return 0;
    int sc = s->screen, cur = s->field;
    std::vector<int> order = ui::mant_visit_order(sc);
    if (dir > 0 && cur > 0 && ui::check_alarm(sc, cur, true)) return 0;
    auto at = std::find(order.begin(), order.end(), cur);
    int pos = at == order.end() ? -1 : int(at - order.begin());
    if (is_line_field(*d, cur)) {
        std::vector<int> lf = line_fields(sc, *d);
        bool last_col = !lf.empty() && cur == lf.back();
        bool first_col = !lf.empty() && cur == lf.front();
        bool blank_line = lt_current(d->lines) < 1 || lt_line_blank(d->lines, lt_current(d->lines));
        if (first_col && dir > 0 && !line_keys) {
            // An empty line's first column left forward: out of the lines.
            ScratchMark m = scr_mark();
            blank_line = blank_line && trimmed(text_of(screen_value(sc, cur))).empty();
            scr_release(m);
        }
        if (line_keys || (dir > 0 && last_col) || (dir > 0 && first_col && blank_line)) {
            // Down and Up walk the lines; Enter on the last column goes to
            // the next line, or out of the lines from an empty one.
            if (IER st = store_line(sw)) return st;
            d = doc_of(sw);
            int line = lt_current(d->lines);
            bool empty = line < 1 || lt_line_blank(d->lines, line);
            if (dir > 0 && empty && !line_keys) {
                auto after = std::find_if(order.begin(), order.end(), [&](int n) { return n > d->last; });
                if (after == order.end()) {
                    s->state = static_cast<int16_t>(mst::Saved);
                    return 0;
                }
                enter_field(sw, *after);
                return 0;
            }
            if (dir < 0 && line <= 1) return 0;
            if (dir > 0 && line_keys && empty) return 0;
            if (IER st = go_line(sw, line + dir)) return st;
            if (!line_keys && !lf.empty()) enter_field(sw, lf.front());
            return 0;
        }
        if (dir < 0 && first_col) {
            if (IER st = store_line(sw)) return st;
        }
    } else if (line_keys) {
        dir = dir > 0 ? 1 : -1;
    }
    int next = pos < 0 ? 0 : pos + dir;
    if (next >= int(order.size())) {
        s->state = static_cast<int16_t>(mst::Saved);
        return 0;
    }
    if (next < 0 || order.empty()) return 0;
    int n = order[size_t(next)];
    if (is_line_field(*d, n) && !is_line_field(*d, cur)) {
        // Into the lines: from above onto the first line, from below onto
        // the last one.
        int line = dir > 0 ? std::max(1, lt_current(d->lines)) : std::max(1, lt_count(d->lines));
        if (lt_count(d->lines) == 0) line = 1;
        lt_set_current(d->lines, std::min(line, lt_count(d->lines)));
        load_line(sw);
        std::vector<int> lf = line_fields(sc, *d);
        if (!lf.empty()) n = dir > 0 ? lf.front() : lf.back();
    } else if (is_line_field(*d, cur) && !is_line_field(*d, n)) {
        if (IER st = store_line(sw)) return st;
    }
    enter_field(sw, n);
    return 0;
}

// ------------------------------------------------------------ fast find

// A header found by the last fast find's range: TOP the first from its
// from-key, NXT the next after the header shown, PRV the one before; the
// document of that header is read. 1 or 2 show the item of 0023.
IER fast_find_go(int sw, int k) {
    Doc* d = doc_of(sw);
    if (!d || !d->ff_set) return 0;
    std::string start, bound;
    int op = 0;
    std::string shown = ui::mant_key_text(d->hfile, d->ff_index, 1);
    if (k == nav::TOP) start = d->ff_from, bound = d->ff_to, op = sqlop::Ge;
    else if (k == nav::NXT) start = shown, bound = d->ff_to, op = sqlop::Gt;
    else if (k == nav::PRV) start = shown, bound = d->ff_from, op = sqlop::Lt;
    else return 0;
    if (doc_changed(sw)) {
        ScratchMark m = scr_mark();
        bool yes = confirm(msg(kMsgLoss));
        scr_release(m);
        if (!yes) return 0;
    }
    ScratchMark m = scr_mark();
    IER st = rec_batch(d->hfile, d->ff_index, sr(start), sr(bound), 1, op, sr(d->ff_cond));
    scr_release(m);
    if (st >= kFirstError) return st;
    if (!st && rec_batch_rows(d->hfile) > 0) st = rec_batch_load(d->hfile, 0);
    else if (!st) st = k == nav::TOP ? IER(1) : IER(ier::EndOfFile);
    rec_batch_release(d->hfile);
    if (st >= kFirstError) return st;
    if (st) {
        ui::mant_warn(st);
        return 0;
    }
    // The header found: its document read by its key, the cursor after
    // the key, the index it was found by the current one.
    if (ScreenWindow* s = sw_get(sw)) s->index = static_cast<int16_t>(d->ff_index);
    if (FileControl* c = rec_control(d->hfile)) c->key = static_cast<int16_t>(d->ff_index);
    d->read = false;
    if ((st = read_document(sw))) return st == ier::EndOfFile ? IER(0) : st;
    ScreenWindow* s = sw_get(sw);
    if (!s || !(d = doc_of(sw))) return 0;
    std::vector<int> keys = ui::mant_key_fields(s->screen, d->hfile, s->index);
    for (int n : ui::mant_visit_order(s->screen))
        if (std::find(keys.begin(), keys.end(), n) == keys.end()) {
            enter_field(sw, n);
            break;
        }
    return 0;
}

// FND: FASTFIND$ names an Accept definition ("file,section") whose four
// fields are the index, the from-key, the to-key and a condition.
IER fast_find(int sw) {
    ScreenWindow* s = sw_get(sw);
    if (!s) return 0;
    int sc = s->screen;
    std::string text = trimmed(param(sc, "FASTFIND$"));
    if (text.empty()) {
        ScratchMark m = scr_mark();
        msg_box(msg(kMsgNotDefined), sr_empty(), box::Info);
        scr_release(m);
        return 0;
    }
    ScratchMark m = scr_mark();
    // The name is kept in a string of this frame: a view of the temporary
    // that item() returns would end with the statement.
    const std::string file_name = item(text, 1);
    StrRef file = sr(file_name);
    StrRef base = path_ext(file).n ? file : str_concat(file, sr(".PPN"));
    StrRef found = env_find(base);
    IER st = def_load(found.n ? found : base, 1, std::atoi(item(text, 2).c_str()), true);
    std::string def = st ? std::string() : text_of(st_top(grp::StkAux));
    if (!st) st_pop(grp::StkAux);
    scr_release(m);
    if (st) return st;
    std::string list, caption;
    fs_option(def, "ACBOUND$", &list);
    fs_option(def, "WINNAME$", &caption);
    if (trimmed(list).empty()) return err_raise(ier::BADINPUTDATA, mod::Screens, "FASTFIND$ " + text + ": ACBOUND$");
    m = scr_mark();
    AcceptResult r = accept_window(sr(fs_unquote(caption)), sr(list));
    scr_release(m);
    if (!sw_get(sw)) return 0;
    sw_set_current(sw);
    if (r.status) return r.status >= kFirstError ? r.status : IER(0);
    Doc* d = doc_of(sw);
    if (!d) return 0;
    auto field = [&](size_t i) { return i < r.fields.size() ? trimmed(r.fields[i]) : std::string(); };
    d->ff_index = std::clamp(std::atoi(field(0).c_str()), 1, std::max(1, dict_keys(d->hfile)));
    d->ff_from = field(1);
    d->ff_to = field(2);
    d->ff_cond = field(3);
    d->ff_set = true;
    return fast_find_go(sw, nav::TOP);
}

// ------------------------------------------------------------ the document type

std::vector<std::string> doctypes(int sc) {
    std::vector<std::string> out;
    for (const std::string& t : fs_split(param(sc, "DOCTYPETXT$"), ',')) out.push_back(fs_unquote(trimmed(t)));
    return out;
}

// The cursor entered the document-type field: with more than one type, a
// list of them beside the field, the type chosen last selected.
void doctype_open(int sw) {
    Doc* d = doc_of(sw);
    ScreenWindow* s = sw_get(sw);
    if (!d || !s || d->doctype_open || s->field != d->beginfld) return;
    std::vector<std::string> types = doctypes(s->screen);
    if (types.size() < 2) return;
    int row = 0, col = 0, width = 0;
    screen_field_place(s->screen, d->beginfld, &row, &col, &width);
    int r = 0, c = 0;
    grid_cell(row, col, &r, &c);
    size_t widest = 0;
    for (const std::string& t : types) widest = std::max(widest, t.size());
    WndCtlSpec dl;
    dl.kind = WND_DROPDOWN;
    dl.id = ctlid::DocTypeList;
    dl.row = r;
    dl.col = c + width + 2;
    dl.cols = int(widest) + 3;
    dl.style = WND_CS_NOTAB;
    if (wnd_ctl_create(s->wnd, dl) < 0) return;
    for (const std::string& t : types) wnd_list_add(s->wnd, dl.id, t);
    d->doctype_sel = std::clamp(d->doctype_sel, 0, int(types.size()) - 1);
    wnd_list_select(s->wnd, dl.id, d->doctype_sel);
    d->doctype_open = true;
}

void doctype_close(int sw) {
    Doc* d = doc_of(sw);
    ScreenWindow* s = sw_get(sw);
    if (!d || !s || !d->doctype_open) return;
    wnd_ctl_destroy(s->wnd, ctlid::DocTypeList);
    d->doctype_open = false;
}

// Up and Page Up the type before, Down and Page Down the next; the type
// chosen goes into the field, and the cursor stays there.
IER doctype_step(int sw, int dir) {
    Doc* d = doc_of(sw);
    ScreenWindow* s = sw_get(sw);
    if (!d || !s || !d->doctype_open) return 0;
    std::vector<std::string> types = doctypes(s->screen);
    if (types.empty()) return 0;
    d->doctype_sel = std::clamp(d->doctype_sel + dir, 0, int(types.size()) - 1);
    wnd_list_select(s->wnd, ctlid::DocTypeList, d->doctype_sel);
    ScratchMark m = scr_mark();
    IER st = screen_store(s->screen, stf::Edit, d->beginfld, sr(types[size_t(d->doctype_sel)]));
    scr_release(m);
    if (ScreenWindow* s2 = sw_get(sw)) ui::focus(sw, s2->field);
    return st >= ier::UserCanceled ? st : IER(0);
}

// ------------------------------------------------------------ the grid

IER grid_event(int sw, int gevent) {
    Doc* d = doc_of(sw);
    ScreenWindow* s = sw_get(sw);
    if (!d || !s) return 0;
    int w = s->wnd;
    switch (gevent) {
    case gev::Follow:
    case gev::Select: {
        int row = -1;
        wnd_list_selection(w, d->grid_id, &row);
        if (row < 0 || row + 1 == lt_current(d->lines)) return 0;
        if (IER st = store_line(sw)) return st;
        lt_set_current(d->lines, row + 1);
        load_line(sw);
        show_info(sw);
        return field_updates(sw);
    }
    case gev::Focus:
        if (s->state != mst::Lines) {
            s->state = static_cast<int16_t>(mst::Lines);
            ui::mant_apply_state(sw);
        }
        return 0;
    case gev::View: {
        std::vector<int> lf = line_fields(s->screen, *d);
        if (lf.empty()) return 0;
        enter_field(sw, lf.front());
        return 0;
    }
    case gev::Insert:
        if (s->state != mst::Lines) s->state = static_cast<int16_t>(mst::Lines);
        return line_insert(sw);
    case gev::Delete:
        if (s->state != mst::Lines) s->state = static_cast<int16_t>(mst::Lines);
        return line_delete(sw);
    case gev::Seek:
        return doc_action(sw, sev_make(sev::Nav, nav::FND));
    case gev::Escape:
        return escape(sw);
    default:
        return 0;
    }
}

// A cell edited in place: into its line, and onto the fields when it is
// the current line.
IER cell_edited(int sw) {
    Doc* d = doc_of(sw);
    ScreenWindow* s = sw_get(sw);
    if (!d || !s) return 0;
    int row = -1, col = -1;
    wnd_grid_current(s->wnd, d->grid_id, &row, &col);
    if (row < 0 || col < 0 || d->read_only) {
        draw_grid(sw);
        return 0;
    }
    std::string text;
    wnd_grid_cell(s->wnd, d->grid_id, row, col, &text);
    IER st = lt_set(d->lines, row + 1, col + 1, text);
    if (st) {
        draw_grid(sw);
        return err_raise(st, mod::Screens, "the column has no room for " + text);
    }
    if (row + 1 == lt_current(d->lines)) load_line(sw);
    draw_grid(sw);
    return field_updates(sw);
}

// ------------------------------------------------------------ the handlers

bool grid_has_focus(int sw) {
    Doc* d = doc_of(sw);
    ScreenWindow* s = sw_get(sw);
    if (!d || !s) return false;
    int fw = 0, fid = 0;
    wnd_focus(&fw, &fid);
    return fw == s->wnd && fid == d->grid_id;
}

IER nav_action(int sw, int k) {
    Doc* d = doc_of(sw);
    ScreenWindow* s = sw_get(sw);
    if (!d || !s) return 0;
    switch (k) {
    case nav::SVE:
    case nav::Confirm:
        return save_document(sw);
    case nav::INS:
        return line_insert(sw);
    case nav::DEL:
        return line_delete(sw);
    case nav::DDE:
        return delete_document(sw);
    case nav::PRN:
        toggle_print(sw);
        return 0;
    case nav::NEW:
        if ((s->state & ~mst::Restricted) == mst::IndexSearch && !doc_changed(sw)) {
            reset_window(sw);
            return 0;
        }
        return escape(sw);
    case nav::FND:
        return fast_find(sw);
    case nav::TOP:
    case nav::PRV:
    case nav::NXT:
        if (d->doctype_open && (k == nav::PRV || k == nav::NXT)) return doctype_step(sw, k == nav::NXT ? 1 : -1);
        // In the header key: the last fast find again.
        if ((s->state & ~mst::Restricted) == mst::IndexSearch) return fast_find_go(sw, k);
        return 0;
    case nav::IMP:
        if (s->state != mst::Lines) return kNotNow;
        return err_raise(ier::BADINPUTDATA, mod::Screens, "MNU_IMPORT$ is not built yet");
    case nav::StatusButton:
        return ui::mant_base_action(sw, sev_make(sev::Nav, k));
    default:
        // Moves through the file, paging and modes: nothing in a document.
        return 0;
    }
}

IER doc_action(int sw, int event) {
    Doc* d = doc_of(sw);
    ScreenWindow* s = sw_get(sw);
    if (!d || !s) return ui::mant_base_action(sw, event);
    int kind = sev_kind(event), param_ = sev_param(event);
    IER r = 0;
    switch (kind) {
    case sev::Cancel:
        return escape(sw);
    case sev::CloseRequest:
    case sev::CloseProgram:
        return close_request(sw);
    case sev::Confirm:
    case sev::Save:
        return save_document(sw);
    case sev::Nav:
        r = nav_action(sw, param_);
        // Not valid here: ignored, unless editing lines.
        if (r == kNotNow && state_of(sw) != mst::Lines) r = 0;
        return r;
    case sev::Seek: {
        // Another key typed over a changed document: its edits go only
        // when the user says so; else the key read comes back.
        if (d->read && trimmed(header_key(*d, 1)) != trimmed(d->key) &&
            ((lt_flags(d->lines) & ltf::Changed) || header_changed(*d))) {
            ScratchMark m = scr_mark();
            bool yes = confirm(msg(kMsgLoss));
            if (!yes) dict_set_key(d->hfile, 1, sr(d->key));
            scr_release(m);
            if (!yes) {
                ui::mant_refill(s->screen, d->hfile, stf::Plain);
                return 0;
            }
        }
        IER st = read_document(sw);
        if (st == ier::EndOfFile) return 0;
        return st;
    }
    case sev::NextField:
        if (s->field > 0 && !is_line_field(*d, s->field) && sysv_get(sysv::LASTKEY) == keycls::Enter &&
            (screen_field_flags(s->screen, s->field) & sff::Windows)) {
            ScratchMark m = scr_mark();
            bool filled = screen_value(s->screen, s->field).n > 0;
            scr_release(m);
            if (filled) return ui::mant_open_attached(sw);
        }
        return move(sw, 1, false);
    case sev::PrevField:
        return move(sw, -1, false);
    case sev::Down:
        if (d->doctype_open) return doctype_step(sw, 1);
        return move(sw, 1, true);
    case sev::Up:
        if (d->doctype_open) return doctype_step(sw, -1);
        return move(sw, -1, true);
    case sev::EnterDocType:
        doctype_open(sw);
        return 0;
    case sev::LeaveDocType:
        doctype_close(sw);
        return 0;
    case sev::FocusedByClick: {
        // A click into another region: the line is stored when the cursor
        // leaves the lines, loaded when it enters them.
        int n = s->field;
        if (n > 0) {
            s->state = static_cast<int16_t>(state_of_field(sw, *d, n));
            ui::mant_apply_state(sw);
        }
        return 0;
    }
    case sev::FieldFocus:
        if (grid_has_focus(sw)) return grid_event(sw, gev::Focus);
        return 0;
    case sev::LinesForward:
    case sev::LinesBackward:
        load_line(sw);
        show_info(sw);
        return 0;
    case sev::LinesLeave:
        if (IER st = store_line(sw)) return st;
        return field_updates(sw);
    case sev::Grid:
        switch (param_) {
        case WND_N_SELCHANGE: return grid_event(sw, gev::Follow);
        case WND_N_CLICKED:
        case WND_N_RCLICK: return grid_event(sw, gev::Select);
        case WND_N_DBLCLK: return grid_event(sw, gev::View);
        case WND_N_CELLEDIT: return cell_edited(sw);
        default: return 0;
        }
    case sev::Popup:
        if (param_ >= 0 && param_ < int(std::size(kGridMenuEvents))) return grid_event(sw, kGridMenuEvents[param_]);
        return 0;
    case sev::Activated:
    case sev::CloseWindow:
        return kNotMine;
    default:
        return ui::mant_base_action(sw, event);
    }
}

// The follow-ups of a document window: the document-type field entered and
// left, the read when the cursor leaves the header key, the lines entered
// and left, the save past the last field.
int doc_follow(int sw, int before, int after, int event) {
    Doc* d = doc_of(sw);
    if (!d) return ui::mant_base_follow(sw, before, after, event);
    int b = before & ~mst::Restricted, a = after & ~mst::Restricted;
    if (a == mst::Saved) return sev::Save;
    if (a == mst::DocType && b != mst::DocType) return sev::EnterDocType;
    if (b == mst::DocType && a != mst::DocType) return sev::LeaveDocType;
    bool grid_on = sysbit(ScrBit::GridNotifies);
    if (b == mst::IndexSearch && event != sev::Seek && event != sev_make(sev::Nav, nav::NXT) &&
        (a == mst::Editing || (a == mst::Lines && !grid_on)))
        return sev::Seek;
    if (a == mst::Lines && b != mst::Lines) {
        if (event == sev::NextField || event == sev::Down || event == sev::Seek) return sev::LinesForward;
        if (event == sev::PrevField || event == sev::Up) return sev::LinesBackward;
        return 0;
    }
    if (b == mst::Lines && a == mst::Summary) return sev::LinesLeave;
    return 0;
}

bool doc_button_off(int sw, int action) {
    ScreenWindow* s = sw_get(sw);
    if (!s) return false;
    const char* name = action == nav::FND ? "FASTFIND$" : action == nav::IMP ? "MNU_IMPORT$" : action == nav::PRN ? "DOC$" : nullptr;
    if (!name) return false;
    return trimmed(param(s->screen, name)).empty();
}

// ------------------------------------------------------------ opening

// A line column's name: its field's in the lines file, else the screen's.
std::string column_name(int sc, const ui::ScreenField& f, int n) {
    ScratchMark m = scr_mark();
    FieldInfo fi;
    std::string name = f.file > 0 && f.field > 0 && dict_field(f.file, f.field, &fi) ? text_of(fi.name)
                                                                                   : text_of(screen_field_name(sc, n));
    scr_release(m);
    return name;
}

IER open_doc(StrRef params, int* out_sw) {
    check_generation();
    *out_sw = -1;
    int sw = -1;
    IER st = ui::mant_open_kind(params, mwf::ByRuntime, &kDocument, &sw);
    if (st || sw < 0) return st;
    ScreenWindow* s = sw_get(sw);
    int sc = s->screen, w = s->wnd;
    ScreenLayout* L = ui::layout(sc);
    Doc d;
    d.sw = sw;
    d.wnd = w;
    d.first = L->bound_first;
    d.last = L->bound_last;
    d.beginfld = L->beginfld;
    std::string mode = trimmed(param(sc, "MODE$"));
    d.mode = mode == "ALONE" ? kModeAlone : mode == "NAVIGATION" ? kModeNavigation : kModeDocument;
    // The header file: of the fields before the lines; the lines file: of
    // the line columns.
    for (int n = 1; n <= int(L->f.size()); n++) {
        const ui::ScreenField& f = L->f[size_t(n - 1)];
        if (!(f.flags & sff::FileBound) || f.file <= 0) continue;
        if (is_line_field(d, n) && !d.lfile) d.lfile = f.file;
        if (d.first && n < d.first && !d.hfile) d.hfile = f.file;
    }
    if (!d.hfile) d.hfile = ui::mant_file(sw);
    IER bad = 0;
    if (d.mode != kModeDocument) bad = err_raise(ier::BADINPUTDATA, mod::Screens, "MODE$ " + mode + " is not a document");
    else if (!d.first || !d.lfile || !d.hfile)
        bad = err_raise(ier::BADINPUTDATA, mod::Screens, "BOUNDS$ must name the line columns of a lines file");
    // One file may hold the whole document: its rows are the lines (a
    // header row, when there is one, has "N_LINE" 0 or empty). Without
    // "N_LINE" the header could not be told from the lines.
    else if (d.lfile == d.hfile && dict_field_find(d.lfile, sr("N_LINE")) <= 0)
        bad = err_raise(ier::BADINPUTDATA, mod::Screens, "a document in one file needs its field N_LINE");
    d.one_file = d.lfile == d.hfile;
    if (bad) {
        ui::mant_close(sw, bad);
        return bad;
    }
    // The line table, as wide as the line columns.
    std::vector<LtColumn> cols;
    for (int n = d.first; n <= d.last; n++) {
        const ui::ScreenField& f = L->f[size_t(n - 1)];
        std::string name = column_name(sc, f, n);
        cols.push_back(LtColumn{name, std::max(1, f.maxc > 0 ? f.maxc : f.len), f.type});
    }
    int cap = std::atoi(param(sc, "MAXLIN%").c_str());
    if (cap <= 0) cap = kLineCapacityDefault;
    sysv_set(sysv::LMAX, static_cast<int16_t>(std::min(cap, 32767)));
    st = lt_open(cols, cap, d.mode, &d.lines);
    if (st) {
        st = err_raise(st, mod::Screens, st == ier::DATAOUTBOUND ? "three line tables are open already" : "MAXLIN%");
        ui::mant_close(sw, st);
        return st;
    }
    // The grid under the row of the line columns, the line position under it.
    int line_row = L->f[size_t(d.first - 1)].row;
    int r = 0, c = 0;
    grid_cell(line_row + 1, 1, &r, &c);
    WndRect cr;
    wnd_client(w, &cr);
    WndCtlSpec g;
    g.kind = WND_GRID;
    g.id = ctlid::GridBase + d.lines.index;
    g.row = r;
    g.col = 1;
    g.rows = kGridRows;
    g.cols = std::max(10, cr.cols - 2);
    g.style = WND_CS_CELLS;
    if (wnd_ctl_create(w, g) < 0) st = ui::window_error("LnManMain");
    d.grid_id = g.id;
    d.grid_row = r;
    for (int n = d.first; !st && n <= d.last; n++) {
        const ui::ScreenField& f = L->f[size_t(n - 1)];
        std::string name = column_name(sc, f, n);
        bool number = f.type != 'A' && f.type != 'a' && f.type != 'D';
        wnd_grid_add_column(w, g.id, name, std::max<int>(int(name.size()), f.width) + 1, number ? WND_CS_RIGHT : 0);
    }
    if (!st) {
        std::vector<WndMenuItem> menu;
        for (int i = 0; i < int(std::size(kGridMenuEvents)); i++)
            menu.push_back(WndMenuItem{0, ctlid::PopupFirst + i, ui::mant_msg_item(kMsgGridMenu, i + 1), 0});
        wnd_ctl_set_menu(w, g.id, menu);
        WndCtlSpec info;
        info.kind = WND_LABEL;
        info.id = ctlid::InfoLine;
        info.row = r + kGridRows;
        info.col = std::max(0, cr.cols - 14);
        info.cols = 13;
        info.style = WND_CS_RIGHT;
        if (wnd_ctl_create(w, info) < 0) st = ui::window_error("LnManMain");
    }
    if (!st) st = lt_bind(d.lines, &d.binding);
    if (st) {
        lt_close(d.lines);
        ui::mant_close(sw, st);
        return st;
    }
    d.bound = true;
    Doc* slot = std::find_if(std::begin(g_docs), std::end(g_docs), [](const Doc& x) { return x.sw < 0; });
    if (slot == std::end(g_docs)) {
        // Never: each document holds one of the line tables.
        lt_unbind(d.binding);
        lt_close(d.lines);
        ui::mant_close(sw, ier::DATAOUTBOUND);
        return ier::DATAOUTBOUND;
    }
    *slot = d;
    draw_grid(sw);
    st = raise(sw, docev::Init);
    if (st) {
        close_doc(sw, st);
        return st;
    }
    if ((s = sw_get(sw))) {
        std::vector<int> keys = ui::mant_key_fields(sc, d.hfile, s->index);
        if (!keys.empty()) s->field = static_cast<int16_t>(keys[0]);
        ui::mant_set_state(sw, mst::IndexSearch);
        if (!keys.empty()) ui::focus(sw, keys[0]);
    }
    *out_sw = sw;
    return 0;
}

}  // namespace

AnyFn docprint_port_access(int port, int op, AnyFn f) {
    return port == port::UiDocPrint ? port_field(g_port.print, print_missing, op, f) : nullptr;
}

IER lnman_window(StrRef params, int* sw) { return open_doc(params, sw); }

IER lnman_main(StrRef params) {
    int below = ws_count();
    int sw = -1;
    IER st = open_doc(params, &sw);
    if (st || sw < 0) return st;
    if (below > 0) return 0;
    // On its own: nobody else runs the message loop.
    ScreenWindow* s = sw_get(sw);
    int w = s ? s->wnd : 0;
    IER r = w ? wm_modal_wait(w) : 0;
    if (ScreenWindow* left = sw_get(sw); left && left->wnd == w) {
        close_doc(sw, ier::UserCanceled);
        return r ? r : IER(ier::UserCanceled);
    }
    return 0;
}

void lnman_reset() {
    for (Doc& d : g_docs) d = Doc{};
    lt_reset();
}

}  // namespace rt
