// The store of windows and controls, the event queue and the focus, and
// the default handling of events. What a control does with a key
// or a click belongs to its kind (ctl_*.cpp); menus and message boxes have
// files of their own. The backends only read input and show the painted
// screen, so both behave the same and the headless one can stand in for the
// terminal in tests.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ui/ui_impl.h"

namespace plat {
namespace ui {

// Every module reaches the shared state through this accessor; the object is built on the first
// call, so it exists before any window, timer or backend is touched.
State& st() {
    // Never destroyed: the exit handler may run after static destructors.
    static State* s = new State;
    return *s;
}

// Uses the monotonic clock, so changes to the wall clock do not shift timer due times. For
// example, tv_sec 5 and tv_nsec 250000000 give 5250.
long long now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Linear scan of the z-order vector, where index 0 is the bottom window and the last index is the
// top.
int win_index(int h) {
    auto& v = st().wins;
    for (size_t i = 0; i < v.size(); i++)
        if (v[i].h == h) return int(i);
    return -1;
}

Win* win(int h) {
    // Handles are positive, so 0 or a negative value means no window without a scan; this is why
    // an owner of 0 reads as unowned. The pointer points into st().wins and becomes stale when
    // that vector grows, erases or is reordered by raise(), so callers fetch it again after such
    // steps.
    int i = h > 0 ? win_index(h) : -1;
    return i < 0 ? nullptr : &st().wins[i];
}

Ctl* ctl(Win* w, int id) {
    // Control id 0 means no control, so it never matches even if a control carries that id.
    if (!w || id == 0) return nullptr;
    for (auto& c : w->ctls)
        if (c.id == id) return &c;
    return nullptr;
}

// modal_kids counts the open modal windows this one owns; while any is open the window counts as
// disabled whatever its own flag says.
bool win_enabled(const Win& w) { return w.enabled && w.modal_kids == 0; }

// Scans from the top down and returns the first visible, enabled window, or 0. An owner disabled
// by a modal window is skipped, so the modal window (raised above it) becomes active.
int active_window() {
    auto& v = st().wins;
    for (size_t i = v.size(); i-- > 0;)
        if (v[i].visible && win_enabled(v[i])) return v[i].h;
    return 0;
}

bool focusable(const Ctl& c) { return c.visible && c.enabled && c.k->focusable; }

// A focus of 0 or a stale id falls through to a search: first a focusable control that is a tab
// stop, in creation order, then any focusable one. The choice is written back into w.focus so
// later calls agree. Example: with A hidden, B marked NOTAB and C enabled, the result is C; if C
// is disabled too, it is B.
int effective_ctl(Win& w) {
    if (w.focus < 0) return 0;  // the window itself
    if (Ctl* c = ctl(&w, w.focus); c && focusable(*c)) return c->id;
    for (auto& c : w.ctls)
        if (focusable(c) && !(c.style & WND_CS_NOTAB)) return w.focus = c.id;
    for (auto& c : w.ctls)
        if (focusable(c)) return w.focus = c.id;
    return 0;
}

// A border takes one cell on each side and a menu bar one row at the top. Example: a 10x20 rect at
// (2,3) with border and menu gives a client area at (4,4) of 7x18. Sizes are clamped at 0 for
// windows too small for their frame.
void client_rect(const Win& w, WndRect* r) {
    int b = (w.style & WND_WS_BORDER) ? 1 : 0;
    int m = w.menu.empty() ? 0 : 1;
    r->row = w.rect.row + b + m;
    r->col = w.rect.col + b;
    r->rows = std::max(0, w.rect.rows - 2 * b - m);
    r->cols = std::max(0, w.rect.cols - 2 * b);
}

void push(const WndEvent& e) { st().queue.push_back(e); }

// Queues a COMMAND notification from control id, with the notification code (for example
// WND_N_CLICKED) in code.
void post_cmd(int w, int id, int code) {
    WndEvent e;
    e.type = WND_EV_COMMAND;
    e.wnd = w;
    e.ctl = id;
    e.code = code;
    push(e);
}

void beep() {
    if (st().be && st().be->beep) st().be->beep();
}

// ASCII only; any other byte is returned unchanged.
int lower(int ch) { return ch >= 'A' && ch <= 'Z' ? ch + 32 : ch; }

// Accepts "\n", "\r" and "\r\n" as line ends and always returns at least one line. A trailing line
// end yields an empty last line: "a\r\nb\n" gives "a", "b" and "".
std::vector<std::string> split_lines(std::string_view t) {
    std::vector<std::string> out(1);
    for (size_t i = 0; i < t.size(); i++) {
        char ch = t[i];
        if (ch == '\r' || ch == '\n') {
            if (ch == '\r' && i + 1 < t.size() && t[i + 1] == '\n') i++;
            out.emplace_back();
        } else {
            out.back() += ch;
        }
    }
    return out;
}

// Width in bytes of the longest line; empty text gives 0.
int text_width(std::string_view t) {
    size_t m = 0;
    for (auto& l : split_lines(t)) m = std::max(m, l.size());
    return int(m);
}

}  // namespace ui

using namespace ui;

namespace {

// ---- start ---------------------------------------------------------------

void at_exit() { wnd_shutdown(); }

// Once started, later calls return OK and ignore the backend argument.
int start(int backend) {
    State& s = st();
    if (s.started) return WND_OK;
    // WND_AUTO picks the backend from the environment variable (case-insensitive). An unknown
    // value fails with a message in s.error. When the variable is unset or empty, the terminal is
    // used if it is usable, else the headless backend.
    if (backend == WND_AUTO) {
        const char* e = std::getenv(WND_ENV_UI);
        if (e && *e) {
            if (!strcasecmp(e, "headless")) backend = WND_HEADLESS;
            else if (!strcasecmp(e, "terminal")) backend = WND_TERMINAL;
            else {
                s.error = std::string(WND_ENV_UI) + "=" + e + ": expected headless or terminal";
                return WND_EINIT;
            }
        } else {
            backend = terminal_usable() ? WND_TERMINAL : WND_HEADLESS;
        }
    }
    // Any value other than WND_TERMINAL selects the headless backend.
    const Backend* be = backend == WND_TERMINAL ? terminal_backend() : headless_backend();
    s.error.clear();
    s.rows = std::max(s.rows, 1);
    s.cols = std::max(s.cols, 1);
    s.be = be;
    s.started = true;  // open() may set the screen size
    int r = be->open(&s.error);
    if (r != WND_OK) {
        // On failure the state returns to not started so that a later call can try again. The
        // message open() left in s.error stays for wnd_error().
        s.started = false;
        s.be = nullptr;
        return r;
    }
    // std::atexit is registered once per process, even across shutdown and restart cycles.
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(at_exit);
    }
    return WND_OK;
}

// Starts the system lazily with automatic backend choice the first time a public call needs it;
// false when starting fails.
bool ensure() { return st().started || start(WND_AUTO) == WND_OK; }

// ---- focus reports -------------------------------------------------------

// Posts BLUR and FOCUS for the change since the last report. Done when the
// program next takes events, so that building a window reports its final
// focus once instead of every step on the way.
void sync_focus() {
    State& s = st();
    if (s.quiet) return;
    int a = active_window();
    int c = 0;
    if (Win* w = win(a)) c = effective_ctl(*w);
    // Nothing is posted while the active window and its effective control match the last report.
    if (a == s.rep_w && c == s.rep_c) return;
    // BLUR goes only to a window that still exists; a destroyed window gets none, but the new
    // FOCUS is still posted.
    if (s.rep_w && win(s.rep_w)) {
        WndEvent e;
        e.type = WND_EV_BLUR;
        e.wnd = s.rep_w;
        e.ctl = s.rep_c;
        push(e);
    }
    s.rep_w = a;
    s.rep_c = c;
    // With no active window only the BLUR is posted, and the stored report becomes 0/0.
    if (a) {
        WndEvent e;
        e.type = WND_EV_FOCUS;
        e.wnd = a;
        e.ctl = c;
        push(e);
    }
}

// Scrolls a window so that a control is in view.
void scroll_into_view(Win& w, const Ctl& c) {
    WndRect cr;
    client_rect(w, &cr);
    // Scrolls only on an axis where the extent exceeds the client area. A control above the view
    // becomes the first row; one below it becomes the last. Example: client 5 rows, scr_row 0,
    // control at row 8 with 2 rows: 10 > 5, so scr_row becomes 5.
    if (w.ext_rows > cr.rows) {
        if (c.row < w.scr_row) w.scr_row = c.row;
        else if (c.row + c.rows > w.scr_row + cr.rows) w.scr_row = std::max(0, c.row + c.rows - cr.rows);
    }
    if (w.ext_cols > cr.cols) {
        if (c.col < w.scr_col) w.scr_col = c.col;
        else if (c.col + c.cols > w.scr_col + cr.cols) w.scr_col = std::max(0, c.col + c.cols - cr.cols);
    }
}

// Brings a window and the windows it owns to the top, keeping their order,
// so that a modal window never ends up hidden below its owner.
void raise(int h) {
    // The group grows until no window outside it is owned by a member, so owned windows of owned
    // windows come along too.
    auto& v = st().wins;
    std::vector<int> group{h};
    for (bool grew = true; grew;) {
        grew = false;
        for (auto& w : v)
            if (std::find(group.begin(), group.end(), w.h) == group.end() &&
                std::find(group.begin(), group.end(), w.owner) != group.end()) {
                group.push_back(w.h);
                grew = true;
            }
    }
    // Windows outside the group move first and the group moves to the end (the top), both sides in
    // their old order. Example: [A, B owned by A, C] raised at A becomes [C, A, B].
    std::stable_partition(v.begin(), v.end(), [&](const Win& w) {
        return std::find(group.begin(), group.end(), w.h) == group.end();
    });
}

// Maximized windows cover the whole screen. Centred ones get row and col from the current screen
// size, clamped at 0 when larger than the screen. Any other window keeps its rect. Runs on create,
// on move and on every screen size change.
void place(Win& w) {
    State& s = st();
    if (w.style & WND_WS_MAXIMIZE) {
        w.rect = WndRect{0, 0, s.rows, s.cols};
    } else if (w.style & WND_WS_CENTRE) {
        w.rect.row = std::max(0, (s.rows - w.rect.rows) / 2);
        w.rect.col = std::max(0, (s.cols - w.rect.cols) / 2);
    }
}

// ---- raw input -----------------------------------------------------------

void present() {
    // When the backend has no show hook, nothing is painted at all.
    if (st().be->show) {
        paint();
        st().be->show();
    }
}

// One piece of raw input for the program's queue or for a box or menu:
// 1 with ev, 0 nothing yet, -1 no input will come.
int wait_raw(WndEvent* ev, int timeout) {
    State& s = st();
    // a program that pumps between steps of a long job should not spend its
    // time painting
    static long long last = 0;
    long long now = now_ms();
    // Blocking or timed reads always present first; polling reads (timeout 0) present at most once
    // every 40 ms. last is shared by all calls.
    if (timeout != 0 || now - last >= 40) {
        present();
        last = now;
    }
    int r = s.be->read(ev, timeout);
    // The new size is applied here before the event goes anywhere. screen_resized posts its own
    // RESIZE, so callers drop this raw one.
    if (r == 1 && ev->type == WND_EV_RESIZE) screen_resized(ev->row, ev->col);
    return r;
}

// Fills in the target of raw input; false when it goes nowhere.
bool target(WndEvent* ev) {
    // Keys go to the active window (0 when none) and its effective control.
    if (ev->type == WND_EV_KEY) {
        ev->wnd = active_window();
        ev->ctl = 0;
        if (Win* w = win(ev->wnd)) ev->ctl = effective_ctl(*w);
        return true;
    }
    if (ev->type == WND_EV_MOUSE) {
        bool bar;
        int item;
        // hit fills in wnd and ctl from the cell; a press on a disabled window beeps and is
        // dropped, anything else is kept.
        hit(ev->row, ev->col, &ev->wnd, &ev->ctl, &bar, &item);
        Win* w = win(ev->wnd);
        if (w && !win_enabled(*w)) {
            beep();
            return false;
        }
        return true;
    }
    if (ev->type == WND_EV_CLOSE) {
        // A close request targets the active window and is dropped when there is none.
        ev->wnd = active_window();
        return ev->wnd != 0;
    }
    // Other types pass through with their fields unchanged.
    return true;
}

// ---- default handling ----------------------------------------------------

void focus_step(int h, int dir) {
    Win* w = win(h);
    // Moves among tab stops only, wrapping at both ends. The double modulo keeps negative steps in
    // range: with 4 controls, at 0 and dir -1, step 1 gives index 3. At most n steps are tried;
    // when the current control is the only tab stop, the last step refocuses it.
    if (!w || w->ctls.empty()) return;
    int n = int(w->ctls.size()), at = -1;
    int cur = effective_ctl(*w);
    for (int i = 0; i < n; i++)
        if (w->ctls[i].id == cur) at = i;
    for (int k = 1; k <= n; k++) {
        int i = ((at + dir * k) % n + n) % n;
        Ctl& c = w->ctls[i];
        if (focusable(c) && !(c.style & WND_CS_NOTAB)) {
            wnd_set_focus(h, c.id);
            return;
        }
    }
}

// The first visible, enabled default button in creation order gets a CLICKED command; false when
// there is none.
bool press_default(int h) {
    Win* w = win(h);
    if (!w) return false;
    for (auto& c : w->ctls)
        if (c.kind == WND_BUTTON && (c.style & WND_CS_DEFAULT) && c.visible && c.enabled) {
            post_cmd(h, c.id, WND_N_CLICKED);
            return true;
        }
    return false;
}

// The kind's key hook decides; false means not handled, so the default keys below still apply.
bool ctl_key(int h, int id, int key) {
    Ctl* c = ctl(win(h), id);
    if (!c || !c->enabled || !c->visible || !c->k->key) return false;
    return c->k->key(h, *c, key);
}

// Shift+F10 opens the focused control's context menu under its caret (the
// current row of a list, the cell of a grid), else under its corner.
bool ctl_menu_key(int h, int id) {
    Win* w = win(h);
    Ctl* c = ctl(w, id);
    if (!c || c->menu.empty()) return false;
    WndRect cr;
    client_rect(*w, &cr);
    // Screen cell of the control's corner: client origin plus the control's offset, minus the
    // scroll position.
    int row = cr.row + c->row - w->scr_row, col = cr.col + c->col - w->scr_col;
    paint();  // where the caret is now
    State& s = st();
    // The cursor is used only while it lies inside the control's rectangle; the menu opens one row
    // below the chosen cell.
    if (s.cur_on && s.cur_row >= row && s.cur_row < row + c->rows && s.cur_col >= col && s.cur_col < col + c->cols) {
        row = s.cur_row;
        col = s.cur_col;
    }
    ctl_menu_open(h, id, row + 1, col);
    return true;
}

// The control gets the first chance at a key. Then come Tab and Shift+Tab for focus, Enter for the
// default button, Esc for a close request, F10 to open the menu bar at its first item, and
// Shift+F10 for the context menu.
void dispatch_key(const WndEvent& ev) {
    int h = ev.wnd, key = ev.key;
    Win* w = win(h);
    if (!w || !win_enabled(*w)) return;
    if (ev.ctl && ctl_key(h, ev.ctl, key)) return;
    switch (key) {
    case WND_K_TAB: focus_step(h, 1); return;
    case WND_K_TAB | WND_K_SHIFT: focus_step(h, -1); return;
    case WND_K_ENTER: press_default(h); return;
    case WND_K_ESC: wnd_post_close(h); return;
    case WND_K_F1 + 9:
        if (!win(h)->menu.empty()) menu_track(h, 0);
        return;
    case (WND_K_F1 + 9) | WND_K_SHIFT:
        if (ev.ctl) ctl_menu_key(h, ev.ctl);
        return;
    default:
        break;
    }
    // Alt with a printable byte above space goes to the menu bar's hot keys; the low byte is the
    // character.
    if ((key & WND_K_MODS) == WND_K_ALT && (key & 0xFF) > 32) menu_hotkey(h, key & 0xFF);
}

void dispatch_mouse(const WndEvent& ev) {
    int h = ev.wnd;
    Win* w = win(h);
    if (!w || !win_enabled(*w)) return;
    // Activating may reorder the windows, so the hit test is repeated afterwards and the click is
    // used only if it still lands on h.
    if (active_window() != h) wnd_activate(h);
    int wnd_hit, id;
    bool bar;
    int item;
    hit(ev.row, ev.col, &wnd_hit, &id, &bar, &item);
    if (wnd_hit != h) return;
    if (bar) {
        if (item >= 0 && ev.key == WND_M_CLICK) menu_track(h, item);
        return;
    }
    // Fetched again because wnd_activate may have reordered st().wins.
    w = win(h);
    Ctl* c = ctl(w, ev.ctl);
    bool wheel = ev.key == WND_M_WHEELUP || ev.key == WND_M_WHEELDOWN;
    if (wheel && (!c || !c->k->wheel)) {
        // a content larger than the window moves two rows a step
        wnd_scroll(h, w->scr_row + (ev.key == WND_M_WHEELUP ? -2 : 2), w->scr_col);
        return;
    }
    // Disabled or hidden controls ignore the click; so does a press outside any control.
    if (!c || !c->enabled || !c->visible) return;
    // The wheel never moves the focus.
    if (focusable(*c) && !wheel) {
        wnd_set_focus(h, c->id);
        sync_focus();  // the focus moves before the click is reported
        // wnd_set_focus may raise the window, reordering st().wins, so both pointers are fetched
        // again.
        w = win(h);
        c = ctl(w, ev.ctl);
        if (!c) return;
    }
    WndRect cr;
    client_rect(*w, &cr);
    // Cell of the press relative to the control's own top-left cell.
    int r = ev.row - (cr.row + c->row - w->scr_row), col = ev.col - (cr.col + c->col - w->scr_col);
    if (c->k->mouse) c->k->mouse(h, *c, ev, r, col);
    // the context menu opens where the right click was, after the control
    // took the click (a list selects the row first)
    if (ev.key == WND_M_RCLICK && (c = ctl(win(h), ev.ctl)) && !c->menu.empty())
        ctl_menu_open(h, c->id, ev.row, ev.col);
}

}  // namespace

