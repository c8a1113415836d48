// Menus: the menu bar of a window, popup menus, and the context menus of
// controls. A menu level on screen is a window of its own (SYS_MENU) on top
// of the others, tracked here until a choice or Esc, so the program's
// queue sees only the command of the item chosen.
#include <algorithm>

#include "platform/ui/ui_impl.h"

namespace plat::ui {
namespace {

// Results beside an id chosen and 0 for a closed level. menu_track and menu_choose treat any
// result not above 0 as nothing chosen.
enum { M_LEFT = -2, M_RIGHT = -3, M_ABORT = -4 };
// Set only on the copies held by a popup window, never on the caller's items.
enum { MI_SUB = 0x100 };  // internal: the item opens a submenu

// End of the subtree below item i (exclusive), within [i+1, last).
int sub_end(const std::vector<WndMenuItem>& all, int i, int last) {
    // With levels 0,1,2,1,0 and i = 0, j stops at 4, the first item no deeper than item i.
    int j = i + 1;
    while (j < last && all[j].level > all[i].level) j++;
    return j;
}

bool selectable(const WndMenuItem& m) { return !(m.flags & (WND_MI_SEPARATOR | WND_MI_DISABLED)); }

// Scans the items cyclically, starting one step from from in direction dir, and returns the first
// selectable one, or from when none is. from = -1 with dir 1 starts at item 0; from = n with dir
// -1 starts at the last. The double modulo keeps the index in range, so going up from 0 checks
// item n-1 first.
int popup_step(const Win& p, int from, int dir) {
    int n = int(p.pop.items.size());
    for (int k = 1; k <= n; k++) {
        int i = ((from + dir * k) % n + n) % n;
        if (selectable(p.pop.items[i])) return i;
    }
    return from;
}

// Scrolls until the selection lies in the rows inside the frame. With 7 rows, 5 show, and
// selection 8 with top 0 sets top to 4. A selection of -1 ends with top 0.
void popup_fix_top(Win& p) {
    int vis = std::max(1, p.rect.rows - 2);
    if (p.pop.sel < p.pop.top) p.pop.top = p.pop.sel;
    if (p.pop.sel >= p.pop.top + vis) p.pop.top = p.pop.sel - vis + 1;
    p.pop.top = std::max(0, p.pop.top);
}

// One level of a menu: the items of [first, last) at their least level.
// Returns the id chosen, 0 when this level was closed, or M_LEFT, M_RIGHT
// (move along the menu bar) or M_ABORT (close every level). depth 0 is the
// level opened from the bar or by the program.
int track_level(const std::vector<WndMenuItem>& all, int first, int last, int row, int col, int flags,
                bool in_bar, int depth, int initial) {
    if (first >= last) return 0;
    int lvl = all[first].level;
    // Only items at the least level are shown. Each deeper run belongs to the shown item before it
    // and becomes that item's submenu.
    for (int i = first; i < last; i++) lvl = std::min(lvl, all[i].level);
    std::vector<int> src;  // index in `all` of each shown item
    Win p;
    p.sys = SYS_MENU;
    p.style = WND_WS_BORDER;
    // A row needs four cells beside its label (two frame sides, the check column and a blank),
    // plus one more for a submenu's arrow.
    int width = 4;
    for (int i = first; i < last; i++) {
        if (all[i].level != lvl) continue;
        WndMenuItem m = all[i];
        if (sub_end(all, i, last) > i + 1) m.flags |= MI_SUB;
        int hot;
        width = std::max(width, int(menu_label(m.text, &hot).size()) + ((m.flags & MI_SUB) ? 5 : 4));
        p.pop.items.push_back(m);
        src.push_back(i);
    }
    State& s = st();
    int n = int(p.pop.items.size());
    // The popup never exceeds the screen: 30 items on 24 rows give 24 rows, 22 items visible and
    // the rest reached by scrolling.
    p.rect.rows = std::min(n + 2, std::max(3, s.rows));
    p.rect.cols = std::min(width, std::max(4, s.cols));
    // WND_POP_ABOVE puts the bottom frame just above row. The popup is then moved up to fit above
    // the screen's bottom and left to fit its right edge, never past 0.
    p.rect.row = (flags & WND_POP_ABOVE) ? row - p.rect.rows : row;
    if (p.rect.row + p.rect.rows > s.rows) p.rect.row = s.rows - p.rect.rows;
    p.rect.row = std::max(0, p.rect.row);
    p.rect.col = std::clamp(col, 0, std::max(0, s.cols - p.rect.cols));
    // A valid, selectable initial wins. Otherwise the first selectable item is used, or -1 when no
    // item can be chosen.
    p.pop.sel = initial >= 0 && initial < n && selectable(p.pop.items[initial]) ? initial : popup_step(p, -1, 1);
    if (p.pop.sel >= 0 && !selectable(p.pop.items[p.pop.sel])) p.pop.sel = -1;
    // The popup goes on top of s.wins, so paint draws it last and hit finds it first. From here on
    // it is reached only through its handle, because nested levels push windows and may move it in
    // memory.
    p.h = s.next_handle++;
    popup_fix_top(p);
    s.wins.push_back(std::move(p));
    int h = s.wins.back().h;

    auto open_sub = [&](int k) {
        int i = src[k];
        Win* q = win(h);
        // The submenu opens at item k's screen row (one below the frame, less the scroll),
        // starting on this popup's right frame column.
        int r = q->rect.row + 1 + (k - q->pop.top), c = q->rect.col + q->rect.cols - 1;
        return track_level(all, i + 1, sub_end(all, i, last), r, c, 0, in_bar, depth + 1, -1);
    };
    // Enter on item k: its id, or what its submenu gives (0: stay here).
    auto choose = [&](int k) {
        if (!(win(h)->pop.items[k].flags & MI_SUB)) return win(h)->pop.items[k].id;
        return open_sub(k);
    };
    int result = 0;
    for (;;) {
        WndEvent ev;
        // A failed wait, or the popup gone, closes every level; 0 means there is no event yet.
        int r = wait_internal(&ev);
        Win* q = win(h);
        if (r < 0 || !q) { result = M_ABORT; break; }
        if (r == 0) continue;
        int key = 0;
        if (ev.type == WND_EV_MOUSE) {
            const WndRect& R = q->rect;
            // Any mouse event outside this level, a click or not, closes every level.
            bool inside = ev.row >= R.row && ev.row < R.row + R.rows && ev.col >= R.col && ev.col < R.col + R.cols;
            if (!inside) { result = M_ABORT; break; }
            int k = q->pop.top + ev.row - R.row - 1;
            if (ev.key != WND_M_CLICK && ev.key != WND_M_DBLCLICK) continue;
            // Only clicks and double clicks act. Rows past the items and the bottom frame row are
            // ignored, and a separator or disabled item beeps.
            if (k < 0 || k >= n || ev.row == R.row + R.rows - 1) continue;
            if (!selectable(q->pop.items[k])) { beep(); continue; }
            q->pop.sel = k;
            // A click becomes Enter on that item and takes the same path as the keys.
            key = WND_K_ENTER;
        } else if (ev.type == WND_EV_KEY) {
            key = ev.key;
        } else {
            continue;
        }
        // Taken before the key is handled. Right on a submenu item falls through to the Enter
        // branch and opens it. Right on a plain item moves along the bar, or does nothing outside
        // the bar.
        bool sub = q->pop.sel >= 0 && (q->pop.items[q->pop.sel].flags & MI_SUB);
        int pick = -1;  // item to choose
        if (key == WND_K_UP || key == WND_K_DOWN) {
            q->pop.sel = popup_step(*q, q->pop.sel, key == WND_K_UP ? -1 : 1);
        } else if (key == WND_K_HOME || key == WND_K_PGUP) {
            q->pop.sel = popup_step(*q, -1, 1);
        } else if (key == WND_K_END || key == WND_K_PGDN) {
            q->pop.sel = popup_step(*q, n, -1);
        } else if (key == WND_K_ESC) {
            result = 0;
            break;
        } else if (key == WND_K_LEFT) {
            // In a submenu, Left closes only that level and its parent stays open. At the top
            // level it moves along the bar; in a popup not opened from the bar it does nothing.
            if (depth > 0) { result = 0; break; }
            if (in_bar) { result = M_LEFT; break; }
        } else if (key == WND_K_RIGHT && !sub) {
            if (in_bar) { result = M_RIGHT; break; }
        } else if (key == WND_K_ENTER || key == ' ' || key == WND_K_RIGHT) {
            pick = q->pop.sel;
        } else if (key > 32 && key < 256) {
            for (int k = 0; k < n && pick < 0; k++) {
                int hot;
                std::string t = menu_label(q->pop.items[k].text, &hot);
                if (hot < 0) hot = 0;
                if (selectable(q->pop.items[k]) && hot < int(t.size()) && lower((unsigned char)t[hot]) == lower(key))
                    pick = k;
            }
            if (pick < 0) beep();
        } else {
            beep();
        }
        if (pick >= 0) {
            q->pop.sel = pick;
            int rr = choose(pick);
            // Any nonzero result ends this level too. So M_RIGHT from a plain item in a submenu
            // moves along the bar, and M_ABORT closes every level.
            if (rr != 0) { result = rr; break; }
        }
        // Looked up again, because the submenu's window may have moved this popup in memory.
        if ((q = win(h))) popup_fix_top(*q);
    }
    // The popup is removed by index on every way out, so nested levels go innermost first.
    int i = win_index(h);
    if (i >= 0) s.wins.erase(s.wins.begin() + i);
    return result;
}

// A bar item without a submenu waits for Enter (or a move) on the bar itself.
int track_bar_leaf() {
    // Enter, Space and Down return 1, which menu_track turns into the item's id. Any mouse event
    // closes the bar.
    for (;;) {
        WndEvent ev;
        int r = wait_internal(&ev);
        if (r < 0) return M_ABORT;
        if (r == 0) continue;
        if (ev.type == WND_EV_MOUSE) return M_ABORT;
        if (ev.type != WND_EV_KEY) continue;
        switch (ev.key) {
        case WND_K_ENTER: case ' ': case WND_K_DOWN: return 1;
        case WND_K_LEFT: return M_LEFT;
        case WND_K_RIGHT: return M_RIGHT;
        case WND_K_ESC: return 0;
        default: beep();
        }
    }
}

}  // namespace

// Works on a copy of the items and on the positions of the level 0 items. Left and Right wrap
// around the bar, so Left on the first of three items opens the third. The id, if any, is posted
// to h after quiet is lowered, and is also returned.
int menu_track(int h, int index) {
    Win* w = win(h);
    if (!w || w->menu.empty()) return 0;
    std::vector<WndMenuItem> all = w->menu;  // the window may change while tracking
    std::vector<int> tops;
    for (int i = 0; i < int(all.size()); i++)
        if (all[i].level == 0) tops.push_back(i);
    if (tops.empty()) return 0;
    int n = int(tops.size());
    // An index past the end opens the last item: index 9 with 3 bar items opens item 2.
    int cur = std::clamp(index, 0, n - 1);
    State& s = st();
    s.quiet++;
    int chosen = 0;
    for (;;) {
        w = win(h);
        if (!w) break;
        w->menu_hot = cur;
        std::vector<int> cols, widths;
        bar_layout(*w, &cols, &widths);
        WndRect cr;
        client_rect(*w, &cr);
        int i = tops[cur];
        int end = sub_end(all, i, int(all.size()));
        int r;
        if (end > i + 1) {
            // The popup opens on the client area's top row, one column left of the bar item, so
            // its labels start under the bar label.
            r = track_level(all, i + 1, end, cr.row, cols[cur] - 1, 0, true, 0, -1);
        } else {
            r = track_bar_leaf();
            // A disabled item without a submenu gives 0 and closes the bar with nothing chosen.
            if (r == 1) r = (all[i].flags & WND_MI_DISABLED) ? 0 : all[i].id;
        }
        if (r == M_LEFT) { cur = (cur + n - 1) % n; continue; }
        if (r == M_RIGHT) { cur = (cur + 1) % n; continue; }
        // M_ABORT and 0 both end the tracking with nothing chosen.
        chosen = r > 0 ? r : 0;
        break;
    }
    if ((w = win(h))) w->menu_hot = -1;
    s.quiet--;
    if (chosen) post_cmd(h, chosen, WND_N_CLICKED);
    return chosen;
}

// Only bar items with a marked letter match, ignoring case. idx counts level 0 items alone, so it
// is the index menu_track expects. true means a menu was opened, whatever was then chosen.
bool menu_hotkey(int h, int key) {
    Win* w = win(h);
    if (!w || w->menu.empty()) return false;
    int idx = 0;
    for (auto& m : w->menu) {
        if (m.level != 0) continue;
        int hot;
        std::string t = menu_label(m.text, &hot);
        if (hot >= 0 && lower((unsigned char)t[hot]) == lower(key)) {
            menu_track(h, idx);
            return true;
        }
        idx++;
    }
    return false;
}


// A popup of items at a screen cell, its focus changes unreported: the id
// chosen, 0 for none.
int menu_choose(const std::vector<WndMenuItem>& items, int row, int col, int flags, int initial) {
    st().quiet++;
    // Not opened from the bar, so Left and Right never leave the popup.
    int r = track_level(items, 0, int(items.size()), row, col, flags, false, 0, initial);
    st().quiet--;
    return r > 0 ? r : 0;
}

void ctl_menu_open(int h, int id, int row, int col) {
    Ctl* c = ctl(win(h), id);
    if (!c || c->menu.empty()) return;
    std::vector<WndMenuItem> items = c->menu;  // the control may go while the menu is open
    int chosen = menu_choose(items, row, col, 0, -1);
    // Posted only while the window still exists.
    if (chosen && win(h)) post_cmd(h, chosen, WND_N_CLICKED);
}

// Drops each & and keeps the character after it, so && gives one &. hot is the position, in the
// result, of the first marked character, or -1: "Save &As" gives "Save As" with hot 5, "R&&D"
// gives "R&D" with hot -1, and a final lone & stays.
std::string menu_label(std::string_view text, int* hot) {
    std::string out;
    *hot = -1;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '&' && i + 1 < text.size()) {
            i++;
            if (text[i] != '&' && *hot < 0) *hot = int(out.size());
        }
        out += text[i];
    }
    return out;
}

