// Text viewer: read-only lines of cells with their own attributes, as big as
// what was put into them; the cursor keys and the wheel scroll it.
#include <algorithm>

#include "platform/ui/ctl.h"

namespace plat::ui {
namespace {

TextPart& T(Ctl& c) { return c.as<TextPart>(); }
const TextPart& T(const Ctl& c) { return c.as<TextPart>(); }

// Rebuilds the lines from plain text as cells with attribute 0, so they paint in the fill. Empty
// text returns before top and left are reset, so the old scroll position is kept.
void text_set(Ctl& c, std::string_view t) {
    TextPart& p = T(c);
    p.lines.clear();
    if (t.empty()) return;
    for (auto& l : split_lines(t)) {
        std::vector<WndCell> row;
        for (char ch : l) row.push_back(WndCell{ch, 0});
        p.lines.push_back(std::move(row));
    }
    p.top = p.left = 0;
}

// Glyph cells read back as spaces and trailing spaces are dropped, so padding cells do not show in
// get_text or dump.
std::string line_text(const std::vector<WndCell>& line) {
    std::string l;
    for (auto& cell : line) l += (cell.attr & WND_A_GLYPH) ? ' ' : cell.ch;
    while (!l.empty() && l.back() == ' ') l.pop_back();
    return l;
}

void text_init(Ctl& c, const WndCtlSpec& want) {
    c.part = TextPart{};
    if (c.cols <= 0) c.cols = std::max(1, text_width(want.text));
    text_set(c, want.text);
}

// The keys only scroll. End asks for top n, and the clamp below turns it into n-vis, the last full
// page: 30 lines in 10 rows gives top 20. Left and right move left by 4 cells, with no upper bound
// to the right.
bool text_key(int, Ctl& c, int key) {
    TextPart& p = T(c);
    int n = int(p.lines.size()), vis = std::max(1, c.rows);
    int top = p.top;
    switch (key) {
    case WND_K_UP: top--; break;
    case WND_K_DOWN: top++; break;
    case WND_K_PGUP: top -= vis; break;
    case WND_K_PGDN: top += vis; break;
    case WND_K_HOME: top = 0; break;
    case WND_K_END: top = n; break;
    case WND_K_LEFT: p.left = std::max(0, p.left - 4); return true;
    case WND_K_RIGHT: p.left += 4; return true;
    default: return false;
    }
    p.top = std::clamp(top, 0, std::max(0, n - vis));
    return true;
}

// Each wheel step is three Up or Down keys, and each is clamped on its own.
void text_mouse(int w, Ctl& c, const WndEvent& ev, int, int) {
    if (ev.key == WND_M_WHEELUP) for (int i = 0; i < 3; i++) text_key(w, c, WND_K_UP);
    if (ev.key == WND_M_WHEELDOWN) for (int i = 0; i < 3; i++) text_key(w, c, WND_K_DOWN);
}

// Cells with attribute 0 take the fill, which is p.fill or else the control's attribute. A cell
// whose attribute is only the glyph flag keeps its glyph but is drawn in the fill's colours.
void text_paint(const Canvas& cv, const Ctl& c, int oy, int ox, bool) {
    const TextPart& p = T(c);
    WndAttr fill = p.fill ? p.fill : c.attr;
    for (int r = 0; r < c.rows; r++) {
        int li = p.top + r;
        for (int x = 0; x < c.cols; x++) {
            int i = p.left + x;
            WndCell cell{' ', 0};
            if (li < int(p.lines.size()) && i < int(p.lines[li].size())) cell = p.lines[li][i];
            WndAttr a = cell.attr ? cell.attr : fill;
            if ((cell.attr & WND_A_GLYPH) && !(cell.attr & ~WND_A_GLYPH)) a = WndAttr(fill | WND_A_GLYPH);
            cv.put(oy + r, ox + x, cell.ch, a);
        }
    }
    int n = int(p.lines.size());
    if (p.top > 0) cv.glyph(oy, ox + c.cols - 1, WND_G_UARROW, fill);
    if (p.top + c.rows < n) cv.glyph(oy + c.rows - 1, ox + c.cols - 1, WND_G_DARROW, fill);
}

// Only the vertical keys are claimed; Left and Right are handled by text_key but not claimed here.
bool text_owns(const Ctl&, int key) {
    switch (key) {
    case WND_K_UP: case WND_K_DOWN: case WND_K_PGUP: case WND_K_PGDN: case WND_K_HOME: case WND_K_END:
        return true;
    default:
        return false;
    }
}

int text_set_text(Ctl& c, std::string_view t) {
    text_set(c, t);
    return WND_OK;
}

// Joins the lines with CRLF and appends them to out rather than replacing it.
int text_get_text(const Ctl& c, std::string* out) {
    const TextPart& p = T(c);
    for (size_t i = 0; i < p.lines.size(); i++) {
        if (i) *out += "\r\n";
        *out += line_text(p.lines[i]);
    }
    return WND_OK;
}

void text_dump(const Ctl& c, std::string* text, std::string* extra, std::string* below) {
    const TextPart& p = T(c);
    *text = "-";
    *extra += " lines " + std::to_string(p.lines.size());
    for (size_t i = 0; i < p.lines.size(); i++)
        *below += "    line " + std::to_string(i) + " " + dump_quoted(line_text(p.lines[i])) + "\n";
}

}  // namespace

const CtlKind kTextKind = {
    .name = "text",
    .focusable = true,
    .wheel = true,
    .init = text_init,
    .key = text_key,
    .mouse = text_mouse,
    .paint = text_paint,
    .set_text = text_set_text,
    .get_text = text_get_text,
    .dump = text_dump,
    .owns = text_owns,
};

}  // namespace plat::ui

