// Label: static text, one line per row of the control, aligned by its style.
#include "platform/ui/ctl.h"

namespace plat::ui {
namespace {

// Keeps the spec's text as it is; a width of zero or less becomes the width text_width gives for
// that text, and never less than 1.
void label_init(Ctl& c, const WndCtlSpec& want) {
    c.text = std::string(want.text);
    if (c.cols <= 0) c.cols = std::max(1, text_width(want.text));
}

// Draws one split line per row until either the rows or the lines run out, so extra lines are cut
// off and extra rows are left unpainted. Each line is led by its alignment offset in spaces and
// clipped to the control's width. A zero attribute falls back to the theme's label, and a disabled
// label adds dim.
void label_paint(const Canvas& cv, const Ctl& c, int oy, int ox, bool) {
    WndAttr own = c.attr ? c.attr : theme().label;
    if (!c.enabled) own = WndAttr(own | WND_A_DIM);
    auto ls = split_lines(c.text);
    for (int r = 0; r < c.rows && r < int(ls.size()); r++)
        cv.text(oy + r, ox, std::string(aligned(c.cols, int(ls[r].size()), c.style), ' ') + ls[r], own, c.cols);
}

int label_set_text(Ctl& c, std::string_view text) {
    c.text = std::string(text);
    return WND_OK;
}

int label_get_text(const Ctl& c, std::string* out) {
    *out = c.text;
    return WND_OK;
}

// A label adds nothing to a dump.
void label_dump(const Ctl&, std::string*, std::string*, std::string*) {}

}  // namespace

const CtlKind kLabelKind = {
    .name = "label",
    .init = label_init,
    .paint = label_paint,
    .set_text = label_set_text,
    .get_text = label_get_text,
    .dump = label_dump,
};

}  // namespace plat::ui