// Each level 0 item takes its label length plus one blank on each side, placed left to right from
// inside the frame. File and Edit in a window at column 0 without a border get columns 0 and 6,
// both 6 wide.
void bar_layout(const Win& w, std::vector<int>* cols, std::vector<int>* widths) {
    int b = (w.style & WND_WS_BORDER) ? 1 : 0;
    int x = w.rect.col + b;
    cols->clear();
    widths->clear();
    for (auto& m : w.menu) {
        if (m.level != 0) continue;
        int hot;
        int n = int(menu_label(m.text, &hot).size()) + 2;
        cols->push_back(x);
        widths->push_back(n);
        x += n;
    }
}

// ---- painting --------------------------------------------------------------

namespace {

// A menu label with its key letter underlined.
void menu_text(const Canvas& cv, int r, int c, std::string_view raw, WndAttr a, int width) {
    int hot;
    std::string t = menu_label(raw, &hot);
    cv.text(r, c, t, a, width);
    // The underline is drawn only when the marked letter falls within the width drawn.
    if (hot >= 0 && hot < width) cv.put(r, c + hot, t[hot], WndAttr(a | WND_A_UNDERLINE));
}

}  // namespace

// Blanks the bar row between the frame sides, then draws each item at its bar_layout place. The
// highlighted item keeps its highlight even when disabled.
void paint_menu_bar(const Canvas& cv, const Win& w) {
    const Theme& t = theme();
    const WndRect& R = w.rect;
    int b = (w.style & WND_WS_BORDER) ? 1 : 0;
    int row = R.row + b;
    cv.text(row, R.col + b, "", t.menubar, R.cols - 2 * b);
    std::vector<int> cols, widths;
    bar_layout(w, &cols, &widths);
    int k = 0;
    for (auto& m : w.menu) {
        if (m.level != 0) continue;
        WndAttr a = k == w.menu_hot ? t.menubar_hot
                  : (m.flags & WND_MI_DISABLED) ? WndAttr(t.menubar | WND_A_DIM) : t.menubar;
        cv.put(row, cols[k], ' ', a);
        menu_text(cv, row, cols[k] + 1, m.text, a, widths[k] - 2);
        cv.put(row, cols[k] + widths[k] - 1, ' ', a);
        k++;
    }
}