namespace ui {

// Raw input for a box or menu, where Ctrl+C (a close request) means Esc.
int wait_internal(WndEvent* ev) {
    // Blocks without a time limit.
    int r = wait_raw(ev, -1);
    if (r == 1 && ev->type == WND_EV_CLOSE) {
        ev->type = WND_EV_KEY;
        ev->key = WND_K_ESC;
    }
    return r;
}

}  // namespace ui

// ---- public: start and end -----------------------------------------------

int wnd_init(int backend) { return start(backend); }

// The dump hook runs before close, while the windows still exist. All windows, events, timers,
// focus reports and the script are cleared. Screen size, next_handle and the error text are kept,
// so handles are not reused after a restart.
void wnd_shutdown() {
    State& s = st();
    if (!s.started) return;
    if (s.be->exit_dump) s.be->exit_dump();
    s.be->close();
    s.started = false;
    s.be = nullptr;
    s.wins.clear();
    s.queue.clear();
    s.timers.clear();
    s.rep_w = s.rep_c = 0;
    s.quiet = 0;
    s.dumps = 0;
    headless_set_script({});
}

// No-op when not started or when the backend has no hook; always OK.
int wnd_suspend() {
    if (!st().started) return WND_OK;
    if (st().be->suspend) st().be->suspend();
    return WND_OK;
}

