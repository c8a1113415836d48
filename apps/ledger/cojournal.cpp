// The journal window: the ledger's handler in front of the navigation
// window of the entries file, and the renumbering of an entry's lines when
// two of them carry one order number.
//
// An entry is its lines of one date and one number. The window writes each
// line as the cursor leaves it; the entry as a whole is checked when the
// user leaves it for the key area: an entry whose debit and credit do not
// match is refused and shown again, so that it is mended (or deleted whole)
// before the journal goes on.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "apps/ledger/cofn.h"
#include "apps/ledger/cojournal.h"
#include "apps/ledger/cototals.h"
#include "runtime/core/assembly.h"
#include "runtime/core/fmt.h"
#include "runtime/core/hooks.h"
#include "runtime/core/msg.h"
#include "runtime/core/msgbox.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/core/sysbits.h"
#include "runtime/data/dict.h"
#include "runtime/data/rec.h"
#include "runtime/data/recsql.h"
#include "runtime/data/sql.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fixed.h"
#include "runtime/ui/mant.h"
#include "runtime/ui/nav.h"
#include "runtime/ui/scrimpl.h"
#include "runtime/ui/screen.h"
#include "runtime/ui/sevent.h"
#include "runtime/ui/swindow.h"

namespace rt {
namespace {

constexpr int kMsgTitle = 8;              // the caption of the journal's questions
constexpr int kMsgDeleteEntry = 1001;     // "Delete Full Entry?"
constexpr int kMsgPredefined = 1002;      // "Asiento Predefinido. Inserción no permitida"
constexpr int kMsgUnbalanced = 1004;      // the entry's debit and credit differ
constexpr char kTypePredefined = 'P';     // TYPE of the lines of a predefined entry
constexpr int kStoreKey = stf::Force | stf::Record;  // a key-area value shown and put into the record

std::string text_of(StrRef s) { return sr_ok(s) ? std::string(sv(s)) : std::string(); }

std::string trimmed(std::string t) {
    while (!t.empty() && t.back() == ' ') t.pop_back();
    size_t i = t.find_first_not_of(' ');
    return i == std::string::npos ? std::string() : t.substr(i);
}

std::string param(int sc, const char* name) {
    ScratchMark m = scr_mark();
    std::string t = text_of(screen_param(sc, sr(name)));
    scr_release(m);
    return t;
}

// The screen field showing a field of the entries file (0 none).
int field_of(int sc, int cofield) {
    ui::ScreenLayout* L = ui::layout(sc);
    int f = dict_field_find(cofile::Entries, sr(co_field(cofield)));
    if (!L || f < 1) return 0;
    for (size_t i = 0; i < L->f.size(); i++)
        if (L->f[i].file == cofile::Entries && L->f[i].field == f) return int(i) + 1;
    return 0;
}

std::string shown(int sc, int field) {
    if (!field) return std::string();
    ScratchMark m = scr_mark();
    std::string t = trimmed(text_of(screen_value(sc, field)));
    scr_release(m);
    return t;
}

// The entry of the key area: its date and number as typed.
struct Entry {
    std::string date, number;
    bool given() const { return !date.empty() && std::atoll(number.c_str()) > 0; }
};

Entry entry_shown(int sc) { return Entry{shown(sc, field_of(sc, cofld::Date)), shown(sc, field_of(sc, cofld::Entry))}; }

IER entry_where(const Entry& e, std::string* out) {
    std::string a, b;
    if (IER st = sql_compare(SqlField{co_field(cofld::Date), 'D', e.date}, sqlop::Eq, &a)) return st;
    if (IER st = sql_compare(SqlField{co_field(cofld::Entry), 'N', e.number}, sqlop::Eq, &b)) return st;
    *out = sql_join(a, b);
    return 0;
}

std::string entries_table() { return sql_name(sv(dict_name(cofile::Entries))); }
std::string column(int cofield) { return sql_name(co_field(cofield)); }

// The lines of the entry, and how many of them are of a predefined entry.
IER entry_lines(const Entry& e, long long* lines, long long* predefined) {
    std::string w, v;
    if (IER st = entry_where(e, &w)) return st;
    std::string s = "SELECT count(*) || ',' || count(*) FILTER (WHERE " + column(cofld::Type) + " = '" +
                    std::string(1, kTypePredefined) + "') FROM " + entries_table() + " WHERE " + w + ";";
    if (IER st = co_query_text(s, &v)) return st;
    *lines = std::atoll(v.c_str());
    size_t comma = v.find(',');
    *predefined = comma == std::string::npos ? 0 : std::atoll(v.c_str() + comma + 1);
    return 0;
}

// The entry's debit and credit totals: a line's amount counts on each side
// whose account it names.
IER entry_sides(const Entry& e, Num* debit, Num* credit) {
    std::string w;
    if (IER st = entry_where(e, &w)) return st;
    std::string amount = column(cofld::Amount);
    auto side = [&](int acc) {
        return "coalesce(sum(" + amount + ") FILTER (WHERE coalesce(trim(" + column(acc) + "), '') <> ''), 0)";
    };
    std::string s = "SELECT " + side(cofld::AssetAcc) + ", " + side(cofld::PassAcc) + " FROM " + entries_table() +
                    " WHERE " + w + ";";
    return co_query_two(s, debit, credit);
}

void show(const std::string& text) {
    ScratchMark m = scr_mark();
    msg_box(sr(text), msg(kMsgTitle), box::Warning);
    scr_release(m);
}

bool ask(int code) {
    ScratchMark m = scr_mark();
    bool yes = msgbox_port()(msg(code), msg(kMsgTitle), box::YesNo) == box::Yes;
    scr_release(m);
    return yes;
}

// The key area gets the entry back and the window reads its lines again.
IER show_entry_again(int sw, const Entry& e) {
    ScreenWindow* s = sw_get(sw);
    if (!s) return 0;
    int sc = s->screen;
    if (int f = field_of(sc, cofld::Date)) screen_store(sc, kStoreKey, f, sr(e.date));
    if (int f = field_of(sc, cofld::Entry)) screen_store(sc, kStoreKey, f, sr(e.number));
    return nav_action(sw, sev_make(sev::Seek));
}

// An amount to the cent, as the message shows it.
std::string amount_text(Num v) {
    int p = num_precis();
    long long scale = 1;
    for (int i = 0; i < p; i++) scale *= 10;
    long long cents = p >= 2 ? v / (scale / 100) : v * (100 / scale);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s%lld.%02lld", cents < 0 ? "-" : "", std::llabs(cents) / 100, std::llabs(cents) % 100);
    return buf;
}

// An entry left for the key area must balance; otherwise the user is told
// and the entry comes back. 0 balanced (or nothing to check).
IER check_balanced(int sw, const Entry& e) {
    if (!e.given()) return 0;
    Num debit = 0, credit = 0;
    if (IER st = entry_sides(e, &debit, &credit)) return st;
    if (debit == credit) return 0;
    ScratchMark m = scr_mark();
    std::string d = amount_text(debit), c = amount_text(credit);
    std::string text = text_of(fmt(msg(kMsgUnbalanced), {sr(e.number), sr(d), sr(c)}));
    scr_release(m);
    show(text);
    return show_entry_again(sw, e);
}

std::string record_value(int file, int field) {
    StrRef v{};
    ScratchMark m = scr_mark();
    std::string out = dict_value(file, field, 1, &v) == 0 ? text_of(v) : std::string();
    scr_release(m);
    return trimmed(out);
}

// The whole entry deleted through the record layer, so that the posting
// rules take every line's amounts out of the totals; one transaction.
IER delete_entry(int sc, const Entry& e) {
    const int file = cofile::Entries;
    int fd = dict_field_find(file, sr(co_field(cofld::Date))), fe = dict_field_find(file, sr(co_field(cofld::Entry)));
    std::string rules = param(sc, "RELOPT%");
    int op = rw::Delete;
    if (rules == "NONE" || rules == "none") {
        op |= rw::NoRules;
        rules.clear();
    } else if (rules == "0") {
        rules.clear();
    }
    IER st = rec_begin();
    if (st) return st;
    for (;;) {
        dict_clear_record(file);
        dict_set(file, fd, sr(e.date));
        dict_set(file, fe, sr(e.number));
        ScratchMark m = scr_mark();
        StrRef k{};
        std::string key;
        if (dict_key_value(file, 1, 1, &k) == 0 && sr_ok(k)) key = std::string(sv(k));
        scr_release(m);
        // The date and the number lead the key: the rest is the line's order.
        FieldInfo di, ei;
        size_t lead = dict_field(file, fd, &di) && dict_field(file, fe, &ei) ? size_t(di.width + ei.width) : key.size();
        std::string prefix = key.substr(0, std::min(key.size(), lead));
        st = rec_read_key(file, 1, sr(prefix), rk::GreaterEqual);
        if (st) {
            st = st == ier::EndOfFile || st < ier::UserCanceled ? IER(0) : st;
            break;
        }
        Entry got{record_value(file, fd), record_value(file, fe)};
        if (got.date != e.date || std::atoll(got.number.c_str()) != std::atoll(e.number.c_str())) break;
        st = rec_write(op, file, sr(rules), sr_empty());
        if (st) break;
    }
    IER end = rec_end(st);
    return st ? st : end;
}

}  // namespace

// Slot 17: in the journal window (the entries file's navigation window,
// whose program names ENTRY$), the ledger's own actions in front of the
// navigation window's handler; every other window and action goes to it.
IER co_nav_front(int sw, int event) {
    ScreenWindow* s = sw_get(sw);
    if (!s) return nav_action_win(sw, event);
    int sc = s->screen;
    std::string number_expr = param(sc, "ENTRY$");
    if (number_expr.empty() || field_of(sc, cofld::Entry) == 0) return nav_action_win(sw, event);
    int kind = sev_kind(event), p = sev_param(event);
    int state = s->state;
    Entry e = entry_shown(sc);
    bool insert_mode = !(uint16_t(s->flags) & uint16_t(NavBit::Maintenance));
    if (kind == sev::Seek && insert_mode && !e.date.empty() && !e.given()) {
        // A new entry: its number drawn (and held for this session) before
        // its first line is written, and shown in the key area.
        ScratchMark m = scr_mark();
        IER st = ex_effect(sr(number_expr));
        scr_release(m);
        if (ier_is_error(st)) {
            status_box(st);
            return 0;
        }
        std::string n = record_value(cofile::Entries, dict_field_find(cofile::Entries, sr(co_field(cofld::Entry))));
        if ((s = sw_get(sw))) screen_store(s->screen, kStoreKey, field_of(s->screen, cofld::Entry), sr(n));
        return nav_action_win(sw, event);
    }
    if (kind == sev::Nav && state == mst::Lines && e.given() && (p == nav::DEL || p == nav::INS)) {
        long long lines = 0, predefined = 0;
        if (IER st = entry_lines(e, &lines, &predefined)) {
            status_box(st);
            return 0;
        }
        if (p == nav::INS && predefined > 0) {
            ScratchMark m = scr_mark();
            show(text_of(msg(kMsgPredefined)));
            scr_release(m);
            return 0;
        }
        if (p == nav::DEL && lines > 1 && ask(kMsgDeleteEntry)) {
            if (IER st = delete_entry(sc, e)) {
                status_box(st);
                return 0;
            }
            // The lines shown are gone: the key area for the next entry.
            return nav_action_win(sw, sev_make(sev::Nav, nav::NEW));
        }
    }
    IER r = nav_action_win(sw, event);
    // Left for the key area: the entry must balance.
    if ((s = sw_get(sw)) && state == mst::Lines && s->state <= mst::IndexSearch && !ier_is_error(r)) {
        if (IER st = check_balanced(sw, e); ier_is_error(st)) status_box(st);
    }
    return r;
}

// NavOrderUnique: the lines of the entry whose key (date, number, order)
// is given get the order numbers 1, 2, ... in the order they have.
IER co_order_unique(int file, StrRef key) {
    if (file != cofile::Entries) return err_detail(ier::INDEXCMDERROR, key);
    int fd = dict_field_find(file, sr(co_field(cofld::Date))), fe = dict_field_find(file, sr(co_field(cofld::Entry)));
    FieldInfo di, ei;
    if (fd < 1 || fe < 1 || !dict_field(file, fd, &di) || !dict_field(file, fe, &ei))
        return err_detail(ier::INDEXCMDERROR, key);
    std::string k = text_of(key);
    if (k.size() < size_t(di.width + ei.width)) return err_detail(ier::INDEXCMDERROR, key);
    Entry e{trimmed(k.substr(0, size_t(di.width))), trimmed(k.substr(size_t(di.width), size_t(ei.width)))};
    return co_fit_renumber(e.date, e.number);
}

namespace {
const HookFill kHooks[] = {{hook::AppLast, reinterpret_cast<HookFn>(co_nav_front)}};
const PortFill kPorts[] = {{port::NavOrderUnique, any_fn(co_order_unique)}};
}  // namespace

extern const Layer kLayerJournal = {.name = "ledger-journal", .needs = "rec,screens", .ports = kPorts, .hooks = kHooks};

}  // namespace rt
