// The controls of a window: made by kind, placed, shown, enabled, styled;
// their text through what their kind does with it (ctl_*.cpp). The table
// of kinds is here: a new kind adds its line to ctl_kind().
#include <algorithm>

#include "platform/ui/ui_impl.h"

namespace plat {
namespace ui {

// Maps a WND_ kind number to its behaviour table by position in the array, so the array's order
// must follow the WND_ numbers. Slot 0 is nullptr, so kind 0 is no kind, and any number outside
// 1..n-1 gives nullptr, which wnd_ctl_create turns into WND_EKIND.
const CtlKind* ctl_kind(int kind) {
    // by WND_ kind number
    static const CtlKind* const kinds[] = {
        nullptr, &kLabelKind, &kEditKind, &kCheckKind, &kButtonKind, &kListKind, &kDropdownKind, &kGridKind,
        &kProgressKind, &kTextKind,
    };
    // n is counted from the array, so a line added to the table widens the accepted range with no
    // other change: with these ten slots, kinds 1 to 9 are valid.
    constexpr int n = int(sizeof kinds / sizeof kinds[0]);
    return kind > 0 && kind < n ? kinds[kind] : nullptr;
}

// Tells a handle with no window (WND_EBADWND) apart from a live window that has no control of that
// id (WND_EBADCTL).
Ctl* find_ctl(int w, int id, int* status) {
    Win* p = win(w);
    if (!p) { *status = WND_EBADWND; return nullptr; }
    Ctl* c = ctl(p, id);
    *status = c ? WND_OK : WND_EBADCTL;
    return c;
}

}  // namespace ui

using namespace ui;

// Declares status_ and the named pointer in the caller's scope and returns the status from the
// calling function when the control is missing. It can therefore appear only once per function,
// and only in a function that returns int.
#define CTL_OR_RETURN(c, w, id)              \
    int status_;                             \
    Ctl* c = find_ctl(w, id, &status_);      \
    if (!c) return status_

// ---- public: controls ----------------------------------------------------

int wnd_ctl_create(int h, const WndCtlSpec& s) {
    Win* w = win(h);
    if (!w) return WND_EBADWND;
    const CtlKind* k = ctl_kind(s.kind);
    if (!k) return WND_EKIND;
    // Id 0 is refused; wnd_ctl_destroy writes 0 into w->focus when the focused control goes.
    if (s.id == 0) return WND_EARG;
    // Ids must be unique within a window, because every lookup by id finds a single control.
    if (ctl(w, s.id)) return WND_EDUP;
    Ctl c;
    c.id = s.id;
    c.kind = s.kind;
    c.style = s.style;
    c.row = s.row;
    c.col = s.col;
    // Rows is at least 1, but cols is copied as given: 0 or less is left for the kind's init to
    // replace with a default width.
    c.rows = std::max(s.rows, 1);
    c.cols = s.cols;
    // The HIDDEN and DISABLED style bits only seed these flags; afterwards, wnd_ctl_show and
    // wnd_ctl_enable change them.
    c.visible = !(s.style & WND_CS_HIDDEN);
    c.enabled = !(s.style & WND_CS_DISABLED);
    c.k = k;
    // init runs on the local copy before it is moved into the window, so the kind's part and
    // default width travel with it.
    k->init(c, s);
    w->ctls.push_back(std::move(c));
    return WND_OK;
}

int wnd_ctl_destroy(int h, int id) {
    CTL_OR_RETURN(c, h, id);
    Win* w = win(h);
    // The index comes from the pointer's distance to the vector's start. Erasing shifts later
    // controls down, so any Ctl pointer into this window is stale afterwards.
    w->ctls.erase(w->ctls.begin() + (c - w->ctls.data()));
    // Clears the focus so that it never names a removed control.
    if (w->focus == id) w->focus = 0;
    return WND_OK;
}

bool wnd_ctl_exists(int h, int id) { return ctl(win(h), id) != nullptr; }

int wnd_ctl_kind(int h, int id) {
    Ctl* c = ctl(win(h), id);
    return c ? c->kind : 0;
}

int wnd_ctl_ids(int h, std::vector<int>* out) {
    Win* w = win(h);
    if (!w) return WND_EBADWND;
    out->clear();
    for (auto& c : w->ctls) out->push_back(c.id);
    return WND_OK;
}

int wnd_ctl_move(int h, int id, int row, int col, int rows, int cols) {
    CTL_OR_RETURN(c, h, id);
    // Unlike creation, a move needs real sizes: rows or cols below 1 are refused, not defaulted.
    if (rows < 1 || cols < 1) return WND_EARG;
    c->row = row;
    c->col = col;
    c->rows = rows;
    c->cols = cols;
    // Lets the kind redo what depends on its size; the edit, for one, refits its scroll to the new
    // width.
    if (c->k->placed) c->k->placed(*c);
    return WND_OK;
}

int wnd_ctl_rect(int h, int id, WndRect* out) {
    CTL_OR_RETURN(c, h, id);
    *out = WndRect{c->row, c->col, c->rows, c->cols};
    return WND_OK;
}

int wnd_ctl_enable(int h, int id, bool on) {
    CTL_OR_RETURN(c, h, id);
    c->enabled = on;
    return WND_OK;
}
bool wnd_ctl_enabled(int h, int id) {
    Ctl* c = ctl(win(h), id);
    return c && c->enabled;
}

int wnd_ctl_show(int h, int id, bool on) {
    CTL_OR_RETURN(c, h, id);
    c->visible = on;
    return WND_OK;
}
bool wnd_ctl_visible(int h, int id) {
    Ctl* c = ctl(win(h), id);
    return c && c->visible;
}

int wnd_ctl_set_style(int h, int id, int style) {
    CTL_OR_RETURN(c, h, id);
    // The two state bits are stripped because visibility and enabling live in their own flags; a
    // later set_style therefore leaves them as they are.
    c->style = style & ~(WND_CS_HIDDEN | WND_CS_DISABLED);
    return WND_OK;
}
int wnd_ctl_style(int h, int id) {
    CTL_OR_RETURN(c, h, id);
    return c->style;
}

int wnd_ctl_set_attr(int h, int id, WndAttr a) {
    CTL_OR_RETURN(c, h, id);
    c->attr = a;
    return WND_OK;
}

bool wnd_ctl_owns_key(int h, int id, int key) {
    Ctl* c = ctl(win(h), id);
    // A kind without an owns entry claims no key.
    return c && c->k->owns && c->k->owns(*c, key);
}

int wnd_set_text(int h, int id, std::string_view text) {
    CTL_OR_RETURN(c, h, id);
    // A kind without set_text answers WND_EKIND.
    return c->k->set_text ? c->k->set_text(*c, text) : WND_EKIND;
}

int wnd_get_text(int h, int id, std::string* out) {
    CTL_OR_RETURN(c, h, id);
    // The output is cleared first, so a kind without get_text leaves it empty.
    out->clear();
    return c->k->get_text ? c->k->get_text(*c, out) : WND_EKIND;
}

}  // namespace plat
