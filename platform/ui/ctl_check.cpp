// Check box: Space or a click toggles it and posts WND_N_CLICKED.
#include <algorithm>

#include "platform/ui/ctl.h"

namespace plat::ui {
namespace {

void check_init(Ctl& c, const WndCtlSpec& want) {
    c.text = std::string(want.text);
    // The part must hold a CheckPart before any as<CheckPart>() call; a new box starts unchecked.
    c.part = CheckPart{};
    // Default width: the four cells of "[X] " plus the text.
    if (c.cols <= 0) c.cols = text_width(want.text) + 4;
}

// The state flips before the notification is posted, so a handler that reads it through
// wnd_get_check sees the new value.
void toggle(int w, Ctl& c) {
    bool& on = c.as<CheckPart>().checked;
    on = !on;
    post_cmd(w, c.id, WND_N_CLICKED);
}

bool check_key(int w, Ctl& c, int key) {
    // Only Space toggles; Enter is not taken here, so it returns false and goes on to the window.
    if (key != ' ') return false;
    toggle(w, c);
    return true;
}

void check_mouse(int w, Ctl& c, const WndEvent& ev, int, int) {
    if (ev.key == WND_M_CLICK || ev.key == WND_M_DBLCLICK) toggle(w, c);
}

void check_paint(const Canvas& cv, const Ctl& c, int oy, int ox, bool focused) {
    const Theme& t = theme();
    WndAttr own = c.attr ? c.attr : t.label;
    // Disabled dims the box's own colour instead of switching to the theme's disabled colour.
    if (!c.enabled) own = WndAttr(own | WND_A_DIM);
    WndAttr box_a = focused ? t.check_focus : own;
    // The three-cell box is cut when the control is narrower than that.
    cv.text(oy, ox, c.as<CheckPart>().checked ? "[X]" : "[ ]", box_a, std::min(3, c.cols));
    if (c.cols > 4) cv.text(oy, ox + 4, c.text, own, c.cols - 4);
    // The gap between box and label takes the label's colour, not the focus colour.
    if (c.cols > 3) cv.put(oy, ox + 3, ' ', own);
    // The cursor sits on the mark inside the brackets.
    if (focused) cv.cursor(oy, ox + 1);
}

int check_set_text(Ctl& c, std::string_view text) {
    c.text = std::string(text);
    return WND_OK;
}

int check_get_text(const Ctl& c, std::string* out) {
    *out = c.text;
    return WND_OK;
}

void check_dump(const Ctl& c, std::string*, std::string* extra, std::string*) {
    // Only a checked box adds to the dump; an unchecked one adds nothing.
    if (c.as<CheckPart>().checked) *extra += " checked";
}

}  // namespace

const CtlKind kCheckKind = {
    .name = "check",
    .focusable = true,
    .init = check_init,
    .key = check_key,
    .mouse = check_mouse,
    .paint = check_paint,
    .set_text = check_set_text,
    .get_text = check_get_text,
    .dump = check_dump,
};

}  // namespace plat::ui

namespace plat {

using namespace ui;

int wnd_set_check(int w, int id, bool on) {
    int st;
    Ctl* c = find_ctl(w, id, &st);
    if (!c) return st;
    // The kind is checked first: as<CheckPart>() on another kind's part would make std::get throw.
    if (c->kind != WND_CHECK) return WND_EKIND;
    c->as<CheckPart>().checked = on;
    return WND_OK;
}

int wnd_get_check(int w, int id, bool* on) {
    int st;
    Ctl* c = find_ctl(w, id, &st);
    if (!c) return st;
    if (c->kind != WND_CHECK) return WND_EKIND;
    *on = c->as<CheckPart>().checked;
    return WND_OK;
}

}  // namespace plat
