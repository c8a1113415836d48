// The window-system side of reports and devices: the report window of
// "CON", the device selection with its printer configuration editing, the
// choice of a printer, the interactive run of REPORT and of the Report
// program type (limits capture, device selection, copies, progress) and the
// print port of document windows. The layer "report-ui" (layer.h) puts them
// into the report layer's ports and command level.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/types.h"

namespace rt {

struct ArgumentList;

// ---- device windows (devwin.cpp)

// The report window: the text in a scrolling viewer of width + 5 by
// lines + 2 cells (within the screen), under a row of buttons; a button sets
// _CUREDFLD to its position (from 0). 0 when closed; 122 when no input can
// come.
IER rptui_show_report(std::string_view text, int width, int lines);
// The device selection: the answer line of the INPUT file, else the
// window. *out gets the device text; 122 (and an empty text) when nothing
// was chosen. The answer is recorded in the OUTPUT file.
IER rptui_select(std::string_view initial, std::string* out);
// The printer of printed pages among the spooler's (an answer line names
// it); 122 when none is chosen.
IER rptui_choose_printer(const std::vector<std::string>& printers, int preselected, int* chosen);
// Lpt Config: the width, the lines and the ten control sequences of printer
// n (1-6) edited in two capture windows and written back to the printer
// configuration of the data folder. A cancel writes nothing and is 0; 164
// without the file; 168 when the file holds no record for the printer.
IER rptui_edit_printer_config(int printer);

// ---- reports (rptprog.cpp)

// REPORT (level 3, in front of the report layer's own handler): the
// interactive run. Other codes go on.
IER rptui_command(int code, const ArgumentList& args);
// The program type Report: "FILE.PPN,section" or "device:document".
IER rptui_program(StrRef params);
// The print port of document windows: the print document run over the
// current record into the device text given (an empty text asks with the
// device selection); list is the report list (precondition, document,
// repeat and record conditions). 0, 122 when no device was chosen, else the
// run's status.
IER rpt_print_document(std::string_view device, std::string_view document, std::string_view list = {});
// The same as the document windows' print port (DOC$ and DOCSETS$).
IER rptui_docprint(StrRef device, StrRef document, StrRef list);

}  // namespace rt
