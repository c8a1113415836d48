// Line tables: a fixed block of space-filled lines per table, the columns at
// their offsets, and the resolver that lets expressions read the current
// line. This module owns the store; everyone else holds handles.
#include "runtime/ui/lntab.h"

#include <algorithm>
#include <cctype>

#include "runtime/core/hooks.h"
#include "runtime/core/scratch.h"
#include "runtime/core/startup.h"
#include "runtime/core/status.h"

namespace rt {
namespace {

// A column's definition plus the character offset where it starts in every line. Offsets are
// running sums of the earlier widths: widths 10, 5 and 8 give offsets 0, 10 and 15 and a line
// width of 23.
struct Col {
    LtColumn def;
    int offset = 0;
};

// All lines sit one after another in `lines`, and line n starts at (n-1)*width. A
// default-constructed Table is the freed state that close, reset and a stamp change write back.
struct Table {
    std::vector<Col> cols;
    int width = 0;     // line width in characters
    int capacity = 0;
    int count = 0;     // used lines
    int current = 0;   // 1-based, 0 while empty
    int flags = 0;
    int mode = 0;
    std::string lines; // capacity x width, blank-filled
};

// Slot i of `t` belongs to generation slot i of `gens`. A handle reaches a table only while `gens`
// still accepts its index and generation.
struct Store {
    Table t[kLineTablesMax];
    Generations<kLineTablesMax> gens;
    Handle bound;           // the table the resolver answers for
    unsigned stamp = 0;     // the runtime's stores generation it belongs to
};
Store g_store;

// A store from before the runtime's stores were torn down holds nothing.
void check_stamp() {
    // When the runtime's generation has moved on, every table is wiped and every handle retired. A
    // handle issued before the teardown is then refused instead of reaching a reused slot.
    if (g_store.stamp != rt_stores_generation()) {
        g_store.stamp = rt_stores_generation();
        for (Table& t : g_store.t) t = Table{};
        g_store.gens.retire_all();
        g_store.bound = Handle{};
    }
}

// Every accessor goes through here, so the stamp is checked before the handle. The result is null
// for a retired, stale or never-issued handle.
Table* get(Handle h) {
    check_stamp();
    return g_store.gens.valid(h) ? &g_store.t[h.index] : nullptr;
}

bool blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

// Only spaces are trimmed: "  ab " gives "ab", and an all-space or empty string gives "".
std::string trim(std::string_view s) {
    size_t a = s.find_first_not_of(' ');
    if (a == std::string_view::npos) return {};
    size_t b = s.find_last_not_of(' ');
    return std::string(s.substr(a, b - a + 1));
}

// At most one leading underscore and one trailing type character are dropped, then the rest is
// upper-cased: "_qty%" becomes "QTY".
std::string bare_name(std::string_view n) {
    std::string out;
    if (!n.empty() && n.front() == '_') n.remove_prefix(1);
    if (!n.empty() && (n.back() == '$' || n.back() == '#' || n.back() == '%')) n.remove_suffix(1);
    for (char c : n) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

char* at(Table& t, int line) { return &t.lines[size_t(line - 1) * size_t(t.width)]; }

}  // namespace

IER lt_open(const std::vector<LtColumn>& columns, int capacity, int mode, Handle* out) {
    check_stamp();
    *out = Handle{};
    // 0 becomes the default before the range check, so only a negative capacity or one above the
    // maximum is refused.
    if (capacity == 0) capacity = kLineCapacityDefault;
    if (columns.empty() || int(columns.size()) > kLineColumnsMax || capacity < 0 || capacity > kLineCapacityMax)
        return ier::BADINPUTDATA;
    int slot = -1;
    for (int i = 0; i < kLineTablesMax && slot < 0; i++)
        if (!g_store.gens.live(i)) slot = i;
    if (slot < 0) return ier::DATAOUTBOUND;
    Table t;
    for (const LtColumn& c : columns) {
        // A bad column returns before anything is stored, because the slot is filled only at the
        // move below.
        if (c.width < 1 || c.width > kLineCapacityMax) return ier::BADINPUTDATA;
        t.cols.push_back(Col{c, t.width});
        t.width += c.width;
    }
    t.capacity = capacity;
    t.mode = mode;
    // The buffer is sized once to capacity × width and never grows, so appends stop at capacity.
    t.lines.assign(size_t(capacity) * size_t(t.width), ' ');
    g_store.t[slot] = std::move(t);
    *out = g_store.gens.issue(slot);
    return 0;
}

IER lt_close(Handle h) {
    Table* t = get(h);
    if (!t) return ier::BADINPUTDATA;
    *t = Table{};
    // Retiring the generation makes every copy of h invalid. Clearing `bound` stops the resolver
    // from answering for the freed slot.
    g_store.gens.retire(h.index);
    if (g_store.bound == h) g_store.bound = Handle{};
    return 0;
}

bool lt_valid(Handle h) { return get(h) != nullptr; }

// The same wipe as a stamp change, but the stamp is left as it is.
void lt_reset() {
    for (Table& t : g_store.t) t = Table{};
    g_store.gens.retire_all();
    g_store.bound = Handle{};
}

int lt_count(Handle h) {
    Table* t = get(h);
    return t ? t->count : -1;
}
int lt_capacity(Handle h) {
    Table* t = get(h);
    return t ? t->capacity : -1;
}
int lt_columns(Handle h) {
    Table* t = get(h);
    return t ? int(t->cols.size()) : -1;
}
int lt_width(Handle h) {
    Table* t = get(h);
    return t ? t->width : -1;
}
int lt_mode(Handle h) {
    Table* t = get(h);
    return t ? t->mode : -1;
}

int lt_column_by_name(Handle h, std::string_view name) {
    Table* t = get(h);
    if (!t) return 0;
    // Both sides go through bare_name, so "qty$" finds a column named "_QTY". A name that strips
    // to nothing, such as "_", finds no column.
    std::string want = bare_name(name);
    if (want.empty()) return 0;
    for (size_t i = 0; i < t->cols.size(); i++)
        if (bare_name(t->cols[i].def.name) == want) return int(i + 1);
    return 0;
}

IER lt_column(Handle h, int col, LtColumn* out) {
    Table* t = get(h);
    if (!t) return ier::BADINPUTDATA;
    if (col < 1 || col > int(t->cols.size())) return ier::DATAOUTBOUND;
    *out = t->cols[size_t(col - 1)].def;
    return 0;
}

int lt_current(Handle h) {
    Table* t = get(h);
    return t ? t->current : -1;
}

IER lt_set_current(Handle h, int line) {
    Table* t = get(h);
    if (!t) return ier::BADINPUTDATA;
    // The current line may be 0 only while the table is empty. With 3 used lines, 0 and 4 are
    // refused and 1 to 3 are accepted.
    if (line < 0 || line > t->count || (line == 0 && t->count > 0)) return ier::DATAOUTBOUND;
    t->current = line;
    return 0;
}

int lt_flags(Handle h) {
    Table* t = get(h);
    return t ? t->flags : -1;
}

IER lt_set_flags(Handle h, int set, int clear) {
    Table* t = get(h);
    if (!t) return ier::BADINPUTDATA;
    // Clearing is applied before setting, so a bit named in both ends up set.
    t->flags = (t->flags & ~clear) | set;
    return 0;
}

IER lt_get(Handle h, int line, int col, std::string* out) {
    Table* t = get(h);
    if (!t) return ier::BADINPUTDATA;
    if (line < 1 || line > t->count || col < 1 || col > int(t->cols.size())) return ier::DATAOUTBOUND;
    const Col& c = t->cols[size_t(col - 1)];
    *out = trim(std::string_view(at(*t, line) + c.offset, size_t(c.def.width)));
    return 0;
}

IER lt_set(Handle h, int line, int col, std::string_view text) {
    Table* t = get(h);
    if (!t) return ier::BADINPUTDATA;
    // A line one past the used ones is accepted as an append; the capacity check follows because
    // count + 1 can exceed it.
    if (col < 1 || col > int(t->cols.size()) || line < 1 || line > t->count + 1) return ier::DATAOUTBOUND;
    if (line > t->capacity) return ier::DATAOUTBOUND;
    const Col& c = t->cols[size_t(col - 1)];
    std::string v = trim(text);
    int w = c.def.width;
    std::string cell(size_t(w), ' ');
    // Type A is left-aligned and cut: width 4 and "ABCDEF" store "ABCD". Any other type is
    // right-aligned: width 5 and "42" store "   42", and "123456" is refused.
    if (c.def.type == 'A' || c.def.type == 'a') {
        cell.replace(0, std::min(v.size(), size_t(w)), v.substr(0, size_t(w)));
    } else {
        if (int(v.size()) > w) return ier::DATAOUTBOUND;  // a number is never cut
        cell.replace(size_t(w) - v.size(), v.size(), v);
    }
    // The count grows only after the value passed its checks, so a refused number appends nothing.
    // The first line ever written also becomes current.
    if (line == t->count + 1) {
        t->count++;
        if (!t->current) t->current = 1;
    }
    char* p = at(*t, line) + c.offset;
    // Writing the same text again leaves the flags alone, so a redundant set does not mark the
    // document changed.
    if (std::string_view(p, size_t(w)) != cell) {
        std::copy(cell.begin(), cell.end(), p);
        t->flags |= ltf::Drawn | ltf::Changed;
    }
    return 0;
}

IER lt_line(Handle h, int line, std::string* out) {
    Table* t = get(h);
    if (!t) return ier::BADINPUTDATA;
    if (line < 1 || line > t->count) return ier::DATAOUTBOUND;
    out->assign(at(*t, line), size_t(t->width));
    return 0;
}

bool lt_line_blank(Handle h, int line) {
    Table* t = get(h);
    // A bad handle or an out-of-range line counts as blank.
    if (!t || line < 1 || line > t->count) return true;
    return blank(std::string_view(at(*t, line), size_t(t->width)));
}

int lt_last_filled(Handle h) {
    Table* t = get(h);
    if (!t) return 0;
    int n = t->count;
    while (n > 0 && blank(std::string_view(at(*t, n), size_t(t->width)))) n--;
    return n;
}

IER lt_insert(Handle h, int before) {
    Table* t = get(h);
    if (!t) return ier::BADINPUTDATA;
    if (before < 1 || before > t->count + 1) return ier::DATAOUTBOUND;
    if (t->count >= t->capacity) return ier::DATAOUTBOUND;
    size_t w = size_t(t->width);
    char* from = at(*t, before);
    std::copy_backward(from, from + w * size_t(t->count - before + 1), from + w * size_t(t->count - before + 2));
    std::fill(from, from + w, ' ');
    t->count++;
    // The current line keeps its number, so when it was at or after `before` it now shows
    // different content.
    if (!t->current) t->current = 1;
    t->flags |= ltf::Drawn | ltf::Changed;
    return 0;
}

IER lt_delete(Handle h, int line) {
    Table* t = get(h);
    if (!t) return ier::BADINPUTDATA;
    if (line < 1 || line > t->count) return ier::DATAOUTBOUND;
    size_t w = size_t(t->width);
    char* p = at(*t, line);
    std::copy(p + w, p + w * size_t(t->count - line + 1), p);
    // The vacated last slot is blanked, so a later append through lt_set starts from spaces.
    std::fill(at(*t, t->count), at(*t, t->count) + w, ' ');
    t->count--;
    // Deleting the only line leaves count 0 and current 0; otherwise current is clamped into
    // 1..count.
    t->current = std::min(t->current, t->count);
    if (t->current < 1 && t->count > 0) t->current = 1;
    t->flags |= ltf::Drawn | ltf::Changed;
    return 0;
}

IER lt_clear(Handle h) {
    Table* t = get(h);
    if (!t) return ier::BADINPUTDATA;
    // Only Drawn is set here, not Changed.
    std::fill(t->lines.begin(), t->lines.end(), ' ');
    t->count = 0;
    t->current = 0;
    t->flags |= ltf::Drawn;
    return 0;
}

namespace {

// Hook slot 2: "_GRIDn" or a column's name, of line `index` (0: the
// current one). A name that is no column of the bound table goes to the
// resolver that was there before, else back to the evaluator as not ours.
StrRef resolve(StrRef name, int index) {
    Table* t = get(g_store.bound);
    std::string_view n = sv(name);
    int col = 0;
    if (t) {
        std::string b = bare_name(n);
        // "_GRID12" strips to "GRID12" and gives column 12. "GRID" alone or "GRIDX" falls through
        // to the lookup by name.
        if (b.size() > 4 && b.compare(0, 4, "GRID") == 0 &&
            std::all_of(b.begin() + 4, b.end(), [](char c) { return c >= '0' && c <= '9'; }))
            col = std::atoi(b.c_str() + 4);
        else
            col = lt_column_by_name(g_store.bound, n);
    }
    // NotMine tells the evaluator this resolver does not know the name, which also covers the case
    // where no table is bound.
    if (!t || col < 1 || col > int(t->cols.size())) return sr_err(ier::NotMine);
    int line = index > 0 ? index : t->current;
    std::string v;
    // A line not yet typed, or current 0, reads as an empty value rather than an error.
    if (line < 1 || line > t->count) return scr_copy(sr_empty());  // a line not typed yet is empty
    if (IER st = lt_get(g_store.bound, line, col, &v)) return sr_err(st);
    return scr_copy(sr(v));
}

}  // namespace

IER lt_bind(Handle h, LtBinding* saved) {
    if (!get(h)) return ier::BADINPUTDATA;
    // The previous resolver and table are saved before being replaced. lt_unbind restores them, so
    // binds and unbinds must pair up in reverse order.
    saved->prev_fn = hk_get(hook::LineColumn);
    saved->prev_table = g_store.bound;
    g_store.bound = h;
    hk_register_as(resolve, hook::LineColumn);
    return 0;
}

void lt_unbind(const LtBinding& saved) {
    // The stamp is checked first, so a saved table from before a teardown is wiped along with the
    // rest and later refused by get.
    check_stamp();
    g_store.bound = saved.prev_table;
    hk_register(saved.prev_fn, hook::LineColumn);
}

// Checking the stamp first means an empty handle is returned once the stores have been torn down.
Handle lt_bound() {
    check_stamp();
    return g_store.bound;
}

}  // namespace rt
