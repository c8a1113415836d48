// The window manager: the stack of top-level windows and their screen
// windows, keys turned into screen events, the message pumps and modal
// waits, the progress and list-selection windows, popup menus, fonts and the
// script text windows of procedures, on the character-cell window system of
// platform/ui (handles are that system's window handles). This header puts
// it into the runtime; each concern has a header of its own: wstack.h (the
// window stack and loops), sevent.h (screen events), swindow.h (screen
// windows), wctl.h (control ids and controls), progress.h, listsel.h,
// scriptwin.h, fonts.h.
#pragma once
#include "runtime/core/types.h"

namespace rt {

enum : int {
    kUiStartLate = 1,  // the window system starts with the first window, not at start-up
};
// Puts the window manager into the runtime: the start-up ports (window
// system start, fonts, message loop, About box), message boxes, the script
// ports, the window command level (2), the list chooser and the FontSet
// runner. Called by each program before the runtime starts.
void ui_install(int flags = 0);
// Forgets every window, record and setting of this layer and stops the
// window system (tests, and a second start in one process).
void ui_reset();

}  // namespace rt