void paint_menu_popup(const Canvas& cv, const Win& w) {
    const Theme& t = theme();
    const WndRect& R = w.rect;
    int vis = R.rows - 2, n = int(w.pop.items.size());
    // Only the rows from top down to the bottom frame are drawn. A separator becomes a line joined
    // to both frame sides.
    for (int k = 0; k < vis && w.pop.top + k < n; k++) {
        const WndMenuItem& m = w.pop.items[w.pop.top + k];
        int r = R.row + 1 + k;
        if (m.flags & WND_MI_SEPARATOR) {
            cv.glyph(r, R.col, WND_G_LTEE, t.popup);
            for (int c = R.col + 1; c < R.col + R.cols - 1; c++) cv.glyph(r, c, WND_G_HLINE, t.popup);
            cv.glyph(r, R.col + R.cols - 1, WND_G_RTEE, t.popup);
            continue;
        }
        WndAttr a = w.pop.top + k == w.pop.sel ? t.popup_sel : (m.flags & WND_MI_DISABLED) ? t.popup_dis : t.popup;
        int width = R.cols - 2;
        // The first column inside the frame holds the check mark; the label takes the rest.
        cv.text(r, R.col + 1, (m.flags & WND_MI_CHECKED) ? "*" : " ", a, 1);
        menu_text(cv, r, R.col + 2, m.text, a, width - 1);
        if (m.flags & MI_SUB) cv.glyph(r, R.col + R.cols - 2, WND_G_RARROW, a);
    }
    // Scroll marks sit on the top and bottom frame next to the right corner: 30 items with 22
    // visible and top 3 show both.
    if (w.pop.top > 0) cv.glyph(R.row, R.col + R.cols - 2, WND_G_UARROW, t.popup);
    if (w.pop.top + vis < n) cv.glyph(R.row + R.rows - 1, R.col + R.cols - 2, WND_G_DARROW, t.popup);
}

}  // namespace plat::ui

