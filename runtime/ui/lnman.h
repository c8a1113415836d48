// Document windows: a header record on top, its lines in a grid below and
// the summary under them, read by the header key and saved as one unit
// (the program type LnManMain). The lines live in a line table (lntab.h)
// while the window is open.
#pragma once
#include "runtime/core/types.h"

namespace rt {

// Document events, raised to the application's hook slot named by PRCNAME$
// ("slot:text"); the slot's function gets the event and the text. A
// non-zero status stops the operation that raised it.
namespace docev {
enum : int { Init = 1, Load, Check, Save, Delete };
}
using DocEventFn = IER (*)(int event, StrRef text);
// The names of the events ("INIT,LOAD,CHECK,SAVE,DELETE").
StrRef doc_event_name(int event);

// Printing a saved document (print mode on, DOC$ set): the report engine
// fills this port. device may be empty (the document's own choice).
using DocPrintFn = IER (*)(StrRef device, StrRef document, StrRef sets);
using AnyFn = void (*)();
AnyFn docprint_port_access(int port, int op, AnyFn f);  // for the assembly

// Rows a document window keeps for its grid: the grid (its header and the
// lines shown at once) and the information line under it.
constexpr int kDocGridLines = 6;
constexpr int kDocHeadersMax = 999;  // headers one save may write (WRITECABS$ loop)

// The program type LnManMain (a MantMain program text).
IER lnman_main(StrRef params);
// Opens a document window; returns at once with the screen window in *sw.
IER lnman_window(StrRef params, int* sw);
// Forgets the document windows (the screens layer's reset).
void lnman_reset();

}  // namespace rt
