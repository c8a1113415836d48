// The cell grid of screens (SCREENSIZE$) and the font stack (QVFONT.PPN,
// FontSet): what a screen position and a font mean in character cells.
#pragma once
#include <cstdint>
#include "platform/ui/wnd.h"
#include "runtime/core/types.h"

namespace rt {

struct CellGrid {
    int16_t cols = 80, rows = 24, left = 0, top = 0, extra = 0, spacing = 0;
};
CellGrid& grid_default();
CellGrid& grid_override();  // in use while its column count is not 0
const CellGrid& grid_active();
// SCREENSIZE$: columns, rows, left offset, top offset, extra rows, spacing.
IER grid_set_override(StrRef list);
void grid_reset_offsets();
// A screen position in client cells (row or column 0 stays 0).
void grid_cell(int row, int col, int* crow, int* ccol);

constexpr int kFontStackMax = 7;
struct FontSetting {
    int16_t height = 0, width = 0, weight = 400;
    char face[32] = {};
};
IER font_push(const FontSetting& f);  // 168 when 7 are pushed
void font_pop();
int font_depth();
const FontSetting* font_top();  // nullptr when none
// Cell size in pixels of the active font (the system font: 9 x 16).
void font_cell_pixels(int* width, int* height);
// What the font can mean in a terminal: bold.
plat::WndAttr font_attr();
// One line of QVFONT.PPN: "height;width;weight text;face".
FontSetting font_parse(StrRef line);
// Start-up: the first line of QVFONT.PPN pushed; a missing file is no error.
IER fonts_load();
// The FontSet program: choose the first line of QVFONT.PPN.
IER fontset_run(StrRef params);

}  // namespace rt
