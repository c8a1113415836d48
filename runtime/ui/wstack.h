// The window stack: the top-level windows of the program by kind, the
// window each event goes to, and the loops that pump and wait for them.
#pragma once
#include "platform/ui/wnd.h"
#include "runtime/core/types.h"

namespace rt {

constexpr int kWindowStackMax = 32;

namespace wkind {
enum : int {
    Main = 0, LnMant = 1, Mant = 2, MantDlg = 3, Grid = 4, Dialogx = 5, DevSel = 6, Progress = 7,
    Overlapped8 = 8, Popup9 = 9, Popup10 = 10, Maximized = 11, Count = 12,
};
}
bool wkind_modal(int kind);
// The class name of a kind: its suffix joined to the application name.
StrRef wkind_class_name(int kind);

// What a window does with the events sent to it: non-zero when it took the
// event, 0 for the default handling (a close request then destroys it).
using WinProc = int (*)(const plat::WndEvent& ev, void* ctx);

struct WinSpec {
    int kind = wkind::Popup9;
    std::string_view caption;
    int owner = -1;          // -1: the top of the stack; 0: none
    int row = -1, col = -1;  // outer position on the screen; -1: centred
    int rows = 10, cols = 40;  // client area in cells
    bool menu = false;       // a menu bar row goes above the client area
    bool hidden = false;
    WinProc proc = nullptr;
    void* ctx = nullptr;
};
// Creates a top-level window and pushes it on the stack (a 33rd window is
// made but not tracked). Returns the handle, or 0 with 179 recorded.
int wm_create(const WinSpec& want);
// Destroys a window (and those it owns) and pops it; with the stack empty
// the program's quit is signalled.
IER wm_destroy(int w);
IER wm_set_proc(int w, WinProc proc, void* ctx);

// The stack itself. Push moves a window already there to the top; it
// refuses (false) a 33rd window. Pop gives the focus to the new top.
bool ws_push(int w, int kind);
void ws_pop(int w);
int ws_top();          // 0 when empty
int ws_find(int w);    // slot, kWindowStackMax or more when not there
int ws_count();
int ws_at(int pos);    // from the bottom (0) up; 0 beyond the top
int ws_kind(int w);    // -1 when not there
void ws_show_top();
bool wm_quit_posted();

// Handles what is pending; true when the program should quit (the last
// window went, or a quit was posted). Does nothing before the window system
// has started.
bool wm_pump();
// Waits until window w is destroyed (w == 0: until no window is left), then
// handles what is pending. 0; 122 when no input can come (the headless key
// script is used up) or a quit was posted first.
IER wm_modal_wait(int w);
// The program's message loop: until the last window is gone.
IER wm_message_loop();
// Waits for a key and gives its key class; 122 when none can come.
IER wm_wait_key(int* keyclass);
// The event handler every loop of this layer uses: the window's own
// procedure, then the default handling.
int wm_event(const plat::WndEvent& ev, void* ctx);

}  // namespace rt