int wnd_resume() {
    if (!st().started) return WND_OK;
    if (st().be->resume) st().be->resume();
    return WND_OK;
}

// 0 when not started.
int wnd_backend() { return st().started ? st().be->kind : 0; }
const char* wnd_error() { return st().error.c_str(); }

// Ignores sizes below 1, and any size on a started terminal backend. Otherwise it re-places the
// windows without posting RESIZE, unlike screen_resized. Before the start, the size set here is
// kept by start(); the backend's open() may still change it.
void wnd_set_screen_size(int rows, int cols) {
    if (rows < 1 || cols < 1) return;
    State& s = st();
    if (s.started && s.be->kind == WND_TERMINAL) return;  // the terminal decides
    s.rows = rows;
    s.cols = cols;
    for (auto& w : s.wins) place(w);
}

void wnd_screen_size(int* rows, int* cols) {
    // Starts the system if needed so that a terminal reports its real size; if starting fails, the
    // stored values are returned.
    ensure();
    *rows = st().rows;
    *cols = st().cols;
}

namespace ui {
void screen_resized(int rows, int cols) {
    State& s = st();
    // Ignored when the size is unchanged or not positive. Otherwise the windows are re-placed and
    // a RESIZE is posted with rows in row and cols in col.
    if (rows < 1 || cols < 1 || (rows == s.rows && cols == s.cols)) return;
    s.rows = rows;
    s.cols = cols;
    for (auto& w : s.wins) place(w);
    WndEvent e;
    e.type = WND_EV_RESIZE;
    e.row = rows;
    e.col = cols;
    push(e);
}
}  // namespace ui

