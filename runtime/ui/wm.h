// The window manager: the stack of top-level windows and their screen
// windows, keys turned into screen events, the message pumps and modal
// waits, the progress and list-selection windows, popup menus, fonts and the
// script text windows of procedures, on the character-cell window system of
// platform/ui (handles are that system's window handles). Each concern has
// a header of its own: wstack.h (the window stack and loops), sevent.h
// (screen events), swindow.h (screen windows), wctl.h (control ids and
// controls), progress.h, listsel.h, scriptwin.h, fonts.h.
#pragma once
#include "runtime/core/types.h"

namespace rt {

// The layers that put all of this into the runtime ("ui", "ui-late" and
// "screens") are declared in layer.h.

}  // namespace rt
