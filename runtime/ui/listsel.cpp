// The list-selection window (a list box or a grid of buttons) and popup menus.
// Both hold at most 200 items, so that item ids stay inside their range.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/wnd.h"
#include "runtime/core/status.h"
#include "runtime/core/sysvar.h"
#include "runtime/ui/listsel.h"
#include "runtime/ui/wctl.h"
#include "runtime/ui/wmimpl.h"
#include "runtime/ui/wstack.h"

namespace rt {
namespace {

using namespace plat;

// Shared by select_items and selection_proc through the window's ctx pointer; choice is 1-based
// and stays 0 when the window closes without a pick.
struct Selection {
    int w = 0;
    int choice = 0;
    bool buttons = false;
    int n = 0;
    int per_col = 1;  // buttons in one column
};

void choose(Selection* s, int choice) {
    // The choice is recorded before the window goes, so select_items reads it after the modal
    // wait; it destroys the window again only if it still exists.
    s->choice = choice;
    wm_destroy(s->w);
}

// Arrow keys move between the buttons of the grid, down the columns first.
bool button_move(Selection* s, int key) {
    int fw, id;
    wnd_focus(&fw, &id);
    int i = id - ctlid::MenuFirst;
    // Focus in another window, or on a control that is no button of the grid, returns false so the
    // key is handled elsewhere.
    if (fw != s->w || i < 0 || i >= s->n) return false;
    int to = i;
    switch (key) {
    case WND_K_UP: to = i - 1; break;
    case WND_K_DOWN: to = i + 1; break;
    // Buttons are laid out down the columns, so Left and Right jump by one column's height: with
    // per_col 4, button 5 goes to 1 or to 9.
    case WND_K_LEFT: to = i - s->per_col; break;
    case WND_K_RIGHT: to = i + s->per_col; break;
    case WND_K_HOME: to = 0; break;
    case WND_K_END: to = s->n - 1; break;
    default: return false;
    }
    // Moves past either end stop on the first or last button: with n 10, Right from 9 gives 13,
    // clamped to 9.
    to = std::clamp(to, 0, s->n - 1);
    wnd_set_focus(s->w, ctlid::MenuFirst + to);
    return true;
}

int selection_proc(const WndEvent& ev, void* ctx) {
    auto* s = static_cast<Selection*>(ctx);
    switch (ev.type) {
    case WND_EV_COMMAND:
        // The list reports a 0-based row; a double-click with no row selected is still consumed
        // but chooses nothing.
        if (!s->buttons && ev.ctl == ctlid::ListBase && ev.code == WND_N_DBLCLK) {
            int i = -1;
            wnd_list_selection(s->w, ev.ctl, &i);
            if (i >= 0) choose(s, i + 1);
            return 1;
        }
        if (s->buttons && ev.ctl >= ctlid::MenuFirst && ev.ctl < ctlid::MenuFirst + s->n &&
            ev.code == WND_N_CLICKED) {
            choose(s, ev.ctl - ctlid::MenuFirst + 1);
            return 1;
        }
        return 0;
    case WND_EV_KEY:
        // Only the button grid moves focus itself; in list mode the keys are left to the list box.
        return s->buttons && button_move(s, ev.key);
    case WND_EV_CLOSE:
        // Closing the window is an unchosen end: choice 0.
        choose(s, 0);
        return 1;
    default:
        return 0;
    }
}

// Where the focused control is on the screen: below it the window opens.
bool focus_cell(int* row, int* col) {
    int fw, id;
    wnd_focus(&fw, &id);
    WndRect cr, r;
    if (!fw || !id || wnd_client(fw, &cr) != WND_OK || wnd_ctl_rect(fw, id, &r) != WND_OK) return false;
    int sr_, sc_;
    // The scroll offset is subtracted to turn the control's client cell into a screen cell; the +1
    // on the row puts the window just below the field.
    wnd_scroll_pos(fw, &sr_, &sc_);
    *row = cr.row + r.row - sr_ + 1;
    *col = cr.col + r.col - sc_;
    return true;
}

}  // namespace

namespace ui {

int select_items(StrRef caption, const std::vector<std::string>& all, bool buttons, bool at_focus, IER* st, int initial) {
    if (st) *st = 0;
    // Items past kSelectItemsMax are dropped, which keeps every button id inside the menu id
    // range.
    std::vector<std::string> items(all.begin(), all.begin() + std::min<size_t>(all.size(), kSelectItemsMax));
    if (items.empty()) return 0;
    if (!started() && wnd_init() != WND_OK) {
        if (st) *st = window_error("window system");
        return 0;
    }
    int n = int(items.size());
    size_t longest = 0;
    for (const std::string& t : items) longest = std::max(longest, t.size());
    // Each column is the longest item plus 5 cells: a longest item of 7 gives columns 12 wide.
    int colw = int(longest) + 5;
    int srows, scols;
    wnd_screen_size(&srows, &scols);
    int limit = std::max(1, srows - 2);  // the frame takes two rows
    if (at_focus && sysv_get(sysv::WMAXROW) > 0) limit = std::min<int>(limit, sysv_get(sysv::WMAXROW));
    Selection sel;
    sel.buttons = buttons;
    sel.n = n;
    WinSpec ws;
    ws.kind = wkind::Popup9;
    ws.caption = sv(caption);
    ws.proc = selection_proc;
    ws.ctx = &sel;
    int cols = 1;
    if (buttons) {
        // Too many rows: twice the columns, half the rows, until they fit.
        int per_col = n;
        // Example: 50 buttons, limit 20, colw 12, 80 columns: 2 columns give 25 rows, 4 give 13,
        // which fits, so the window is 13 rows by 48 cells. Doubling stops early when the wider
        // grid would not fit the screen.
        while (per_col > limit && (cols * 2) * colw <= scols - 2) {
            cols *= 2;
            per_col = (n + cols - 1) / cols;
        }
        sel.per_col = per_col;
        ws.rows = per_col;
        ws.cols = cols * colw;
    } else {
        ws.rows = std::min(n, limit);
        ws.cols = colw;
    }
    // The window is never narrower than the caption plus 6 cells.
    ws.cols = std::max<int>(ws.cols, int(caption.n) + 6);
    int frow, fcol;
    if (at_focus && focus_cell(&frow, &fcol)) {
        int orows = ws.rows, ocols = ws.cols;
        wnd_outer_size(WND_WS_BORDER, false, &orows, &ocols);
        // The outer size, frame included, is kept fully on screen by pulling the position back
        // from the right and bottom edges.
        ws.row = std::clamp(frow, 0, std::max(0, srows - orows));
        ws.col = std::clamp(fcol, 0, std::max(0, scols - ocols));
    }
    sel.w = wm_create(ws);
    if (!sel.w) {
        if (st) *st = ier::WindowsControlError;
        return 0;
    }
    if (buttons) {
        for (int i = 0; i < n; i++) {
            WndCtlSpec c;
            c.kind = WND_BUTTON;
            c.id = ctlid::MenuFirst + i;
            c.row = i % sel.per_col;
            c.col = (i / sel.per_col) * colw;
            c.cols = colw - 1;
            c.text = items[size_t(i)];
            wnd_ctl_create(sel.w, c);
        }
        // An out-of-range initial is clamped, so focus always lands on an existing button.
        wnd_set_focus(sel.w, ctlid::MenuFirst + std::clamp(initial, 0, n - 1));
    } else {
        WndCtlSpec c;
        c.kind = WND_LIST;
        c.id = ctlid::ListBase;
        c.rows = ws.rows;
        c.cols = ws.cols;
        wnd_ctl_create(sel.w, c);
        for (const std::string& t : items) wnd_list_add(sel.w, c.id, t);
        wnd_list_select(sel.w, c.id, std::clamp(initial, 0, n - 1));
        wnd_set_focus(sel.w, c.id);
    }
    // A nonzero status from the wait overrides any choice: the caller gets 0 and *st gets the
    // status.
    IER r = wm_modal_wait(sel.w);
    if (wnd_exists(sel.w)) wm_destroy(sel.w);  // no input came: closed unchosen
    if (st) *st = r;
    return r ? 0 : sel.choice;
}

}  // namespace ui

int select_run(const SelectSpec& want, IER* st) {
    std::vector<std::string> items = ui::split_items(want.items, kSelectItemsMax);
    return ui::select_items(want.caption, items, want.buttons, want.at_focus, st, want.initial);
}

int popup_run(StrRef list, int row, int col) {
    std::vector<std::string> items = ui::split_items(list, kSelectItemsMax);
    if (items.empty()) return 0;
    if (!ui::started() && wnd_init() != WND_OK) return 0;
    std::vector<WndMenuItem> menu;
    for (size_t i = 0; i < items.size(); i++) {
        WndMenuItem m;
        m.id = ctlid::PopupFirst + int(i);
        // Doubling each '&' keeps the menu from reading it as a mnemonic marker.
        for (char ch : items[i]) {  // an '&' of the item is shown as it is
            if (ch == '&') m.text += '&';
            m.text += ch;
        }
        menu.push_back(std::move(m));
    }
    if (row < 0 || col < 0) {
        int srows, scols;
        wnd_screen_size(&srows, &scols);
        // Without a usable position the cursor is tried, then a fallback cell half down and a
        // third across the screen.
        if (!wnd_cursor(&row, &col)) {
            row = srows / 2;
            col = scols / 3;
        }
    }
    int id = wnd_popup(ws_top(), row, col, WND_POP_ABOVE, menu);
    // Ids from PopupFirst map to 1-based choices; anything lower, such as a dismissed menu, gives
    // 0.
    return id >= ctlid::PopupFirst ? id - ctlid::PopupFirst + 1 : 0;
}

}  // namespace rt