// ---- public: events ------------------------------------------------------

int wnd_post(const WndEvent& ev) {
    // Only types between NONE (exclusive) and QUIT (inclusive) are accepted. The event is queued
    // as given, with no targeting.
    if (ev.type <= WND_EV_NONE || ev.type > WND_EV_QUIT) return WND_EARG;
    push(ev);
    return WND_OK;
}

int wnd_post_close(int w) {
    if (!win(w)) return WND_EBADWND;
    WndEvent e;
    e.type = WND_EV_CLOSE;
    e.wnd = w;
    push(e);
    return WND_OK;
}

// wnd_run and wnd_wait_key push QUIT back when they meet it, so each nested loop sees it in turn.
int wnd_post_quit(int code) {
    WndEvent e;
    e.type = WND_EV_QUIT;
    e.code = code;
    push(e);
    return WND_OK;
}

// Never blocks. Timers and polled raw input run only on a realtime backend, and input is polled
// only when the queue is empty, so a headless peek returns only events already queued.
int wnd_peek(WndEvent* ev) {
    if (!ensure()) return WND_EINIT;
    State& s = st();
    sync_focus();
    if (s.be->realtime) fire_due_timers();
    if (s.queue.empty() && s.be->realtime) {
        WndEvent raw;
        if (wait_raw(&raw, 0) == 1 && target(&raw) && raw.type != WND_EV_RESIZE) push(raw);
        sync_focus();
    }
    if (s.queue.empty()) return WND_EMPTY;
    *ev = s.queue.front();
    s.queue.pop_front();
    return WND_OK;
}

