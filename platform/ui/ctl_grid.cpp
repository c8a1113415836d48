// Grid (the list view): titled columns of given widths over rows of cells,
// a current row and column, scrolling both ways, and with WND_CS_CELLS a
// cell edited in place. The header takes the control's first row.
//
// Keys: Up, Down, PgUp, PgDn, Home, End and a first letter move the row as
// in a list box; Left, Right, Tab and Shift+Tab move the column (Tab leaves
// the grid after its last column). With WND_CS_CELLS, F2 or a typed
// character starts editing the current cell (a character replaces its
// text); Enter keeps the text and posts WND_N_CELLEDIT, Esc drops it, Tab
// and the row keys keep it and move on.
#include <algorithm>

#include "platform/ui/ctl.h"

namespace plat::ui {
namespace {

GridPart& G(Ctl& c) { return c.as<GridPart>(); }
const GridPart& G(const Ctl& c) { return c.as<GridPart>(); }

// ---- rows ------------------------------------------------------------------

int g_count(const Ctl& c) { return int(G(c).cells.size()); }
const std::string& g_text(const Ctl& c, int i) {
    static const std::string empty;
    auto& r = G(c).cells[i];
    return r.empty() ? empty : r[0];
}
void g_insert(Ctl& c, int i, std::string_view t) {
    auto& v = G(c).cells;
    v.insert(v.begin() + i, {std::string(t)});
}
void g_erase(Ctl& c, int i) {
    auto& v = G(c).cells;
    v.erase(v.begin() + i);
    G(c).editing = false;
}
void g_set(Ctl& c, int i, std::string_view t) {
    auto& r = G(c).cells[i];
    if (r.empty()) r.emplace_back();
    r[0] = std::string(t);
}
void g_clear(Ctl& c) {
    G(c).cells.clear();
    G(c).editing = false;
}
int* g_sel(Ctl& c) { return &G(c).sel; }
int* g_top(Ctl& c) { return &G(c).top; }
int g_shown(const Ctl& c) { return std::max(1, c.rows - 1); }

const RowOps kGridRows = {g_count, g_text, g_insert, g_erase, g_set, g_clear, g_sel, g_top, g_shown};

// ---- columns ---------------------------------------------------------------

// The columns drawn: the grid's own, or one as wide as the control.
std::vector<Column> shown_columns(const Ctl& c) {
    std::vector<Column> cols = G(c).columns;
    if (cols.empty()) cols.push_back(Column{"", c.cols, 0});
    return cols;
}

// First cell of column k in the grid's full width (columns are separated
// by a line).
int column_x(const std::vector<Column>& cols, int k) {
    int x = 0;
    for (int i = 0; i < k && i < int(cols.size()); i++) x += cols[i].width + 1;
    return x;
}

// The column at a cell of the full width; -1 on a separator or beyond.
int column_at(const std::vector<Column>& cols, int x) {
    for (int k = 0, at = 0; k < int(cols.size()); k++) {
        if (x >= at && x < at + cols[k].width) return k;
        at += cols[k].width + 1;
    }
    return -1;
}

// Scrolls sideways so that the current column shows.
void show_column(Ctl& c) {
    GridPart& g = G(c);
    auto cols = shown_columns(c);
    if (g.col < 0 || g.col >= int(cols.size())) return;
    int x = column_x(cols, g.col), w = cols[g.col].width;
    if (x + w > g.left + c.cols) g.left = x + w - c.cols;
    if (x < g.left) g.left = x;
    g.left = std::max(0, g.left);
}

std::string& cell(GridPart& g, int row, int col) {
    auto& r = g.cells[row];
    if (int(r.size()) <= col) r.resize(col + 1);
    return r[col];
}

// ---- editing in place ------------------------------------------------------

int edit_width(const Ctl& c) {
    auto cols = shown_columns(c);
    const GridPart& g = G(c);
    return g.col >= 0 && g.col < int(cols.size()) ? cols[g.col].width : c.cols;
}

bool edit_begin(Ctl& c, bool keep_text) {
    GridPart& g = G(c);
    if (!(c.style & WND_CS_CELLS) || g.sel < 0 || g.sel >= g_count(c)) return false;
    int ncols = std::max(1, int(g.columns.size()));
    if (g.col < 0 || g.col >= ncols) return false;
    if (g.col < int(g.columns.size()) && (g.columns[g.col].align & WND_CS_READONLY)) return false;
    g.editing = true;
    g.edit_text = keep_text ? cell(g, g.sel, g.col) : std::string();
    g.edit = EditPart{};
    g.edit.caret = g.edit.anchor = int(g.edit_text.size());
    line_fix_scroll(g.edit_text, g.edit, edit_width(c));
    show_column(c);
    return true;
}

void edit_end(int w, Ctl& c, bool keep) {
    GridPart& g = G(c);
    if (!g.editing) return;
    g.editing = false;
    if (!keep || g.sel < 0 || g.sel >= g_count(c)) return;
    std::string& t = cell(g, g.sel, g.col);
    if (t == g.edit_text) return;
    t = g.edit_text;
    post_cmd(w, c.id, WND_N_CELLEDIT);
}

// Moves the current column by dir; false when it would leave the columns.
bool column_step(Ctl& c, int dir) {
    GridPart& g = G(c);
    int n = int(g.columns.size());
    int to = g.col + dir;
    if (n < 2 || to < 0 || to >= n) return false;
    g.col = to;
    show_column(c);
    return true;
}

bool editing_key(int w, Ctl& c, int key) {
    GridPart& g = G(c);
    switch (key) {
    case WND_K_ENTER: edit_end(w, c, true); return true;
    case WND_K_ESC: edit_end(w, c, false); return true;
    case WND_K_TAB:
    case WND_K_TAB | WND_K_SHIFT:
        edit_end(w, c, true);
        return column_step(c, key == WND_K_TAB ? 1 : -1);
    case WND_K_UP: case WND_K_DOWN: case WND_K_PGUP: case WND_K_PGDN:
        edit_end(w, c, true);
        return rows_key(w, c, key);
    default: {
        bool changed;
        return line_key(g.edit_text, g.edit, edit_width(c), 0, key, &changed);
    }
    }
}

// ---- the kind --------------------------------------------------------------

void grid_init(Ctl& c, const WndCtlSpec& want) {
    GridPart g;
    if (!want.text.empty()) g.cells.push_back({std::string(want.text)});
    c.part = std::move(g);
    c.rows = std::max(c.rows, 2);
    if (c.cols <= 0) c.cols = std::max(1, text_width(want.text));
}

bool grid_key(int w, Ctl& c, int key) {
    GridPart& g = G(c);
    if (g.editing) return editing_key(w, c, key);
    switch (key) {
    case WND_K_LEFT:
    case WND_K_RIGHT:
        if (g.columns.size() < 2) {  // one column: the keys scroll it
            g.left = std::max(0, g.left + (key == WND_K_LEFT ? -4 : 4));
            return true;
        }
        column_step(c, key == WND_K_LEFT ? -1 : 1);
        return true;
    case WND_K_TAB: return column_step(c, 1);
    case WND_K_TAB | WND_K_SHIFT: return column_step(c, -1);
    case WND_K_F1 + 1:
        if (!(c.style & WND_CS_CELLS)) return false;
        if (!edit_begin(c, true)) beep();
        return true;
    default:
        break;
    }
    if ((c.style & WND_CS_CELLS) && key >= 32 && key < 256 && key != 127) {
        if (!edit_begin(c, false)) {
            beep();
            return true;
        }
        bool changed;
        return line_key(g.edit_text, g.edit, edit_width(c), 0, key, &changed);
    }
    return rows_key(w, c, key);
}

void grid_mouse(int w, Ctl& c, const WndEvent& ev, int row, int col) {
    GridPart& g = G(c);
    edit_end(w, c, true);
    bool wheel = ev.key == WND_M_WHEELUP || ev.key == WND_M_WHEELDOWN;
    if (!wheel && row >= 1) {  // a click on a cell makes its column current
        int k = column_at(shown_columns(c), g.left + col);
        if (k >= 0 && k < std::max(1, int(g.columns.size())) && g.top + row - 1 < g_count(c)) {
            g.col = k;
            show_column(c);
        }
    }
    rows_mouse(w, c, ev, row - 1);
}

void grid_paint(const Canvas& cv, const Ctl& c, int oy, int ox, bool focused) {
    const Theme& t = theme();
    const GridPart& g = G(c);
    int n = int(g.cells.size());
    int vis = c.rows - 1;
    std::vector<Column> cols = shown_columns(c);
    bool cells = c.style & WND_CS_CELLS;
    // one row as cells, columns separated by a line
    auto row_cells = [&](int idx, WndAttr a, bool head) {
        std::vector<WndCell> line;
        for (size_t k = 0; k < cols.size(); k++) {
            std::string s = head ? cols[k].header : k < g.cells[idx].size() ? g.cells[idx][k] : std::string();
            WndAttr ca = !head && cells && focused && idx == g.sel && int(k) == g.col ? t.edit_focus : a;
            int w = cols[k].width, off = aligned(w, int(s.size()), head ? WND_CS_CENTRE : cols[k].align);
            for (int x = 0; x < w; x++) {
                int i = x - off;
                line.push_back(WndCell{i >= 0 && i < int(s.size()) ? s[i] : ' ', ca});
            }
            if (k + 1 < cols.size()) line.push_back(WndCell{WND_G_VLINE, WndAttr(a | WND_A_GLYPH)});
        }
        return line;
    };
    // shifted by the horizontal scroll
    auto draw = [&](int r, const std::vector<WndCell>& line, WndAttr a) {
        for (int x = 0; x < c.cols; x++) {
            int i = g.left + x;
            WndCell cell = i < int(line.size()) ? line[i] : WndCell{' ', a};
            cv.put(r, ox + x, cell.ch, cell.attr);
        }
    };
    WndAttr base = !c.enabled ? t.disabled : c.attr;
    draw(oy, row_cells(0, t.grid_head, true), t.grid_head);
    int top_row = oy + 1;
    for (int r = 0; r < vis; r++) {
        int idx = g.top + r;
        WndAttr a = idx == g.sel ? (focused ? t.list_sel_focus : t.list_sel) : base;
        if (idx < n) draw(top_row + r, row_cells(idx, a, false), a);
        else draw(top_row + r, {}, base);
    }
    if (g.top > 0) cv.glyph(top_row, ox + c.cols - 1, WND_G_UARROW, base);
    if (g.top + vis < n) cv.glyph(top_row + vis - 1, ox + c.cols - 1, WND_G_DARROW, base);
    bool sel_shown = g.sel >= g.top && g.sel < g.top + vis;
    if (g.editing && sel_shown) {
        // the editor over the cell, clipped to the control
        int x = column_x(cols, g.col) - g.left;
        int w = std::min(edit_width(c), c.cols - x);
        if (x >= 0 && w > 0) {
            line_paint(cv, g.edit_text, g.edit, w, g.col < int(cols.size()) ? cols[g.col].align & WND_CS_RIGHT : 0,
                       top_row + g.sel - g.top, ox + x, t.edit_focus, focused);
            return;
        }
    }
    if (focused) {
        int r = sel_shown ? g.sel - g.top : 0;
        int x = std::clamp(column_x(cols, g.col) - g.left, 0, std::max(0, c.cols - 1));
        cv.cursor(top_row + r, ox + x);
    }
}

void grid_dump(const Ctl& c, std::string* text, std::string* extra, std::string* below) {
    const GridPart& g = G(c);
    *text = "-";
    *extra += " sel " + std::to_string(g.sel) + " col " + std::to_string(g.col);
    if (g.editing) *extra += " editing " + dump_quoted(g.edit_text);
    if (c.style & WND_CS_CELLS) *extra += " cells";
    for (size_t i = 0; i < g.columns.size(); i++)
        *below += "    column " + std::to_string(i) + " " + dump_quoted(g.columns[i].header) + " width " +
                  std::to_string(g.columns[i].width) + "\n";
    for (size_t i = 0; i < g.cells.size(); i++) {
        *below += "    row " + std::to_string(i);
        for (auto& cell : g.cells[i]) *below += " " + dump_quoted(cell);
        *below += int(i) == g.sel ? " *\n" : "\n";
    }
}

// Besides the row keys: every key while a cell is edited; the keys that move
// the column while there is a column to move to; F2 where cells are edited.
bool grid_owns(const Ctl& c, int key) {
    const GridPart& g = G(c);
    if (g.editing) return true;
    int n = int(g.columns.size());
    switch (key) {
    case WND_K_LEFT: case WND_K_RIGHT: return true;
    case WND_K_TAB: return n > 1 && g.col < n - 1;
    case WND_K_TAB | WND_K_SHIFT: return n > 1 && g.col > 0;
    case WND_K_F1 + 1: return (c.style & WND_CS_CELLS) != 0;
    default: return rows_owns(c, key);
    }
}

void grid_placed(Ctl& c) {
    c.rows = std::max(c.rows, 2);
    rows_fix_top(c);
}

}  // namespace

const CtlKind kGridKind = {
    .name = "grid",
    .focusable = true,
    .wheel = true,
    .rows = &kGridRows,
    .init = grid_init,
    .key = grid_key,
    .mouse = grid_mouse,
    .paint = grid_paint,
    .set_text = rows_set_text,
    .get_text = rows_get_text,
    .dump = grid_dump,
    .placed = grid_placed,
    .owns = grid_owns,
};

}  // namespace plat::ui

