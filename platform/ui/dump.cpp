// The dumps: the painted screen as text, and the tree of windows, menus and
// controls with their states (each control kind adds its own part). Tests
// and key scripts read these instead of a terminal.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/fs.h"
#include "platform/ui/ui_impl.h"

namespace plat::ui {
namespace {

// Starts with a blank so it can follow a quoted text directly. The order is row, column, then rows
// by columns, so (2, 5, 3, 10) gives " at 2,5 size 3x10".
std::string rect_text(int row, int col, int rows, int cols) {
    char b[64];
    std::snprintf(b, sizeof b, " at %d,%d size %dx%d", row, col, rows, cols);
    return b;
}

// Writes one line per item. k counts every item across all levels, not within a level, and each
// level adds two blanks before the number, so the fourth item, at level 1 with id 7, reads menu
// 3 id 7 "Open" after the indent.
void dump_menu(const std::vector<WndMenuItem>& items, const char* indent, std::string* out) {
    int k = 0;
    for (auto& m : items) {
        *out += indent;
        *out += "menu " + std::string(2 * m.level, ' ') + std::to_string(k++) + " id " + std::to_string(m.id) + " " +
                dump_quoted(m.text);
        if (m.flags & WND_MI_DISABLED) *out += " disabled";
        if (m.flags & WND_MI_CHECKED) *out += " checked";
        if (m.flags & WND_MI_SEPARATOR) *out += " separator";
        *out += '\n';
    }
}

// The kind's dump hook may replace the quoted text. It fills extra, which follows the rectangle on
// the control's own line, and below, which is appended unchanged after that line's newline. The
// style words come before the disabled, hidden and focus words, each in a fixed order.
void dump_ctl(const Win& w, const Ctl& c, bool focus, std::string* out) {
    std::string text = dump_quoted(c.text), extra, below;
    c.k->dump(c, &text, &extra, &below);
    *out += "  ";
    *out += c.k->name;
    *out += " " + std::to_string(c.id) + " " + text + rect_text(c.row, c.col, c.rows, c.cols) + extra;
    if (c.style & WND_CS_PASSWORD) *out += " password";
    if (c.style & WND_CS_READONLY) *out += " readonly";
    if (c.style & WND_CS_RIGHT) *out += " right";
    if (c.style & WND_CS_CENTRE) *out += " centre";
    if (c.style & WND_CS_DEFAULT) *out += " default";
    if (c.style & WND_CS_NOTAB) *out += " notab";
    if (!c.enabled) *out += " disabled";
    if (!c.visible) *out += " hidden";
    if (focus) *out += " focus";
    *out += '\n';
    *out += below;
    // The control's context menu follows, each item set apart by the deeper "context" indent.
    dump_menu(c.menu, "    context ", out);
    (void)w;
}

}  // namespace

// Converts from cp1252 to UTF-8 before escaping, so bytes of 0x80 and above pass through as parts
// of UTF-8 sequences. Only bytes below 32 are escaped: carriage return, newline and tab by letter,
// the rest as two hex digits, so byte 1 becomes \x01.
std::string dump_quoted(std::string_view t) {
    std::string u = cp1252_to_utf8(t), out = "\"";
    for (char ch : u) {
        switch (ch) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            if ((unsigned char)ch < 32) {
                char b[8];
                std::snprintf(b, sizeof b, "\\x%02X", (unsigned char)ch);
                out += b;
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

// Maps the painter's glyph codes to box drawing and arrow characters; any other code shows as a
// question mark.
std::string glyph_utf8(char g) {
    switch (g) {
    case WND_G_HLINE: return "\u2500";
    case WND_G_VLINE: return "\u2502";
    case WND_G_ULCORNER: return "\u250C";
    case WND_G_URCORNER: return "\u2510";
    case WND_G_LLCORNER: return "\u2514";
    case WND_G_LRCORNER: return "\u2518";
    case WND_G_LTEE: return "\u251C";
    case WND_G_RTEE: return "\u2524";
    case WND_G_TTEE: return "\u252C";
    case WND_G_BTEE: return "\u2534";
    case WND_G_BLOCK: return "\u2588";
    case WND_G_SHADE: return "\u2591";
    case WND_G_UARROW: return "\u25B2";
    case WND_G_DARROW: return "\u25BC";
    case WND_G_LARROW: return "\u25C4";
    case WND_G_RARROW: return "\u25BA";
    default: return "?";
    }
}

// Reads the cells as the last paint left them, so the screen and the field mask must already hold
// rows times cols entries; wnd_dump_screen paints first.
std::string dump_screen_text() {
    State& s = st();
    std::string out;
    auto& mask = field_mask();
    for (int r = 0; r < s.rows; r++) {
        std::string line;
        size_t keep = 0;
        for (int c = 0; c < s.cols; c++) {
            size_t at = size_t(r) * s.cols + c;
            const WndCell& cell = s.screen[at];
            if (cell.attr & WND_A_GLYPH) line += glyph_utf8(cell.ch);
            else if (cell.ch == ' ' && mask[at]) line += '_';
            else line += cp1252_to_utf8(std::string_view(&cell.ch, 1));
            // keep is a byte length, because glyphs take several bytes. It moves past each
            // non-blank, glyph or field cell, so the resize drops trailing blanks but keeps a
            // field's trailing '_' cells: "ab" followed by 78 blanks dumps as "ab".
            if (cell.ch != ' ' || (cell.attr & WND_A_GLYPH) || mask[at]) keep = line.size();
        }
        line.resize(keep);
        out += line;
        out += '\n';
    }
    return out;
}

// Lists windows in s.wins order, each followed by its bar menu, its popup items and its controls.
// A window with modal children also shows as disabled, and only the focused control of the active
// window is marked focus.
std::string dump_tree_text() {
    State& s = st();
    std::string out;
    int fw, fc;
    wnd_focus(&fw, &fc);
    for (auto& w : s.wins) {
        out += w.sys == SYS_BOX ? "msgbox " : w.sys == SYS_MENU ? "menu " : "window ";
        out += std::to_string(w.h) + " " + dump_quoted(w.caption) +
               rect_text(w.rect.row, w.rect.col, w.rect.rows, w.rect.cols);
        if (w.owner) out += " owner " + std::to_string(w.owner);
        if (w.style & WND_WS_MODAL) out += " modal";
        if (!w.enabled || w.modal_kids) out += " disabled";
        if (!w.visible) out += " hidden";
        if (w.h == fw) out += " active";
        out += '\n';
        dump_menu(w.menu, "  ", &out);
        for (auto& m : w.pop.items) out += "  item " + std::to_string(m.id) + " " + dump_quoted(m.text) + "\n";
        for (auto& c : w.ctls) dump_ctl(w, c, w.h == fw && c.id == fc, &out);
    }
    return out;
}

}  // namespace plat::ui

namespace plat {

using namespace ui;

// Paints before reading, so the text matches the current windows even if nothing was drawn since
// the last change.
std::string wnd_dump_screen() {
    wnd_init();
    paint();
    return dump_screen_text();
}

std::string wnd_dump_tree() { return dump_tree_text(); }

// Does nothing unless at least one of the two variables names a file. s.dumps numbers the dumps of
// the run and counts only the dumps actually made.
int wnd_dump(std::string_view reason) {
    State& s = st();
    const char* sp = std::getenv(WND_ENV_SCREEN_DUMP);
    const char* tp = std::getenv(WND_ENV_TREE_DUMP);
    if ((!sp || !*sp) && (!tp || !*tp)) return WND_OK;
    int n = ++s.dumps;
    // the first dump of a run starts the files afresh
    auto write = [&](const char* path, const std::string& head, const std::string& body) {
        if (!path || !*path) return true;
        FILE* f = std::fopen(path, n == 1 ? "w" : "a");
        if (!f) return false;
        std::fputs(head.c_str(), f);
        std::fputs(body.c_str(), f);
        return std::fclose(f) == 0;
    };
    std::string why = std::string(reason);
    char size[32];
    // This size is columns by rows, " (80x24)", the reverse of the rects in the tree.
    std::snprintf(size, sizeof size, " (%dx%d)", s.cols, s.rows);
    bool ok = write(sp, "# screen " + std::to_string(n) + ": " + why + size + "\n", wnd_dump_screen());
    // The tree is written even when the screen write failed, because the call comes before && ok.
    // Either failure makes the result WND_EARG.
    ok = write(tp, "# tree " + std::to_string(n) + ": " + why + "\n", wnd_dump_tree()) && ok;
    return ok ? WND_OK : WND_EARG;
}

// Also refuses any cell while the screen does not hold rows times cols cells, since only paint
// lays them out.
int wnd_cell(int row, int col, WndCell* out) {
    State& s = st();
    if (row < 0 || col < 0 || row >= s.rows || col >= s.cols || s.screen.size() != size_t(s.rows * s.cols))
        return WND_EARG;
    *out = s.screen[row * s.cols + col];
    return WND_OK;
}

// The position is the one a control set during the last paint. The result says whether any control
// set it, and row and col are written either way.
bool wnd_cursor(int* row, int* col) {
    *row = st().cur_row;
    *col = st().cur_col;
    return st().cur_on;
}

}  // namespace plat
