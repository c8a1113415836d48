// Internals shared by the window manager's modules.
#pragma once
#include <string>
#include <vector>

#include "platform/ui/wnd.h"
#include "runtime/core/types.h"
#include "runtime/script/child.h"

namespace rt::ui {

// The procedure of a screen window (dispatch.cpp).
int screen_proc(const plat::WndEvent& ev, void* ctx);
// Every focus report passes here, so that a window knows it came back.
void focus_seen(int w);
// Forgets the screen records' indices and the dispatch state.
void dispatch_reset();
void progress_reset();
void script_reset();
void fonts_reset();
void wstack_reset();
// Child instances get a terminal of their own (or this one) to show in.
int launch_child(const ChildLaunch& rq, int* pid);
// Starts a child instance in a new tmux window (the launcher's choice under
// tmux): 0 with *pid set to a process that ends when the child ends, else
// an errno. No value of the environment is passed on a command line.
int launch_in_tmux(const ChildLaunch& rq, int* pid);
// The ports of this layer, for the assembly.
using AnyFn = void (*)();
AnyFn dispatch_port_access(int port, int op, AnyFn f);

// The window system has started (nothing is started just to ask).
bool started();
// Status 179 with the window system's reason as detail.
IER window_error(std::string_view what);

// The interpreter's ports: a cancel asked for (and taken), and WAIT KEY,
// which first takes the keys typed while the procedure ran.
bool script_cancel_requested();
IER script_wait_key(int* keyclass);

// The list-selection window over items already split.
int select_items(StrRef caption, const std::vector<std::string>& items, bool buttons, bool at_focus, IER* st,
                 int initial = 0);

// The fields of a comma list, trimmed and unquoted, at most max of them.
std::vector<std::string> split_items(StrRef list, int max);

}  // namespace rt::ui
