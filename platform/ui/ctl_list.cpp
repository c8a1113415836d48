// List box: rows of text, one selected, scrolled to show the selection. The
// row handling here (keys, clicks, the wnd_list_ functions) serves every
// list-like kind through its RowOps: list box, drop-down list and grid.
#include <strings.h>

#include <algorithm>

#include "platform/ui/ctl.h"

namespace plat::ui {

// ---- rows of any list-like kind --------------------------------------------

void rows_fix_top(Ctl& c) {
    // Keeps the selection in view and the top row in range. With 10 rows, 4 shown, sel 7 and top
    // 2, sel is past top+vis, so top becomes 7-4+1 = 4. The final clamp to 0..n-vis also pulls top
    // back after rows are removed. With no selection (-1), only the clamp acts.
    const RowOps& r = *c.k->rows;
    int n = r.count(c), vis = r.shown(c);
    int sel = *r.sel(c);
    int& top = *r.top(c);
    if (sel >= 0) {
        if (sel < top) top = sel;
        if (sel >= top + vis) top = sel - vis + 1;
    }
    top = std::clamp(top, 0, std::max(0, n - vis));
}

// The target is clamped into 0..n-1, so PgUp from row 2 with 5 rows shown lands on 0.
// WND_N_SELCHANGE is posted only when the selected row really changes, and an empty list does
// nothing.
void rows_move(int w, Ctl& c, int to) {
    const RowOps& r = *c.k->rows;
    int n = r.count(c);
    if (n == 0) return;
    to = std::clamp(to, 0, n - 1);
    if (to == *r.sel(c)) return;
    *r.sel(c) = to;
    rows_fix_top(c);
    post_cmd(w, c.id, WND_N_SELCHANGE);
}

// Handles the row keys for every list-like kind through its RowOps. Enter posts WND_N_DBLCLK only
// when a row is selected, but the key is consumed either way.
bool rows_key(int w, Ctl& c, int key) {
    const RowOps& r = *c.k->rows;
    int n = r.count(c), vis = r.shown(c), sel = *r.sel(c);
    switch (key) {
    // With no selection (-1), Up goes to row 0 and so does Down, since -1+1 = 0. PgUp and PgDn
    // measure from row 0 in that case.
    case WND_K_UP: rows_move(w, c, sel < 0 ? 0 : sel - 1); return true;
    case WND_K_DOWN: rows_move(w, c, sel + 1); return true;
    case WND_K_PGUP: rows_move(w, c, std::max(0, sel) - vis); return true;
    case WND_K_PGDN: rows_move(w, c, std::max(0, sel) + vis); return true;
    case WND_K_HOME: rows_move(w, c, 0); return true;
    case WND_K_END: rows_move(w, c, n - 1); return true;
    case WND_K_ENTER:
        if (sel >= 0) post_cmd(w, c.id, WND_N_DBLCLK);
        return true;
    default:
        break;
    }
    // The search starts at the row after the selection and wraps, checking every row once with the
    // selection last: sel 3 of 5 checks rows 4, 0, 1, 2, 3. The key is consumed even when nothing
    // matches. Space (32) is not searched and falls through as unhandled.
    if (key > 32 && key < 256 && n > 0) {  // jump to the next item starting with the key
        for (int k = 1; k <= n; k++) {
            int i = (std::max(0, sel) + k) % n;
            const std::string& t = r.text(c, i);
            if (!t.empty() && lower((unsigned char)t[0]) == lower(key)) {
                rows_move(w, c, i);
                break;
            }
        }
        return true;
    }
    return false;
}

// Row is relative to the first shown row. The wheel moves top by three rows within 0..n-shown and
// leaves the selection alone. A click below the last row does nothing; any other click selects its
// row, then posts a double-click, right-click or clicked notification.
void rows_mouse(int w, Ctl& c, const WndEvent& ev, int row) {
    const RowOps& r = *c.k->rows;
    if (ev.key == WND_M_WHEELUP || ev.key == WND_M_WHEELDOWN) {
        int& top = *r.top(c);
        top = std::clamp(top + (ev.key == WND_M_WHEELUP ? -3 : 3), 0, std::max(0, r.count(c) - r.shown(c)));
        return;
    }
    int i = *r.top(c) + row;
    if (i < 0 || i >= r.count(c)) return;
    rows_move(w, c, i);
    if (ev.key == WND_M_DBLCLICK) post_cmd(w, c.id, WND_N_DBLCLK);
    else if (ev.key == WND_M_RCLICK) post_cmd(w, c.id, WND_N_RCLICK);
    else post_cmd(w, c.id, WND_N_CLICKED);
}

// Selects a row by its text: an exact match first, then a case-insensitive one. Comparing size+1
// bytes takes in the terminating null, so "ab" matches "AB" but not "abc". No notification is
// posted.
int rows_set_text(Ctl& c, std::string_view text) {
    const RowOps& r = *c.k->rows;
    int n = r.count(c), found = -1;
    for (int i = 0; i < n && found < 0; i++)
        if (r.text(c, i) == text) found = i;
    for (int i = 0; i < n && found < 0; i++)
        if (strncasecmp(r.text(c, i).c_str(), std::string(text).c_str(), text.size() + 1) == 0) found = i;
    if (found < 0) return WND_EARG;
    *r.sel(c) = found;
    rows_fix_top(c);
    return WND_OK;
}

// When nothing valid is selected, out is left untouched and WND_OK is still returned. The
// const_cast is there because the sel accessor takes a non-const control.
int rows_get_text(const Ctl& c, std::string* out) {
    const RowOps& r = *c.k->rows;
    int sel = *r.sel(const_cast<Ctl&>(c));
    if (sel >= 0 && sel < r.count(c)) *out = r.text(c, sel);
    return WND_OK;
}

// These keys are claimed whatever the control's state: the movement keys, Enter, and every
// character above space for the first-letter search.
bool rows_owns(const Ctl&, int key) {
    switch (key) {
    case WND_K_UP: case WND_K_DOWN: case WND_K_PGUP: case WND_K_PGDN: case WND_K_HOME: case WND_K_END:
    case WND_K_ENTER:
        return true;
    default:
        return key > 32 && key < 256;
    }
}

// ---- the list box's own rows -------------------------------------------------

namespace {

int l_count(const Ctl& c) { return int(c.as<ListPart>().items.size()); }
const std::string& l_text(const Ctl& c, int i) { return c.as<ListPart>().items[i]; }
void l_insert(Ctl& c, int i, std::string_view t) {
    auto& v = c.as<ListPart>().items;
    v.insert(v.begin() + i, std::string(t));
}
void l_erase(Ctl& c, int i) {
    auto& v = c.as<ListPart>().items;
    v.erase(v.begin() + i);
}
void l_set(Ctl& c, int i, std::string_view t) { c.as<ListPart>().items[i] = std::string(t); }
void l_clear(Ctl& c) { c.as<ListPart>().items.clear(); }
int* l_sel(Ctl& c) { return &c.as<ListPart>().sel; }
int* l_top(Ctl& c) { return &c.as<ListPart>().top; }
// A list box shows rows over its whole height; at least 1 counts as shown, so paging and
// rows_fix_top always have a page to work with.
int l_shown(const Ctl& c) { return std::max(1, c.rows); }

}  // namespace

const RowOps kListRows = {l_count, l_text, l_insert, l_erase, l_set, l_clear, l_sel, l_top, l_shown};

// A non-empty spec text becomes the first item.
void list_init(Ctl& c, const WndCtlSpec& want) {
    ListPart p;
    if (!want.text.empty()) p.items.emplace_back(want.text);
    c.part = std::move(p);
    if (c.cols <= 0) c.cols = std::max(1, text_width(want.text));
}

void list_dump(const Ctl& c, std::string* text, std::string* extra, std::string* below) {
    const ListPart& p = c.as<ListPart>();
    *text = "-";
    *extra += " sel " + std::to_string(p.sel);
    for (size_t i = 0; i < p.items.size(); i++)
        *below += "    item " + std::to_string(i) + " " + dump_quoted(p.items[i]) + (int(i) == p.sel ? " *" : "") + "\n";
}

namespace {

bool list_key(int w, Ctl& c, int key) { return rows_key(w, c, key); }

void list_mouse(int w, Ctl& c, const WndEvent& ev, int row, int) { rows_mouse(w, c, ev, row); }

// Paints the shown rows cell by cell, cutting text at the control's width. Rows past the items
// take the base attribute even when their index equals sel. Arrows at the right edge mark rows
// hidden above or below. The cursor goes to the selected row when it is visible, otherwise to the
// first row.
void list_paint(const Canvas& cv, const Ctl& c, int oy, int ox, bool focused) {
    const Theme& t = theme();
    const ListPart& p = c.as<ListPart>();
    int n = int(p.items.size()), vis = c.rows;
    WndAttr base = !c.enabled ? t.disabled : c.attr;
    for (int r = 0; r < vis; r++) {
        int idx = p.top + r;
        WndAttr a = idx == p.sel ? (focused ? t.list_sel_focus : t.list_sel) : base;
        const std::string* s = idx < n ? &p.items[idx] : nullptr;
        if (!s) a = base;
        for (int x = 0; x < c.cols; x++) cv.put(oy + r, ox + x, s && x < int(s->size()) ? (*s)[x] : ' ', a);
    }
    if (p.top > 0) cv.glyph(oy, ox + c.cols - 1, WND_G_UARROW, base);
    if (p.top + vis < n) cv.glyph(oy + vis - 1, ox + c.cols - 1, WND_G_DARROW, base);
    if (focused) {
        int r = p.sel >= p.top && p.sel < p.top + vis ? p.sel - p.top : 0;
        cv.cursor(oy + r, ox);
    }
}

}  // namespace

const CtlKind kListKind = {
    .name = "list",
    .focusable = true,
    .wheel = true,
    .rows = &kListRows,
    .init = list_init,
    .key = list_key,
    .mouse = list_mouse,
    .paint = list_paint,
    .set_text = rows_set_text,
    .get_text = rows_get_text,
    .dump = list_dump,
    .placed = rows_fix_top,
    .owns = rows_owns,
};

}  // namespace plat::ui

