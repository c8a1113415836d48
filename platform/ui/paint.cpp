// The painter: every window, frame and control drawn into the screen of
// cells that both backends share. The whole screen is drawn afresh each
// time; at 80 x 24 cells that costs less than keeping track of what changed,
// and the terminal library sends only the cells that differ. Each control
// kind draws itself (ctl_*.cpp), the menus in menu.cpp.
#include <algorithm>

#include "platform/ui/ui_impl.h"

namespace plat::ui {
namespace {

// Terminal defaults for windows and labels, so that the program looks like
// the terminal it runs in; colour marks what can be typed into and where the
// focus is.
const Theme kColour = {
    0, 0, wnd_attr_fg(WND_CYAN | WND_BRIGHT, WND_A_BOLD), WND_A_BOLD,
    wnd_attr(WND_BLACK, WND_CYAN, WND_A_BOLD), wnd_attr(WND_BLACK, WND_WHITE),
    wnd_attr(WND_WHITE | WND_BRIGHT, WND_BLUE, WND_A_BOLD), 0, WND_A_DIM,
    wnd_attr(WND_WHITE | WND_BRIGHT, WND_BLUE), wnd_attr(WND_BLACK, WND_CYAN), WND_A_UNDERLINE,
    wnd_attr(WND_BLACK, WND_WHITE), 0, wnd_attr(WND_BLACK, WND_CYAN, WND_A_BOLD),
    wnd_attr(WND_BLACK, WND_CYAN), wnd_attr(WND_BLACK, WND_WHITE), wnd_attr(WND_BLACK, WND_CYAN),
    WND_A_BOLD | WND_A_UNDERLINE, wnd_attr_fg(WND_CYAN), WND_A_DIM,
    wnd_attr(WND_BLACK | WND_BRIGHT, WND_BLACK), wnd_attr(WND_BLACK, WND_WHITE),
    wnd_attr(WND_WHITE | WND_BRIGHT, WND_BLUE, WND_A_BOLD), wnd_attr(WND_BLACK | WND_BRIGHT, WND_WHITE),
    wnd_attr_fg(WND_CYAN | WND_BRIGHT, WND_A_BOLD), wnd_attr_fg(WND_YELLOW | WND_BRIGHT, WND_A_BOLD),
    wnd_attr_fg(WND_RED | WND_BRIGHT, WND_A_BOLD), true,
};

// theme picks this one when st().mono is set; it uses attributes only, no colours.
const Theme kMono = {
    0, 0, WND_A_BOLD, 0, WND_A_REVERSE | WND_A_BOLD, WND_A_REVERSE, WND_A_BOLD, 0, WND_A_DIM,
    WND_A_UNDERLINE, WND_A_REVERSE, WND_A_UNDERLINE | WND_A_DIM, 0, 0, WND_A_REVERSE, WND_A_REVERSE,
    WND_A_UNDERLINE, WND_A_REVERSE, WND_A_BOLD | WND_A_UNDERLINE, 0, WND_A_DIM, 0, 0, WND_A_REVERSE,
    WND_A_DIM, WND_A_BOLD, WND_A_BOLD, WND_A_BOLD, false,
};

// The overlap of two rectangles, with zero rather than negative size when they do not meet. A 24
// by 80 screen and a 10 by 20 rectangle at 20,70 give 4 by 10 at 20,70.
WndRect intersect(const WndRect& a, const WndRect& b) {
    int r0 = std::max(a.row, b.row), c0 = std::max(a.col, b.col);
    int r1 = std::min(a.row + a.rows, b.row + b.rows), c1 = std::min(a.col + a.cols, b.col + b.cols);
    return WndRect{r0, c0, std::max(0, r1 - r0), std::max(0, c1 - c0)};
}

WndRect screen_rect() { return WndRect{0, 0, st().rows, st().cols}; }

// Edges first, then the corners over their ends.
void box(const Canvas& cv, const WndRect& R, WndAttr a) {
    int r1 = R.row + R.rows - 1, c1 = R.col + R.cols - 1;
    for (int c = R.col + 1; c < c1; c++) {
        cv.glyph(R.row, c, WND_G_HLINE, a);
        cv.glyph(r1, c, WND_G_HLINE, a);
    }
    for (int r = R.row + 1; r < r1; r++) {
        cv.glyph(r, R.col, WND_G_VLINE, a);
        cv.glyph(r, c1, WND_G_VLINE, a);
    }
    cv.glyph(R.row, R.col, WND_G_ULCORNER, a);
    cv.glyph(R.row, c1, WND_G_URCORNER, a);
    cv.glyph(r1, R.col, WND_G_LLCORNER, a);
    cv.glyph(r1, c1, WND_G_LRCORNER, a);
}

// Draws into a canvas clipped to the window's on-screen part: background, frame and caption first.
// A menu window then gets only its items; other windows get the bar, the scroll marks and the
// visible controls. keys says whether the focused control is drawn with the focus.
void paint_win(Win& w, bool active, bool keys) {
    const Theme& t = theme();
    const WndRect& R = w.rect;
    Canvas cv{intersect(R, screen_rect())};
    bool menu = w.sys == SYS_MENU;
    cv.fill(R, menu ? t.popup : t.body);
    if (w.style & WND_WS_BORDER) {
        WndAttr fa = menu ? t.popup : active ? t.frame_active : t.frame;
        // A message box's frame colour follows its kind.
        if (w.sys == SYS_BOX)
            fa = w.box_kind == WND_MB_ERROR ? t.box_err : w.box_kind == WND_MB_WARNING ? t.box_warn : t.box_info;
        box(cv, R, fa);
        if (!w.caption.empty() && R.cols > 4) {
            std::string cap = " " + w.caption + " ";
            // Leaves two cells at each end, so a 10 column window shows at most 6 caption
            // characters, blanks included.
            if (int(cap.size()) > R.cols - 4) cap = cap.substr(0, R.cols - 4);
            cv.text(R.row, R.col + 2, cap, active ? t.caption_active : t.caption);
        }
    }
    if (menu) {
        paint_menu_popup(cv, w);
        return;
    }
    WndRect cr;
    client_rect(w, &cr);
    if (!w.menu.empty()) paint_menu_bar(cv, w);
    // scroll marks on the frame when the content is larger than the client
    if (w.style & WND_WS_BORDER) {
        WndAttr fa = active ? t.frame_active : t.frame;
        int rc = R.col + R.cols - 1, br = R.row + R.rows - 1;
        // Arrows on the right frame show content above or below the client rows; arrows on the
        // bottom frame show content to the left or right.
        if (w.ext_rows > cr.rows) {
            if (w.scr_row > 0) cv.glyph(cr.row, rc, WND_G_UARROW, fa);
            if (w.scr_row + cr.rows < w.ext_rows) cv.glyph(cr.row + cr.rows - 1, rc, WND_G_DARROW, fa);
        }
        if (w.ext_cols > cr.cols) {
            if (w.scr_col > 0) cv.glyph(br, cr.col, WND_G_LARROW, fa);
            if (w.scr_col + cr.cols < w.ext_cols) cv.glyph(br, cr.col + cr.cols - 1, WND_G_RARROW, fa);
        }
    }
    // Controls are clipped to the client area, so scrolled content never covers the frame or the
    // bar.
    Canvas cc{intersect(cr, screen_rect())};
    int focus = keys ? effective_ctl(w) : 0;
    for (auto& c : w.ctls) {
        if (!c.visible) continue;
        // Maps content to screen: client row 2, control row 5 and scroll row 3 put the control on
        // screen row 4.
        c.k->paint(cc, c, cr.row + c.row - w.scr_row, cr.col + c.col - w.scr_col, keys && c.id == focus);
    }
}

// Shades only modal and system windows, when the theme has shadows and the window is not
// maximized. The shadow covers two columns past the right edge, starting one row down, and the row
// below from the third column on; each cell keeps its glyph bit. It is drawn right after its
// window, so windows drawn later cover it.
void paint_shadow(const Win& w) {
    const Theme& t = theme();
    if (!t.shadows || (w.style & WND_WS_MAXIMIZE)) return;
    if (!(w.style & WND_WS_MODAL) && w.sys == SYS_NONE) return;
    State& s = st();
    const WndRect& R = w.rect;
    auto shade = [&](int r, int c) {
        if (r < 0 || c < 0 || r >= s.rows || c >= s.cols) return;
        WndCell& cell = s.screen[r * s.cols + c];
        cell.attr = WndAttr((cell.attr & WND_A_GLYPH) | t.shadow);
    };
    for (int r = R.row + 1; r <= R.row + R.rows; r++) {
        shade(r, R.col + R.cols);
        shade(r, R.col + R.cols + 1);
    }
    for (int c = R.col + 2; c < R.col + R.cols; c++) shade(R.row + R.rows, c);
}

}  // namespace

const Theme& theme() { return st().mono ? kMono : kColour; }

// The empty cells of edit fields: a dump shows them as '_' so that a text
// dump shows where the fields are and how long they are.
std::vector<char>& field_mask() {
    // A single row-major mask matching s.screen, sized and cleared by paint and set by put.
    static std::vector<char>* m = new std::vector<char>;
    return *m;
}

bool Canvas::in(int r, int c) const {
    return r >= clip.row && r < clip.row + clip.rows && c >= clip.col && c < clip.col + clip.cols;
}

// Every write sets or clears the field mark, so drawing over a field removes it.
void Canvas::put(int r, int c, char ch, WndAttr a, bool field) const {
    if (!in(r, c)) return;
    State& s = st();
    s.screen[r * s.cols + c] = WndCell{ch, a};
    field_mask()[r * s.cols + c] = field;
}

// The glyph bit tells the screen dump to read ch as a glyph code.
void Canvas::glyph(int r, int c, char g, WndAttr a) const { put(r, c, g, WndAttr(a | WND_A_GLYPH)); }

// A negative width means the text's own length. Otherwise the text is cut or padded with blanks,
// so OK at width 5 fills 5 cells.
void Canvas::text(int r, int c, std::string_view t, WndAttr a, int width) const {
    int n = width < 0 ? int(t.size()) : width;
    for (int i = 0; i < n; i++) put(r, c + i, i < int(t.size()) ? t[i] : ' ', a);
}

void Canvas::fill(const WndRect& R, WndAttr a) const {
    for (int r = R.row; r < R.row + R.rows; r++)
        for (int c = R.col; c < R.col + R.cols; c++) put(r, c, ' ', a);
}

// Within one paint, the last control to place the cursor wins; a place outside the clip is
// ignored.
void Canvas::cursor(int r, int c) const {
    State& s = st();
    if (!in(r, c)) return;
    s.cur_row = r;
    s.cur_col = c;
    s.cur_on = true;
}

// The text's offset within its field, rounded down when centred. Width 10 and length 3 give 7 when
// right-aligned and 3 when centred; text as wide as the field or wider starts at 0.
int aligned(int width, int len, int align) {
    if (len >= width) return 0;
    if (align & WND_CS_RIGHT) return width - len;
    if (align & WND_CS_CENTRE) return (width - len) / 2;
    return 0;
}

// Clears the cells, the field mask and the cursor, then draws the windows in s.wins order, so
// later windows lie on top.
void paint() {
    State& s = st();
    size_t n = size_t(s.rows) * size_t(s.cols);
    s.screen.assign(n, WndCell{});
    field_mask().assign(n, 0);
    s.cur_on = false;
    // the window that looks active: menus leave the look to the window below
    int look = 0;
    // The topmost window that is visible, enabled, has no modal children and is not a menu.
    for (size_t i = s.wins.size(); i-- > 0;) {
        const Win& w = s.wins[i];
        if (w.visible && w.enabled && w.modal_kids == 0 && w.sys != SYS_MENU) {
            look = w.h;
            break;
        }
    }
    bool menu_open = false;
    for (auto& w : s.wins) menu_open = menu_open || w.sys == SYS_MENU;
    for (auto& w : s.wins) {
        if (!w.visible) continue;
        // While any menu is open, no control is drawn with the focus.
        paint_win(w, w.h == look, w.h == look && !menu_open);
        paint_shadow(w);
    }
}

// Finds the topmost visible window under the cell. On its bar row it reports the bar and the item
// there, or -1 between or past items. Inside the client area it adds the scroll and picks the last
// visible control covering the cell, so later controls win. A frame cell gives the window alone.
void hit(int row, int col, int* wh, int* id, bool* menubar, int* bar_item) {
    State& s = st();
    *wh = 0;
    *id = 0;
    *menubar = false;
    *bar_item = -1;
    for (size_t i = s.wins.size(); i-- > 0;) {
        Win& w = s.wins[i];
        const WndRect& R = w.rect;
        if (!w.visible || row < R.row || row >= R.row + R.rows || col < R.col || col >= R.col + R.cols) continue;
        *wh = w.h;
        int b = (w.style & WND_WS_BORDER) ? 1 : 0;
        if (!w.menu.empty() && row == R.row + b) {
            *menubar = true;
            std::vector<int> cols, widths;
            bar_layout(w, &cols, &widths);
            for (size_t k = 0; k < cols.size(); k++)
                if (col >= cols[k] && col < cols[k] + widths[k]) *bar_item = int(k);
            return;
        }
        WndRect cr;
        client_rect(w, &cr);
        if (row < cr.row || row >= cr.row + cr.rows || col < cr.col || col >= cr.col + cr.cols) return;
        int r = row - cr.row + w.scr_row, c = col - cr.col + w.scr_col;
        for (size_t k = w.ctls.size(); k-- > 0;) {
            const Ctl& x = w.ctls[k];
            if (x.visible && r >= x.row && r < x.row + x.rows && c >= x.col && c < x.col + x.cols) {
                *id = x.id;
                return;
            }
        }
        return;
    }
}

}  // namespace plat::ui
