// File selections: which open files a program works with and how (read and
// write, read only, the current file). A selection gives every open file a
// mode; selections stack (StringStack 33), the top one in force, and
// "RESTORE" goes back to the one below.
#pragma once
#include "runtime/core/types.h"
#include "runtime/data/rec.h"

namespace rt {

struct ArgumentList;

// Selection modes of a file (FileControl::mode).
namespace selmode {
enum : int { Closed = 0, ReadWrite = 1, ReadOnly = kModeReadOnly, Current = 8 };
}

// FILESELECT: a list of "file[;mode]" items, or "RESTORE". 166 with the
// name for a file that is not open; 141 for RESTORE with no selection.
IER sel_select(StrRef list);
// Back to `count` selections (the procedure clean-up).
void sel_restore_to(int count);
int sel_depth();

// FILESELECT (level 5); ier::NotMine for other codes.
IER sel_command(int code, const ArgumentList& args);

}  // namespace rt
