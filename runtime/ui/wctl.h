// The controls the window manager makes: the id ranges the runtime gives
// controls and menu items, the helpers that make labels, buttons, button
// bars and list boxes, and the status line.
#pragma once
#include "runtime/core/types.h"

namespace rt {

namespace ctlid {
enum : int {
    ProgressCancel = 1110,
    InfoLine = 1480,
    ModeLine = 1481,
    MenuFirst = 1500, MenuLast = 1699,    // menu bar items, buttons of a button list
    PopupFirst = 1700, PopupLast = 1949,  // popup menu items
    FieldBase = 1999,                     // + n: the control of screen field n
    NavFirst = 3000, NavLast = 3020,      // + k: navigation action k
    Ok = 3100,
    Status = 3101,
    GridBase = 3200, GridLast = 3202,     // + slot: the grids of line tables
    DocTypeList = 3300,                   // the document-type list of a document window
    ListBase = 3350,                      // + n: list boxes
    AppFirst = 3600, AppLast = 3649,      // application buttons, first group
    AppSecond = 3650,                     // and up: the second group
    LabelBase = 4000,                     // + column + row * grid columns
};
}

// A control's text (at most 384 characters unless max says otherwise).
StrRef ctl_text(int w, int id, int max = 384);
IER ctl_set_text(int w, int id, StrRef text);
// A static label at a screen position (id 4000 + column + row x columns).
IER ctl_label(int w, int row, int col, StrRef text);
IER ctl_ok_button(int w, int row, int col);
// A bar of navigation buttons (ids 3000 + action) across one row.
IER ctl_nav_bar(int w, int row, const int* actions, const char* const* labels, int n);
// List box n (id 3350 + n) holding the items of a comma list (at most 200).
IER ctl_list_box(int w, int n, int row, int col, int rows, int cols, StrRef items);

StrRef status_line(StrRef title);

}  // namespace rt