// ---- public ----------------------------------------------------------------

namespace plat {

using namespace ui;

namespace {
// Only a negative level is refused.
int check_items(const std::vector<WndMenuItem>& items) {
    for (auto& m : items)
        if (m.level < 0) return WND_EARG;
    return WND_OK;
}
}  // namespace

// Replaces the bar items as given; nothing is painted here.
int wnd_menu_set(int h, const std::vector<WndMenuItem>& items) {
    Win* w = win(h);
    if (!w) return WND_EBADWND;
    if (check_items(items) != WND_OK) return WND_EARG;
    w->menu = items;
    return WND_OK;
}

int wnd_menu_open(int h, int index) {
    if (wnd_init() != WND_OK) return WND_EINIT;
    Win* w = win(h);
    if (!w) return WND_EBADWND;
    if (w->menu.empty()) return WND_EARG;
    return menu_track(h, index);
}

// h may be 0 for no window. An empty list returns 0 without showing anything.
int wnd_popup(int h, int row, int col, int flags, const std::vector<WndMenuItem>& items) {
    if (wnd_init() != WND_OK) return WND_EINIT;
    if (h && !win(h)) return WND_EBADWND;
    if (items.empty()) return 0;
    if (check_items(items) != WND_OK) return WND_EARG;
    return menu_choose(items, row, col, flags, -1);
}

int wnd_ctl_set_menu(int h, int id, const std::vector<WndMenuItem>& items) {
    int status;
    Ctl* c = find_ctl(h, id, &status);
    if (!c) return status;
    if (check_items(items) != WND_OK) return WND_EARG;
    c->menu = items;
    return WND_OK;
}

}  // namespace plat