namespace plat {

using namespace ui;

namespace {
Ctl* grid_of(int w, int id, int* st) {
    Ctl* c = find_ctl(w, id, st);
    if (c && c->kind != WND_GRID) {
        *st = WND_EKIND;
        return nullptr;
    }
    return c;
}
}  // namespace

int wnd_grid_add_column(int w, int id, std::string_view header, int width, int align) {
    int st;
    Ctl* c = grid_of(w, id, &st);
    if (!c) return st;
    if (width < 1) return WND_EARG;
    auto& cols = c->as<GridPart>().columns;
    cols.push_back(Column{std::string(header), width, align});
    return int(cols.size()) - 1;
}

int wnd_grid_column_count(int w, int id) {
    int st;
    Ctl* c = grid_of(w, id, &st);
    if (!c) return st;
    return int(c->as<GridPart>().columns.size());
}

int wnd_grid_set_cell(int w, int id, int row, int col, std::string_view text) {
    int st;
    Ctl* c = grid_of(w, id, &st);
    if (!c) return st;
    GridPart& g = c->as<GridPart>();
    if (row < 0 || row >= int(g.cells.size()) || col < 0 || col > kGridColumnsMax) return WND_EARG;
    cell(g, row, col) = std::string(text);
    return WND_OK;
}

int wnd_grid_cell(int w, int id, int row, int col, std::string* out) {
    int st;
    Ctl* c = grid_of(w, id, &st);
    if (!c) return st;
    const GridPart& g = c->as<GridPart>();
    if (row < 0 || row >= int(g.cells.size()) || col < 0) return WND_EARG;
    auto& r = g.cells[row];
    *out = col < int(r.size()) ? r[col] : std::string();
    return WND_OK;
}

int wnd_grid_set_current(int w, int id, int row, int col) {
    int st;
    Ctl* c = grid_of(w, id, &st);
    if (!c) return st;
    GridPart& g = c->as<GridPart>();
    if (row < -1 || row >= int(g.cells.size()) || col < 0 || col >= std::max(1, int(g.columns.size())))
        return WND_EARG;
    g.editing = false;
    g.sel = row;
    g.col = col;
    rows_fix_top(*c);
    show_column(*c);
    return WND_OK;
}

int wnd_grid_current(int w, int id, int* row, int* col) {
    int st;
    Ctl* c = grid_of(w, id, &st);
    if (!c) return st;
    *row = c->as<GridPart>().sel;
    *col = c->as<GridPart>().col;
    return WND_OK;
}

int wnd_grid_edit(int w, int id) {
    int st;
    Ctl* c = grid_of(w, id, &st);
    if (!c) return st;
    return edit_begin(*c, true) ? WND_OK : WND_EARG;
}

}  // namespace plat