// Each pass reports focus changes, fires due timers and returns the queue's front. Otherwise it
// waits until the next timer is due; a wait that ends empty loops round to fire it. On a backend
// that is not realtime, timer_wait gives -1, so the wait lasts until input comes.
int wnd_get(WndEvent* ev) {
    if (!ensure()) return WND_EINIT;
    State& s = st();
    for (;;) {
        sync_focus();
        if (s.be->realtime) fire_due_timers();
        if (!s.queue.empty()) {
            *ev = s.queue.front();
            s.queue.pop_front();
            return WND_OK;
        }
        WndEvent raw;
        int r = wait_raw(&raw, timer_wait(-1));
        // No more input: returns WND_NOINPUT with a zeroed event.
        if (r < 0) {
            *ev = WndEvent{};
            return WND_NOINPUT;
        }
        if (r == 0) continue;
        if (raw.type == WND_EV_TIMER) {  // the script's Tick: every timer once
            for (auto& t : s.timers) fire_timer(t);
            continue;
        }
        if (raw.type == WND_EV_RESIZE) continue;  // posted by wait_raw
        if (target(&raw)) push(raw);
    }
}

// Default handling. A close request destroys only program windows, never box or menu windows,
// which handle Esc in their own loops. Other types are ignored, and the result is always OK.
int wnd_dispatch(const WndEvent& ev) {
    switch (ev.type) {
    case WND_EV_KEY: dispatch_key(ev); break;
    case WND_EV_MOUSE: dispatch_mouse(ev); break;
    case WND_EV_CLOSE:
        if (Win* w = win(ev.wnd); w && w->sys == SYS_NONE) wnd_destroy(ev.wnd);
        break;
    default: break;
    }
    return WND_OK;
}

