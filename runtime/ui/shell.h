// The application shell: the main window with the menu bar built from the
// program's menu file, the caption as the status line and the logo; its
// menu commands run in child instances; the close check; the Help program
// type (About box, help pages, online help).
#pragma once
#include <string>

#include "runtime/core/types.h"

namespace rt {

// Opens the main window for a Menu program text (field 1: the menu file).
// No menu file gives a window without a menu bar.
IER shell_open(StrRef menu_text);
// Runs menu command n (0-based; id kMenuFirstId + n): in a child instance,
// or here for the types Help and FontSet and while option OUTPUT records.
// 168 (not run) while kChildrenMax children run. A status of 122 or more is
// shown before it is returned.
IER shell_run_command(int n);
int shell_window();  // the main window, 0 when none
int shell_command_count();
std::string shell_command(int n);

// A help page "file,section" in an information box; 164 when the file or
// the section is missing.
IER help_page(StrRef page);
// The online help: the first index.html of the help lookup in the viewer,
// else message 0072.
IER help_online();
// The Help program type: "About" the About box, a page that page, empty the
// online help.
IER help_program(StrRef params);

// The F1 menu of screen window sw (for hook slot ToolsMenu, which the
// application registers): Help with the screen's HELP$ page for the current
// field, the field's attached windows (WINDOWS$), the applets Calculator and
// Add_Applet whose total goes into the field. One entry runs at once; more
// are offered in a popup at the field. A help page that cannot be shown
// says "Help Page not defined" with the page.
IER tools_menu(int sw);

// The Menu program type: a main window for the menu file of the text (as
// a child instance runs it), until it is closed; 163 when this process has
// its main window already.
IER menu_program(StrRef params);

// Forgets the main window and its command table (the shell layer's reset;
// the layer, kLayerShell in layer.h, fills the main-window port, the Menu
// and Help runners and hook slot ToolsMenu).
void shell_reset();

}  // namespace rt
