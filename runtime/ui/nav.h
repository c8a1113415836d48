// Navigation windows: one data file edited as a list of lines, one record
// per line, in key order from the key typed in the key area; each line is
// written when the cursor leaves it. The program type LnNavMain.
#pragma once
#include "runtime/core/assembly.h"
#include "runtime/core/types.h"

namespace rt {

constexpr int kNavLinesDefault = 100;  // MAXLIN% not given or 0
constexpr int kNavGridRows = 8;        // lines the grid shows at once
constexpr int kNavGridId = 3200;       // the grid of line-table slot 0

// The program type LnNavMain: the program text of a MantMain text (screen
// file, screen number, column, row). Returns when the window closes when
// nothing else runs the message loop, at once otherwise.
IER nav_main(StrRef params);
// NavActionWin: the window's event handler. An application handler in hook
// slot 17 stands in front of it and passes on what it does not take.
IER nav_action_win(int sw, int event);
// NavAction: the navigation actions and what NavActionWin passes on.
IER nav_action(int sw, int event);
// Forgets the windows (the screens layer's reset).
void nav_reset();

// The application's renumbering of the order of the records that carry
// one key (the key of index 1 as text): each record gets an order number
// of its own. The default knows no order field and gives 144.
using NavOrderUniqueFn = IER (*)(int file, StrRef key);
AnyFn nav_port_access(int port, int op, AnyFn f);

}  // namespace rt
