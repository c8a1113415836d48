// Button: Space, Enter or a click posts WND_N_CLICKED; a default button is
// pressed by Enter anywhere in its window (wnd.cpp).
#include <algorithm>

#include "platform/ui/ctl.h"

namespace plat::ui {
namespace {

void button_init(Ctl& c, const WndCtlSpec& want) {
    c.text = std::string(want.text);
    // Default width is the text plus four cells: "OK" gives 6, for "[ OK ]".
    if (c.cols <= 0) c.cols = text_width(want.text) + 4;
}

bool button_key(int w, Ctl& c, int key) {
    // Only Space and Enter are taken, matching button_owns; any other key returns false and goes
    // on to the window.
    if (key != ' ' && key != WND_K_ENTER) return false;
    post_cmd(w, c.id, WND_N_CLICKED);
    return true;
}

void button_mouse(int w, Ctl& c, const WndEvent& ev, int, int) {
    if (ev.key == WND_M_CLICK || ev.key == WND_M_DBLCLICK) post_cmd(w, c.id, WND_N_CLICKED);
}

void button_paint(const Canvas& cv, const Ctl& c, int oy, int ox, bool focused) {
    const Theme& t = theme();
    // The focus colour wins over the control's own attribute, and a default button adds bold on
    // top. Disabled replaces all of that.
    WndAttr a = focused ? t.button_focus : (c.attr ? c.attr : t.button);
    if (c.style & WND_CS_DEFAULT) a |= WND_A_BOLD;
    if (!c.enabled) a = t.disabled;
    // At least two cells, so the front and back brackets exist even when cols is below 2; cv.text
    // then cuts the string to cols.
    std::string s(std::max(c.cols, 2), ' ');
    s.front() = '[';
    s.back() = ']';
    int inner = c.cols - 2, len = std::min(int(c.text.size()), inner);
    // Centres the label between the brackets and cuts it to the inner width: cols 10 with "OK"
    // gives inner 8, len 2, at = 1 + 3 = 4.
    int at = 1 + std::max(0, (inner - len) / 2);
    for (int i = 0; i < len; i++) s[at + i] = c.text[i];
    cv.text(oy, ox, s, a, c.cols);
    // The terminal cursor sits on the first character of the label.
    if (focused) cv.cursor(oy, ox + at);
}

int button_set_text(Ctl& c, std::string_view text) {
    c.text = std::string(text);
    return WND_OK;
}

int button_get_text(const Ctl& c, std::string* out) {
    *out = c.text;
    return WND_OK;
}

// Nothing is added beyond the quoted text the dump already shows.
void button_dump(const Ctl&, std::string*, std::string*, std::string*) {}

bool button_owns(const Ctl&, int key) { return key == WND_K_ENTER || key == ' '; }

}  // namespace

const CtlKind kButtonKind = {
    .name = "button",
    .focusable = true,
    .init = button_init,
    .key = button_key,
    .mouse = button_mouse,
    .paint = button_paint,
    .set_text = button_set_text,
    .get_text = button_get_text,
    .dump = button_dump,
    .owns = button_owns,
};

}  // namespace plat::ui