namespace plat {

using namespace ui;

namespace {
Ctl* text_of(int w, int id, int* st) {
    Ctl* c = find_ctl(w, id, st);
    if (c && c->kind != WND_TEXT) {
        *st = WND_EKIND;
        return nullptr;
    }
    return c;
}
}  // namespace

// Rejects a row above kTextLinesMax or a write whose end column passes it. Otherwise it adds lines
// and pads the row with blank attribute-0 cells as needed, then stores each byte with attribute a.
int wnd_text_put(int w, int id, int row, int col, std::string_view text, WndAttr a) {
    int st;
    Ctl* c = text_of(w, id, &st);
    if (!c) return st;
    if (row < 0 || col < 0 || row > kTextLinesMax || col + int(text.size()) > kTextLinesMax) return WND_EARG;
    TextPart& p = c->as<TextPart>();
    if (int(p.lines.size()) <= row) p.lines.resize(row + 1);
    auto& l = p.lines[row];
    if (int(l.size()) < col + int(text.size())) l.resize(col + text.size(), WndCell{' ', 0});
    for (size_t i = 0; i < text.size(); i++) l[col + i] = WndCell{text[i], a};
    return WND_OK;
}

// Empties the viewer, sets the attribute that empty cells will paint in, and scrolls back to the
// start.
int wnd_text_clear(int w, int id, WndAttr fill) {
    int st;
    Ctl* c = text_of(w, id, &st);
    if (!c) return st;
    TextPart& p = c->as<TextPart>();
    p.lines.clear();
    p.fill = fill;
    p.top = p.left = 0;
    return WND_OK;
}

int wnd_text_line_count(int w, int id) {
    int st;
    Ctl* c = text_of(w, id, &st);
    if (!c) return st;
    return int(c->as<TextPart>().lines.size());
}

int wnd_text_scroll(int w, int id, int top_line) {
    int st;
    Ctl* c = text_of(w, id, &st);
    if (!c) return st;
    TextPart& p = c->as<TextPart>();
    // The clamp keeps the last page full; when there are fewer lines than rows, top is 0.
    p.top = std::clamp(top_line, 0, std::max(0, int(p.lines.size()) - c->rows));
    return WND_OK;
}

}  // namespace plat