// ---- public: lists, drop-down lists and grids ----------------------------------

namespace plat {

using namespace ui;

namespace {
// Accepts any kind that has RowOps, so the wnd_list_ functions serve list boxes, drop-down lists
// and grids alike. A control of another kind reports WND_EKIND.
Ctl* rows_of(int w, int id, int* st) {
    Ctl* c = find_ctl(w, id, st);
    if (c && !c->k->rows) {
        *st = WND_EKIND;
        return nullptr;
    }
    return c;
}
}  // namespace

int wnd_list_insert(int w, int id, int index, std::string_view text) {
    int st;
    Ctl* c = rows_of(w, id, &st);
    if (!c) return st;
    const RowOps& r = *c->k->rows;
    int n = r.count(*c);
    // An index out of range, including the -1 from wnd_list_add, appends the row.
    if (index < 0 || index > n) index = n;
    r.insert(*c, index, text);
    // Keeps the same item selected: a selection at or after the insertion point moves down by one.
    // A selection of -1 stays, since index is never negative here.
    if (*r.sel(*c) >= index) ++*r.sel(*c);
    return index;
}

int wnd_list_add(int w, int id, std::string_view text) { return wnd_list_insert(w, id, -1, text); }

int wnd_list_delete(int w, int id, int index) {
    int st;
    Ctl* c = rows_of(w, id, &st);
    if (!c) return st;
    const RowOps& r = *c->k->rows;
    int n = r.count(*c);
    if (index < 0 || index >= n) return WND_EARG;
    r.erase(*c, index);
    int& sel = *r.sel(*c);
    // Deleting the selected row selects the row that took its place, or the new last row if the
    // deleted one was last: n 5, sel 4 gives sel 3. Deleting the only row gives n-2 = -1, so
    // nothing is selected.
    if (sel == index) sel = index < n - 1 ? index : n - 2;
    else if (sel > index) sel--;
    rows_fix_top(*c);
    return WND_OK;
}

int wnd_list_clear(int w, int id) {
    int st;
    Ctl* c = rows_of(w, id, &st);
    if (!c) return st;
    const RowOps& r = *c->k->rows;
    // Selection and top are reset here, because the kind's clear only empties the rows.
    r.clear(*c);
    *r.sel(*c) = -1;
    *r.top(*c) = 0;
    return WND_OK;
}

int wnd_list_count(int w, int id) {
    int st;
    Ctl* c = rows_of(w, id, &st);
    if (!c) return st;
    return c->k->rows->count(*c);
}

int wnd_list_item(int w, int id, int index, std::string* out) {
    int st;
    Ctl* c = rows_of(w, id, &st);
    if (!c) return st;
    if (index < 0 || index >= c->k->rows->count(*c)) return WND_EARG;
    *out = c->k->rows->text(*c, index);
    return WND_OK;
}

int wnd_list_set_item(int w, int id, int index, std::string_view text) {
    int st;
    Ctl* c = rows_of(w, id, &st);
    if (!c) return st;
    if (index < 0 || index >= c->k->rows->count(*c)) return WND_EARG;
    c->k->rows->set(*c, index, text);
    return WND_OK;
}

int wnd_list_select(int w, int id, int index) {
    int st;
    Ctl* c = rows_of(w, id, &st);
    if (!c) return st;
    // An index of -1 clears the selection. Unlike key and mouse moves, no WND_N_SELCHANGE is
    // posted.
    if (index < -1 || index >= c->k->rows->count(*c)) return WND_EARG;
    *c->k->rows->sel(*c) = index;
    rows_fix_top(*c);
    return WND_OK;
}

int wnd_list_selection(int w, int id, int* index) {
    int st;
    Ctl* c = rows_of(w, id, &st);
    if (!c) return st;
    *index = *c->k->rows->sel(*c);
    return WND_OK;
}

}  // namespace plat
