// Screen windows: the parsed screens (runtime array 4) and the windows that
// show them (array 5), the handler chain an event passes through, and the
// ports through which the screens layer tells about its fields.
#pragma once
#include <cstdint>
#include "runtime/core/types.h"
#include "runtime/ui/fonts.h"
#include "runtime/ui/wstack.h"

namespace rt {

// A parsed screen layout (runtime array 4); filled by the screens layer.
struct Screen {
    int16_t use_count;  // windows showing it; a record at 0 is free for the next screen
    int16_t keymap;   // KEYMAP% (0 or 1)
    int16_t fields;   // field count
    int16_t flags;
    CellGrid grid;    // SCREENSIZE$ (cols 0: none)
    uint32_t gen;     // raised each time the record is taken for a new screen
};

// Handlers of a screen window. A handler returns ier::NotMineScreen (163)
// for an event it does not know; 0x100 added to a status below 128 asks for
// the top window to close. The follow-up gives the next event (-1, 0 or the
// same one: none).
using ScreenHandler = IER (*)(int sw, int event);
using FollowHandler = int (*)(int sw, int state_before, int state_after, int event);

// A window showing a screen (runtime array 5).
struct ScreenWindow {
    int32_t screen;   // handle of its screen in array 4, -1 none
    int16_t field;    // current field (1-based, 0 none)
    int16_t index;    // current key number
    int16_t state;
    int16_t flags;
    int16_t keymap;   // used when there is no screen
    int16_t status;   // the last status of 122 and up
    int16_t in_use;
    int32_t wnd;
    ScreenHandler handler;
    FollowHandler follow;
    ScreenHandler app_handler;
};

// Screens are named by handles: a record of array 4 and its generation.
// A record is reused once its last holder releases it; the handle of the
// screen it held before is then refused (stale), never taken for the new one.
constexpr int kScreenSlotBits = 10;
constexpr int kScreensMax = 1 << kScreenSlotBits;
// A new screen in a free record (or a new one); its handle with use count
// as given, -1 when array 4 cannot grow.
int screen_add(const Screen& s);
// The record index of a live handle, -1 for a stale or made-up one.
int screen_index(int screen);
// A copy of the screen's record; false when the handle is stale.
bool screen_read(int screen, Screen* out);
// One more holder (a window showing it), one fewer; false when stale or
// already free. At 0 holders the record is free for the next screen.
bool screen_hold(int screen);
bool screen_unhold(int screen);
IER screen_set_keymap(int screen, int keymap);
int sw_add(const ScreenWindow& s);    // reuses a free record; -1 when none
ScreenWindow* sw_get(int sw);         // nullptr for a free or missing one
int sw_of_window(int w);              // -1 when none
void sw_release(int sw);
// A window of a kind with a screen window over it (tests, simple windows).
int sw_open(const WinSpec& want, ScreenHandler handler, FollowHandler follow = nullptr, int keymap = 0);

// The current screen and screen window; making a window current selects its
// screen and copies the key map into _KEYMAP.
int sw_current();
int screen_current();
void sw_set_current(int sw);

// What the screens layer tells about fields; defaults: every field is
// editable, passes its check and stores nothing.
struct FieldPorts {
    bool (*editable)(int sw, int field);
    bool (*check)(int sw, int field);             // ALARM$ of the field being left
    IER (*store)(int sw, int field, StrRef text); // the control's text into the value
};
FieldPorts& field_ports();
// The last link of the handler chain (help, cancel, confirm, navigation,
// field movement); nullptr gives the built-in one.
void sw_set_default_handler(ScreenHandler h);
// ScreenActionWinDefault: 95 refocuses the current field, 29 closes.
IER sw_win_default(int sw, int event);
// Sends an event to a screen window through its handler chain and the
// follow-ups; reports a result of 122 or more. ctl is the control concerned
// (91 and 92).
IER sw_dispatch(int sw, int event, int ctl = 0);
// Closes a screen window: the window destroyed, the record released, the
// grid offsets reset.
void sw_close(int sw);
// The text of the last keyboard scanner sequence.
StrRef scanner_text();

}  // namespace rt
