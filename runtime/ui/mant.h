// Maintenance windows: one record of one data file shown through a screen,
// with the navigation actions (find, browse, create, change, delete), their
// button bar, the mode line and the status button; the program types
// MantMain and MantAux.
#pragma once
#include "runtime/core/types.h"

namespace rt {

// Window flags of a maintenance window (field 7 of its program text).
namespace mwf {
enum : int { Maintenance = 4, DeletePan = 8, Transaction = 0x10, Filled = 0x20, FitHeight = 0x40 };
constexpr int ByHook = 86, ByRuntime = 102;  // defaults: started by the application hook, by the runtime
}

// Window states (the mode line shows item min(state, 8) + 1 of 0027); the
// restricted flag is added to the base state while the record is new or the
// file is open in a restricted mode.
namespace mst {
enum : int { Header = 0, DocType = 1, IndexSearch = 2, Editing = 3, Lines = 4, Summary = 5, Saved = 6,
             New = 7, Restricted = 8 };
}

constexpr int kMantSymbolCols = 30;  // a window this narrow gets the symbol labels

// MantWindow: opens a maintenance window from its program text
// ("file;...,screen,col,row,,,flags,,title,maxrow"); returns at once with
// the screen window in *sw. 164 when the screen file is missing.
IER mant_window(StrRef text, int default_flags, int* sw);
// The AcceptRun window with record handling (a parameter text of four or
// more fields without 8 in field 7): a record window with the default
// handler chain whose hook (ACCEPT_PRC%, else slot 7, 6, 5 or 4 for STEPS$,
// PRCNAME$, DOCNAME$, PARM_FILE$) is called on confirm and cancel. 163 with
// "ACCEPT_PRC%" when no hook is there.
constexpr int kAcceptRunByDispatcher = 82, kAcceptRunAttached = 106;
IER mant_accept_run(StrRef params, int flags);
// The program types MantMain and MantAux.
IER mant_main(StrRef params);
IER mant_aux(StrRef params);
// Forgets the windows' records (the screens layer's reset).
void mant_reset();

// Reads screen nn of a screen definition file: the parameter lines joined
// with ':' into *options, the layout records into a field list *fields
// (empty when the screen has none) and the labels as "row,col,text" lines
// into *labels, the "<?>" status text into *status. 164 when the file is
// missing.
IER mant_screen_file(StrRef file, int nn, std::string* options, std::string* fields, std::string* labels,
                     std::string* status);

}  // namespace rt
