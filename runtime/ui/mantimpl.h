// What the record windows built on the maintenance window share with it:
// a window kind that brings its own button set, handlers and room for a
// grid, and the maintenance window's steps that the kinds call for the
// events they leave to it. Internal to the screens layer.
#pragma once
#include <string>
#include <vector>

#include "runtime/core/types.h"
#include "runtime/ui/swindow.h"

namespace rt::ui {

// A kind of record window.
struct MantKind {
    const int* buttons = nullptr;  // navigation actions of the button bar
    const int* masks = nullptr;    // per button: bit s set, disabled in state s
    int count = 0;
    int label_msg = 0;             // the labels' message
    ScreenHandler handler = nullptr;
    FollowHandler follow = nullptr;
    // Extra buttons to disable whatever the state (a parameter left empty).
    bool (*button_off)(int sw, int action) = nullptr;
    int grid_rows = 0;        // rows kept free under the BOUNDS$ fields' row (their grid)
    bool no_first_read = false;  // the window opens empty, nothing read
    int strip_flags = 0;      // window flags this kind never takes
};

// Opens a record window of a kind (nullptr: the maintenance window).
IER mant_open_kind(StrRef text, int default_flags, const MantKind* kind, int* sw);
// The maintenance window's handler and follow-up: what a kind leaves to them.
IER mant_base_action(int sw, int event);
int mant_base_follow(int sw, int before, int after, int event);

int mant_file(int sw);
int mant_flags(int sw);
// The file's two record buffers shown in the fields bound to it.
void mant_refill(int sc, int file, int flags);
std::vector<int> mant_key_fields(int sc, int file, int index);
std::vector<int> mant_visit_order(int sc);
void mant_set_state(int sw, int state);
void mant_apply_state(int sw);
// Text shown after the state's in the mode line.
void mant_set_caller_text(int sw, std::string text);
// The window closed; its transaction ended by the status.
void mant_close(int sw, IER st);
// A status of a record operation as the user sees it: 1..121 the item of
// 0023 as a warning, 122 and up the status box.
void mant_warn(IER st);
// Asks 0018 when the record as shown differs from the one read. True: go on.
bool mant_loss_confirmed(int sw);
std::string mant_key_text(int file, int key, int buffer);
std::string mant_msg_item(int code, int item);
// The run of an expression: statuses from 128 on, else 0.
IER mant_run_expression(const std::string& e);
// The key typed over a shown record is put back (0024): false then.
bool mant_key_guard(int sw);
// Event 18: the current field's attached window.
IER mant_open_attached(int sw);
// The fast find and the help-and-windows menu go to their base handlers.

}  // namespace rt::ui