int wnd_run(int w, WndHandler handler, void* ctx) {
    for (;;) {
        // With w 0 the loop runs until no windows are left, else until window w is gone. A handler
        // returning true consumes the event.
        if (w ? !win(w) : st().wins.empty()) return WND_OK;
        WndEvent ev;
        int r = wnd_get(&ev);
        if (r != WND_OK) return r;
        if (ev.type == WND_EV_QUIT) {
            // Pushed back so that an enclosing loop also sees the QUIT and returns WND_QUIT.
            push(ev);
            return WND_QUIT;
        }
        if (!handler || !handler(ev, ctx)) wnd_dispatch(ev);
    }
}

// Every event other than a key or QUIT gets default handling while waiting.
int wnd_wait_key(int* key) {
    for (;;) {
        WndEvent ev;
        int r = wnd_get(&ev);
        if (r != WND_OK) return r;
        if (ev.type == WND_EV_QUIT) {
            push(ev);
            return WND_QUIT;
        }
        if (ev.type == WND_EV_KEY) {
            *key = ev.key;
            return WND_OK;
        }
        wnd_dispatch(ev);
    }
}

// ---- public: windows -----------------------------------------------------

int wnd_create(const WndSpec& want) {
    if (!ensure()) return WND_EINIT;
    State& s = st();
    if (want.owner && !win(want.owner)) return WND_EBADWND;
    // At most 250 windows; a handle comes from a counter that is never reset, so none is reused.
    if (s.wins.size() >= 250) return WND_EFULL;
    Win w;
    w.h = s.next_handle++;
    w.owner = want.owner;
    w.style = want.style;
    w.rect = want.rect;
    // Sizes are at least 1x1; place() runs before the push so that centring sees the final size,
    // and the new window goes on top.
    w.rect.rows = std::max(w.rect.rows, 1);
    w.rect.cols = std::max(w.rect.cols, 1);
    w.caption = std::string(want.caption);
    w.visible = !(want.style & WND_WS_HIDDEN);
    w.user = want.user;
    place(w);
    // Only a modal window with an owner disables anything; disabled_owner records that the owner's
    // count must drop on destroy.
    if ((want.style & WND_WS_MODAL) && want.owner) {
        win(want.owner)->modal_kids++;
        w.disabled_owner = true;
    }
    s.wins.push_back(std::move(w));
    return s.wins.back().h;
}

