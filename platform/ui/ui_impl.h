// Internals shared by the window system's modules: the store of windows
// (wnd.cpp owns it), the control kinds (ctl.h, ctl_*.cpp), menus
// (menu.cpp), message boxes (msgbox.cpp), the painter (paint.cpp), the
// dumps (dump.cpp), the key names (keys.cpp) and the two backends
// (headless.cpp, term.cpp).
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "platform/ui/ctl.h"
#include "platform/ui/wnd.h"

namespace plat::ui {

enum : int { SYS_NONE = 0, SYS_BOX = 1, SYS_MENU = 2 };

struct Win {
    int h = 0, owner = 0, style = 0;
    WndRect rect;
    std::string caption;
    bool visible = true, enabled = true;
    int modal_kids = 0;        // modal windows that disabled this one
    bool disabled_owner = false;
    long user = 0;
    int focus = 0;
    int ext_rows = 0, ext_cols = 0, scr_row = 0, scr_col = 0;
    std::vector<Ctl> ctls;
    std::vector<WndMenuItem> menu;
    int menu_hot = -1;  // bar item shown open while the menu is tracked
    int sys = SYS_NONE;
    int box_kind = 0;  // SYS_BOX: the WND_MB_ kind
    // SYS_MENU: the items shown, the selection and the first shown item
    struct {
        std::vector<WndMenuItem> items;
        int sel = -1, top = 0;
    } pop;
};

struct Timer {
    int w = 0, id = 0, ms = 0;
    long long due = 0;
};

// What a backend does. read() waits at most timeout_ms (-1: without limit)
// for raw input and returns 1 with a KEY, MOUSE or RESIZE event (MOUSE with
// row, col; wnd and ctl are filled in by the caller), 0 when nothing came,
// -1 when no input will ever come.
struct Backend {
    int kind = 0;
    bool realtime = false;  // timers run on the clock
    int (*open)(std::string* err) = nullptr;
    void (*close)() = nullptr;
    int (*read)(WndEvent* ev, int timeout_ms) = nullptr;
    void (*show)() = nullptr;  // present the painted screen
    int (*msgbox)(std::string_view text, std::string_view caption, int kind) = nullptr;
    void (*beep)() = nullptr;
    void (*exit_dump)() = nullptr;
    void (*suspend)() = nullptr;
    void (*resume)() = nullptr;
};

const Backend* headless_backend();
const Backend* terminal_backend();
bool terminal_usable();  // stdin and stdout are terminals

struct State {
    bool started = false;
    const Backend* be = nullptr;
    std::string error;
    int rows = 24, cols = 80;
    std::vector<Win> wins;  // bottom to top
    int next_handle = 1;
    std::deque<WndEvent> queue;
    std::vector<Timer> timers;
    int rep_w = 0, rep_c = 0;  // the focus last reported
    int quiet = 0;             // focus reports held back (inside a box or menu)
    std::vector<WndCell> screen;
    int cur_row = 0, cur_col = 0;
    bool cur_on = false;
    bool mono = false;  // no colours: the painter uses bold, reverse, underline
    int dumps = 0;
};

State& st();
Win* win(int h);                    // nullptr when none; never kept across calls
Ctl* ctl(Win* w, int id);
int win_index(int h);               // position in the z-order, -1 when none
int active_window();
bool win_enabled(const Win& w);     // enabled, and no modal window it owns is open
bool focusable(const Ctl& c);
int effective_ctl(Win& w);        // the control with the focus in w (0: none)
void client_rect(const Win& w, WndRect* r);
void screen_resized(int rows, int cols);
long long now_ms();

void push(const WndEvent& e);  // onto the queue
// Timers (timer.cpp): one timer's event posted (unless one waits already);
// the events of the timers that are due; how long a wait may last before
// the next is due (limit -1: without limit).
void fire_timer(Timer& t);
void fire_due_timers();
int timer_wait(int limit);
// Raw input for a box or menu, where a close request means Esc: 1 with ev,
// 0 nothing yet, -1 no input will come.
int wait_internal(WndEvent* ev);

// The painter: draws every window into st().screen and sets the cursor.
void paint();
std::vector<char>& field_mask();  // the cells of the screen that are empty field cells
std::string dump_screen_text();
std::string dump_tree_text();
std::string glyph_utf8(char g);

// Hit test for the mouse: the top visible window at a cell and its control.
void hit(int row, int col, int* w, int* id, bool* menubar, int* bar_item);
// Positions of the menu bar's level-0 items: starting column on the screen
// and width of each.
void bar_layout(const Win& w, std::vector<int>* cols, std::vector<int>* widths);
std::string menu_label(std::string_view text, int* hot);  // '&' removed; hot: index of key letter
// Menus (menu.cpp): the bar tracked from its item `index` (the id chosen,
// also posted); Alt+letter on the bar; a popup of items at a screen cell
// (the id chosen, 0 for none); their painting.
int menu_track(int h, int index);
bool menu_hotkey(int h, int key);
int menu_choose(const std::vector<WndMenuItem>& items, int row, int col, int flags, int initial);
void paint_menu_bar(const Canvas& cv, const Win& w);
void paint_menu_popup(const Canvas& cv, const Win& w);

// Message box drawn in the window system (terminal backend).
int drawn_msgbox(std::string_view text, std::string_view caption, int kind);

// Script input of the headless backend.
int headless_take_answer(int kind, int* answer);  // 1 when an answer word was taken
void headless_set_script(std::vector<WndScriptEntry> entries);
int headless_left();

}  // namespace plat::ui
