// The text windows that procedures open (WINOPEN, WINSELECT, WINCLOSE),
// where their PRINT goes, and the window command level.
#pragma once
#include "runtime/core/types.h"

namespace rt {

constexpr int kScriptWindowsMax = 16;
int script_window_count();
int script_window_current();         // its handle, 0 when none
IER script_window_open(int rows, int cols, StrRef caption);
IER script_window_select(int number);  // 1-based; 163 when there is none
void script_window_close_top();
void script_windows_close_all();
// Where the next PRINT goes (client cells of the current script window).
void script_locate(int row, int col);
void script_position(int* row, int* col);
// The window command level (2): COLOR, LOCATE, PRINT, WAIT KEY, WINMENU, WINOPEN,
// WINCLOSE, WINSELECT, WINPROG; the rest goes to the runtime's own level.
struct ArgumentList;
IER script_commands(int code, const ArgumentList& a);

}  // namespace rt
