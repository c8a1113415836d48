// Internals shared by the screen and Accept modules.
#pragma once
#include <string>
#include <vector>

#include "runtime/expr/value.h"
#include "runtime/ui/fieldlist.h"
#include "runtime/ui/screen.h"
#include "runtime/ui/swindow.h"

namespace rt::ui {

struct ScreenField {
    FieldItem item;
    int row = 0, col = 0;   // cells of the screen grid
    int len = 0;            // display length
    int maxc = 0;           // most characters
    int width = 0;          // display width
    int mode = 0;           // 0 read-only, 81 hidden, else position in the edit order
    int file = 0, field = 0;
    int flags = 0;
    char type = 'A';
    std::string name;       // FD$ name
    std::string assign, alarm, perform, upd, windows, follow;
    int voff = 0;           // offset in the value buffers
    int vlen = 0;           // length of the value as stored (a password keeps its trailing blanks)
    int clear = 0;
};

struct ScreenLayout {
    bool live = false;
    FieldSpec fs;
    std::string options;    // the option block, FD$ completed
    std::vector<ScreenField> f;
    std::string values;     // every field's text at its offset, blank filled
    std::string remembered; // the remembered values (F2, SCRBACK, 0x200)
    int bound_first = 0, bound_last = 0, beginfld = 0, keymap = 0, curfile = 0;
    int unicndx = 0, autondx = 0, max_ids = 0, relopt = 0;
    std::string help, on_confirm, on_cancel, set, ik1;
    int wnd = 0;            // the window that shows it, 0 none
    int depth = 0;          // nesting of recomputes
    bool asking = false;    // a replay asks for the fields it could not replay (no other prompts)
    IER effects_status = 0; // how the last confirm's effects ended (ON_CONFIRM$, the answer line)
    bool no_record = false; // a dialog inside another whose answer stands for both
    bool decimals = false;  // numbers shown with every decimal of their type
};

ScreenLayout* layout(int screen);

// The steps of screen_build, in order. Parse: the field list and its option
// block (a status reported for a list that does not parse). Types: each
// field's type, lengths and prompt from its part (the data dictionary for a
// data-file field, the variable of a _V field); a status reported for a
// field that names nothing. Options: the FD$ names completed, what the
// per-field lists give each field, the screen's own settings and the edit
// modes (screen sc, whose layout L is, resolves the parameters). Layout: the
// places of the fields in a grid of grid_cols columns and the value buffers.
IER build_parse(StrRef list, FieldSpec* fs);
IER build_types(ScreenLayout& L);
void build_options(int sc, ScreenLayout& L);
void build_layout(ScreenLayout& L, int flags, int grid_cols);
// The field of a name (FD$ name, without case), 0 when none.
int field_by_name(int screen, std::string_view name);
// Numbers of a list of field names or numbers (',' or ';' separated).
std::vector<int> field_list(int screen, std::string_view names);
// The screen that "_" names resolve against while a dialog runs.
void set_active_screen(int screen);
int active_screen();
// A confirm action called with the values it acts on (accept_confirmed()
// during the call; what it held before comes back after).
IER accept_call(AcceptProcFn fn, int sw, int event, const AcceptResult* values);
// The values of a window's fields as a confirm gives them (no assignment
// and no condition made).
AcceptResult accept_values(int screen);
// The option-set stack of running programs.
void option_set_push(StrRef text);
void option_set_pop();
// The option set of the running program (the top one); empty when none.
std::string option_set_top();
// ALARM$ of field n: 0 passes; 126 (reported) or another status fails.
IER check_alarm(int screen, int n, bool report);
// Text quoted for a values list and an answer line (str_quote_item): the
// list gives it back exactly.
std::string quote_value(std::string_view v);
void screens_layout_reset();
// A field's text as a number (0 when it holds none).
Num number_of(const std::string& v);
// The value of field n: a text without its trailing blanks (the buffer
// pads every value), a password exactly as typed.
std::string field_value(const ScreenLayout& L, int n);
// The line a confirm records: every value quoted, passwords left empty.
std::string answer_line(int screen);
// What a confirm does beyond closing: ON_CONFIRM$, the answer line. A
// failure (the OUTPUT file cannot be written) is the confirm's status, also
// kept in effects_status until the next confirm.
IER confirm_effects(int screen);
// The field ports of the window manager, as the screens fill them.
bool field_editable(int sw, int field);
bool field_check(int sw, int field);
IER field_store(int sw, int field, StrRef text);
int first_field(int screen);  // the first field of the visiting order
void focus(int sw, int n);

}  // namespace rt::ui
