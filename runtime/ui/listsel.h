// Choices: the list-selection window (a list box or a grid of buttons) and
// popup menus, over comma lists of items.
#pragma once
#include "runtime/core/types.h"

namespace rt {

constexpr int kSelectItemsMax = 200;  // items of a popup menu or selection list

// The list-selection window: the 1-based choice, 0 when closed without one.
// *st (optional) gets 122 when no input could come.
struct SelectSpec {
    StrRef caption{};
    StrRef items{};       // comma list
    bool buttons = false; // a grid of buttons instead of a list box
    bool at_focus = false;
    int initial = 0;      // the row chosen when the window opens (from 0)
};
int select_run(const SelectSpec& want, IER* st = nullptr);
// A popup menu at a screen cell (row < 0: at the cursor) ending on the row
// above it; the 1-based choice, 0 for none.
int popup_run(StrRef items, int row = -1, int col = -1);

}  // namespace rt
