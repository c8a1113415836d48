// Drop-down list: the selected item in one row; Up and Down move the
// selection, Space, Enter, Alt+Down or a click open the list as a popup
// under the text (menu.cpp tracks it).
#include <algorithm>

#include "platform/ui/ctl.h"
#include "platform/ui/ui_impl.h"

namespace plat::ui {
namespace {

// Takes a handle and id, not a Ctl&, because it does not keep the control across menu_choose:
// afterwards it looks up the window and control again and does nothing when the control is gone.
void dropdown_open(int h, int id) {
    Win* w = win(h);
    Ctl* c = ctl(w, id);
    // An empty list opens no popup.
    if (!c || c->as<ListPart>().items.empty()) return;
    const ListPart& p = c->as<ListPart>();
    std::vector<WndMenuItem> items;
    for (size_t i = 0; i < p.items.size(); i++) {
        WndMenuItem m;
        // Menu ids start at 1, so item i is id i+1 and a result r maps back to r-1; a result of 0
        // or less means nothing was chosen.
        m.id = int(i) + 1;
        // a '&' in an item is an ordinary character here
        for (char ch : p.items[i]) {
            // Each '&' is doubled so the menu shows it literally: "A&B" becomes "A&&B".
            if (ch == '&') m.text += '&';
            m.text += ch;
        }
        items.push_back(std::move(m));
    }
    WndRect cr;
    client_rect(*w, &cr);
    // The screen cell comes from the client area's corner plus the control's place, less the
    // window's scroll, one row below the control.
    int row = cr.row + c->row - w->scr_row + 1, col = cr.col + c->col - w->scr_col - 2;  // items under the text
    // The current selection is passed to menu_choose along with the items.
    int r = menu_choose(items, row, col, 0, p.sel);
    w = win(h);
    c = ctl(w, id);
    if (!c || r <= 0) return;
    ListPart& q = c->as<ListPart>();
    // SELCHANGE is posted only when the choice differs from the present selection, while SELENDOK
    // follows every choice.
    if (r - 1 != q.sel) {
        q.sel = r - 1;
        post_cmd(h, id, WND_N_SELCHANGE);
    }
    post_cmd(h, id, WND_N_SELENDOK);
}

bool dropdown_key(int w, Ctl& c, int key) {
    if (key == WND_K_UP || key == WND_K_DOWN) {
        const ListPart& p = c.as<ListPart>();
        // Up stops at 0, so Up from no selection (-1) also selects the first item. The key is
        // taken even on an empty list.
        if (!p.items.empty()) rows_move(w, c, key == WND_K_UP ? std::max(0, p.sel - 1) : p.sel + 1);
        return true;
    }
    // Alt+Down arrives as the Down key with the Alt flag set.
    if (key == ' ' || key == WND_K_ENTER || key == (WND_K_DOWN | WND_K_ALT)) {
        dropdown_open(w, c.id);
        return true;
    }
    return false;
}

void dropdown_mouse(int w, Ctl& c, const WndEvent& ev, int, int) {
    if (ev.key == WND_M_CLICK || ev.key == WND_M_DBLCLICK) dropdown_open(w, c.id);
}

void dropdown_paint(const Canvas& cv, const Ctl& c, int oy, int ox, bool focused) {
    const Theme& t = theme();
    const ListPart& p = c.as<ListPart>();
    WndAttr a = !c.enabled ? t.disabled : focused ? t.edit_focus : t.edit;
    // A selection outside the items shows an empty field.
    std::string s = p.sel >= 0 && p.sel < int(p.items.size()) ? p.items[p.sel] : std::string();
    // The last cell is kept for the arrow; the cells after the text are drawn as empty field
    // cells.
    for (int x = 0; x + 1 < c.cols; x++) cv.put(oy, ox + x, x < int(s.size()) ? s[x] : ' ', a, x >= int(s.size()));
    cv.glyph(oy, ox + c.cols - 1, WND_G_DARROW, a);
    if (focused) cv.cursor(oy, ox);
}

}  // namespace

const CtlKind kDropdownKind = {
    .name = "dropdown",
    .focusable = true,
    .rows = &kListRows,
    .init = list_init,
    .key = dropdown_key,
    .mouse = dropdown_mouse,
    .paint = dropdown_paint,
    .set_text = rows_set_text,
    .get_text = rows_get_text,
    .dump = list_dump,
    .owns = rows_owns,
};

}  // namespace plat::ui