int wnd_destroy(int h) {
    State& s = st();
    Win* w = win(h);
    if (!w) return WND_EBADWND;
    // owned windows go first, innermost first
    for (;;) {
        // Picks the last owned window found and destroys it (with its own owned windows) until
        // none is left.
        int child = 0;
        for (auto& o : s.wins)
            if (o.owner == h) child = o.h;
        if (!child) break;
        wnd_destroy(child);
    }
    w = win(h);
    int owner = w->owner;
    // Read before the erase, which moves later elements and ends the window.
    bool was_active = active_window() == h;
    bool modal = w->disabled_owner;
    s.wins.erase(s.wins.begin() + win_index(h));
    if (Win* o = win(owner); o && modal) o->modal_kids--;
    auto& t = s.timers;
    // Timers and queued events of h are removed, so no event for the dead handle is delivered.
    t.erase(std::remove_if(t.begin(), t.end(), [&](const Timer& x) { return x.w == h; }), t.end());
    auto& q = s.queue;
    q.erase(std::remove_if(q.begin(), q.end(), [&](const WndEvent& e) { return e.wnd == h; }), q.end());
    // The owner's group is raised when a modal window closes or the active one goes, so the focus
    // returns to the owner.
    if (win(owner) && (modal || was_active)) raise(owner);
    return WND_OK;
}

bool wnd_exists(int w) { return win(w) != nullptr; }

int wnd_show(int h, bool on) {
    Win* w = win(h);
    if (!w) return WND_EBADWND;
    // Changes no focus by itself; the next sync_focus reports any change.
    w->visible = on;
    return WND_OK;
}
bool wnd_visible(int h) {
    Win* w = win(h);
    return w && w->visible;
}

int wnd_enable(int h, bool on) {
    Win* w = win(h);
    if (!w) return WND_EBADWND;
    // Only the window's own flag; win_enabled stays false while a modal window it owns is open.
    w->enabled = on;
    return WND_OK;
}
bool wnd_enabled(int h) {
    Win* w = win(h);
    return w && win_enabled(*w);
}

int wnd_move(int h, const WndRect& r) {
    Win* w = win(h);
    if (!w) return WND_EBADWND;
    // Empty sizes are rejected; place() may then override the rect for maximized or centred
    // windows.
    if (r.rows < 1 || r.cols < 1) return WND_EARG;
    w->rect = r;
    place(*w);
    return WND_OK;
}

int wnd_rect(int h, WndRect* out) {
    Win* w = win(h);
    if (!w) return WND_EBADWND;
    *out = w->rect;
    return WND_OK;
}

int wnd_client(int h, WndRect* out) {
    Win* w = win(h);
    if (!w) return WND_EBADWND;
    client_rect(*w, out);
    return WND_OK;
}

