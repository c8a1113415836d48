// Progress bar: pos of range, drawn as full cells then shaded ones.
#include <algorithm>

#include "platform/ui/ctl.h"

namespace plat::ui {
namespace {

void progress_init(Ctl& c, const WndCtlSpec& want) {
    c.part = ProgressPart{};
    if (c.cols <= 0) c.cols = std::max(1, text_width(want.text));
}

void progress_paint(const Canvas& cv, const Ctl& c, int oy, int ox, bool) {
    const Theme& t = theme();
    const ProgressPart& p = c.as<ProgressPart>();
    // Scales pos to the width in 64 bits, rounding down: pos 3 of range 8 on 20 columns fills 60/8
    // = 7 cells. The floor of 1 keeps a zero range from dividing.
    long long filled = (long long)p.pos * c.cols / std::max(1, p.range);
    for (int x = 0; x < c.cols; x++)
        if (x < filled) cv.glyph(oy, ox + x, WND_G_BLOCK, c.attr ? c.attr : t.progress);
        else cv.glyph(oy, ox + x, WND_G_SHADE, t.progress_empty);
}

void progress_dump(const Ctl& c, std::string* text, std::string* extra, std::string*) {
    const ProgressPart& p = c.as<ProgressPart>();
    *text = "-";
    *extra += " " + std::to_string(p.pos) + "/" + std::to_string(p.range);
}

}  // namespace

const CtlKind kProgressKind = {
    .name = "progress",
    .init = progress_init,
    .paint = progress_paint,
    .dump = progress_dump,
};

}  // namespace plat::ui

namespace plat {

using namespace ui;

// The range must be at least 1. Pos is clamped into 0..range, so the bar is full only when pos
// equals range.
int wnd_progress_set(int w, int id, int pos, int range) {
    int st;
    Ctl* c = find_ctl(w, id, &st);
    if (!c) return st;
    if (c->kind != WND_PROGRESS) return WND_EKIND;
    if (range < 1) return WND_EARG;
    ProgressPart& p = c->as<ProgressPart>();
    p.range = range;
    p.pos = std::clamp(pos, 0, range);
    return WND_OK;
}

}  // namespace plat