void wnd_outer_size(int style, bool has_menu, int* rows, int* cols) {
    // The inverse of client_rect, adding the frame to *rows and *cols in place. Example: client
    // 5x20 with border and menu becomes 8x22.
    int b = (style & WND_WS_BORDER) ? 2 : 0;
    *rows += b + (has_menu ? 1 : 0);
    *cols += b;
}

int wnd_set_caption(int h, std::string_view text) {
    Win* w = win(h);
    if (!w) return WND_EBADWND;
    w->caption = std::string(text);
    return WND_OK;
}

int wnd_caption(int h, std::string* out) {
    Win* w = win(h);
    if (!w) return WND_EBADWND;
    *out = w->caption;
    return WND_OK;
}

int wnd_owner(int h) {
    Win* w = win(h);
    // 0 when the owner no longer exists.
    return w && win(w->owner) ? w->owner : 0;
}

int wnd_set_user(int h, long v) {
    Win* w = win(h);
    if (!w) return WND_EBADWND;
    w->user = v;
    return WND_OK;
}
long wnd_user(int h) {
    Win* w = win(h);
    return w ? w->user : 0;
}

int wnd_activate(int h) {
    if (!win(h)) return WND_EBADWND;
    raise(h);
    return WND_OK;
}

int wnd_active() { return active_window(); }

int wnd_windows(std::vector<int>* out) {
    out->clear();
    // Program windows only, bottom to top; box and menu windows are left out.
    for (auto& w : st().wins)
        if (w.sys == SYS_NONE) out->push_back(w.h);
    return WND_OK;
}

int wnd_set_extent(int h, int rows, int cols) {
    Win* w = win(h);
    if (!w) return WND_EBADWND;
    w->ext_rows = std::max(0, rows);
    w->ext_cols = std::max(0, cols);
    // The scroll position is clamped again for the new extent.
    return wnd_scroll(h, w->scr_row, w->scr_col);
}

int wnd_scroll(int h, int row, int col) {
    Win* w = win(h);
    if (!w) return WND_EBADWND;
    WndRect cr;
    client_rect(*w, &cr);
    // Clamped to 0 up to the extent minus the client size. Example: ext_rows 30 with 10 client
    // rows allows at most 20, so a request for 25 gives 20. An extent smaller than the client area
    // pins the position at 0.
    w->scr_row = std::clamp(row, 0, std::max(0, w->ext_rows - cr.rows));
    w->scr_col = std::clamp(col, 0, std::max(0, w->ext_cols - cr.cols));
    return WND_OK;
}

int wnd_scroll_pos(int h, int* row, int* col) {
    Win* w = win(h);
    if (!w) return WND_EBADWND;
    *row = w->scr_row;
    *col = w->scr_col;
    return WND_OK;
}

// ---- public: focus -------------------------------------------------------

int wnd_set_focus(int h, int id) {
    Win* w = win(h);
    if (!w) return WND_EBADWND;
    // A nonzero id must name a focusable control, or the focus stays unchanged. Id 0 focuses the
    // window itself, stored as -1.
    if (id) {
        Ctl* c = ctl(w, id);
        if (!c) return WND_EBADCTL;
        if (!focusable(*c)) return WND_EARG;
        w->focus = id;
        scroll_into_view(*w, *c);
    } else {
        w->focus = -1;
    }
    // Only an enabled window that is not already active is raised; no event is posted here, and
    // sync_focus reports the change later.
    if (win_enabled(*w) && active_window() != h) raise(h);
    return WND_OK;
}

int wnd_focus(int* w, int* id) {
    // Always OK; 0 and 0 when no window is active.
    int a = active_window();
    *w = a;
    *id = 0;
    if (Win* p = win(a)) *id = effective_ctl(*p);
    return WND_OK;
}

// ---- public: key script --------------------------------------------------

int wnd_script_set(std::string_view text) {
    std::vector<WndScriptEntry> e;
    std::string err;
    // On a parse error the message goes to wnd_error() and the current script stays; on success
    // the script is replaced.
    if (wnd_script_parse(text, &e, &err) != WND_OK) {
        st().error = err;
        return WND_ESCRIPT;
    }
    headless_set_script(std::move(e));
    return WND_OK;
}

// The count comes from the headless backend's script input.
int wnd_script_left() { return headless_left(); }

}  // namespace plat

