// Controls: what every control has, the part that belongs to its kind, and
// the table through which the window store, the painter and the dumps reach
// a kind's behaviour. Each kind lives in a file of its own (ctl_*.cpp); the
// store (wnd.cpp) never asks which kind a control is.
//
// Adding a kind: a WND_ constant in wnd.h (and its own wnd_NAME_ functions
// there, if it has any); a part below when it keeps state of its own (an
// alternative of CtlPart); a ctl_NAME.cpp that defines its CtlKind (init
// sets the part; the entries it has no use for are nullptr; a list-like kind
// gives RowOps and gets the wnd_list_ functions with them); the file in
// CMakeLists.txt; its line in the table of ctl_kind() (ctl.cpp). The store,
// the focus, the queue, the painter and the dumps do not change.
#pragma once
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/ui/wnd.h"

namespace plat::ui {

constexpr int kGridColumnsMax = 255;  // the last column index a grid cell may have
constexpr int kTextLinesMax = 9999;   // the last line and column of a text viewer

// ---- the parts of the kinds ---------------------------------------------

// A line of editable text (the edit, and a grid cell edited in place):
// caret and anchor are byte positions, hscroll the first character shown.
struct EditPart {
    int limit = 0, caret = 0, anchor = 0, hscroll = 0;
};
struct CheckPart {
    bool checked = false;
};
// List box and drop-down list.
struct ListPart {
    std::vector<std::string> items;
    int sel = -1, top = 0;
};
struct Column {
    std::string header;
    int width = 0;
    int align = 0;  // WND_CS_RIGHT, WND_CS_CENTRE; WND_CS_READONLY: not edited in place
};
// Grid: rows of cells, a current row (sel) and column, and the cell being
// edited in place.
struct GridPart {
    std::vector<Column> columns;
    std::vector<std::vector<std::string>> cells;  // cells[r][0] is the row's text
    int sel = -1, col = 0, top = 0, left = 0;
    bool editing = false;
    std::string edit_text;
    EditPart edit;
};
struct ProgressPart {
    int pos = 0, range = 100;
};
struct TextPart {
    std::vector<std::vector<WndCell>> lines;
    WndAttr fill = 0;
    int top = 0, left = 0;
};

using CtlPart = std::variant<std::monostate, EditPart, CheckPart, ListPart, GridPart, ProgressPart, TextPart>;

struct CtlKind;

struct Ctl {
    int id = 0, kind = 0, style = 0;
    int row = 0, col = 0, rows = 1, cols = 1;
    bool enabled = true, visible = true;
    WndAttr attr = 0;
    std::string text;  // label, edit, check box, button
    const CtlKind* k = nullptr;
    CtlPart part;
    std::vector<WndMenuItem> menu;  // the context menu (right click, Shift+F10)

    template <class P> P& as() { return std::get<P>(part); }
    template <class P> const P& as() const { return std::get<P>(part); }
};

// ---- drawing -------------------------------------------------------------

struct Theme {
    WndAttr body, frame, frame_active, caption, caption_active, menubar, menubar_hot, label, disabled;
    WndAttr edit, edit_focus, edit_ro, edit_sel, button, button_focus, check_focus, list_sel,
        list_sel_focus, grid_head, progress, progress_empty, shadow, popup, popup_sel, popup_dis;
    WndAttr box_info, box_warn, box_err;
    bool shadows;
};
const Theme& theme();

// Screen cells a window may draw into (paint.cpp).
struct Canvas {
    WndRect clip;
    bool in(int r, int c) const;
    // field: an empty cell of an edit field (a dump shows it as '_')
    void put(int r, int c, char ch, WndAttr a, bool field = false) const;
    void glyph(int r, int c, char g, WndAttr a) const;
    // Text cut or padded to width cells (width < 0: as long as it is).
    void text(int r, int c, std::string_view t, WndAttr a, int width = -1) const;
    void fill(const WndRect& R, WndAttr a) const;
    void cursor(int r, int c) const;  // where the terminal cursor shows
};
// The first cell of a text of len cells in width cells, by WND_CS_RIGHT or
// WND_CS_CENTRE.
int aligned(int width, int len, int align);

// ---- the table of a kind ---------------------------------------------------

// The rows of a list-like kind (list box, drop-down list, grid): what the
// wnd_list_ functions work on.
struct RowOps {
    int (*count)(const Ctl& c);
    const std::string& (*text)(const Ctl& c, int i);
    void (*insert)(Ctl& c, int i, std::string_view text);
    void (*erase)(Ctl& c, int i);
    void (*set)(Ctl& c, int i, std::string_view text);
    void (*clear)(Ctl& c);
    int* (*sel)(Ctl& c);
    int* (*top)(Ctl& c);
    int (*shown)(const Ctl& c);  // rows shown at once
};

// Every kind has a name, init, paint and dump; the other entries are left
// out (nullptr, false) where the kind has no use for them.
struct CtlKind {
    const char* name = "";         // in the tree dump
    bool focusable = false;        // takes the focus (when visible and enabled)
    bool wheel = false;            // takes the mouse wheel (else the window scrolls)
    const RowOps* rows = nullptr;  // list-like kinds: their rows
    // The part and the default width (cols 0 in WndCtlSpec).
    void (*init)(Ctl& c, const WndCtlSpec& want) = nullptr;
    // A key sent to the control; true when it was the control's.
    bool (*key)(int w, Ctl& c, int key) = nullptr;
    // A mouse event at a cell of the control (row, col from its corner).
    void (*mouse)(int w, Ctl& c, const WndEvent& ev, int row, int col) = nullptr;
    void (*paint)(const Canvas& cv, const Ctl& c, int row, int col, bool focused) = nullptr;
    int (*set_text)(Ctl& c, std::string_view text) = nullptr;  // none: WND_EKIND
    int (*get_text)(const Ctl& c, std::string* out) = nullptr;
    // Tree dump: the text shown after the id (preset to the quoted text),
    // what follows the rectangle, and lines below the control's line.
    void (*dump)(const Ctl& c, std::string* text, std::string* extra, std::string* below) = nullptr;
    void (*placed)(Ctl& c) = nullptr;  // after a move
    // The keys the control takes itself in its present state, so that a
    // key map above it (a screen's) leaves them to it.
    bool (*owns)(const Ctl& c, int key) = nullptr;
};

extern const CtlKind kLabelKind, kEditKind, kCheckKind, kButtonKind, kListKind, kDropdownKind, kGridKind,
    kProgressKind, kTextKind;
const CtlKind* ctl_kind(int kind);  // nullptr for an unknown kind

// ---- what the kinds share ------------------------------------------------

// The control of a window, or a status in *status.
Ctl* find_ctl(int w, int id, int* status);
void post_cmd(int w, int id, int code);
void beep();
int lower(int ch);
std::vector<std::string> split_lines(std::string_view t);
int text_width(std::string_view t);
std::string dump_quoted(std::string_view t);

// A line of editable text. The key functions return true when the key was
// the line's; *changed tells that the text changed.
void line_fix_scroll(const std::string& text, EditPart& e, int width);
bool line_key(std::string& text, EditPart& e, int width, int style, int key, bool* changed);
int line_offset(const std::string& text, int width, int style);  // first cell of right-aligned text
void line_paint(const Canvas& cv, const std::string& text, const EditPart& e, int width, int style, int oy, int ox,
                WndAttr a, bool focused);

// Lists: moves the selection and posts SELCHANGE when it moved; fixes the
// first shown row so that the selection shows.
void rows_move(int w, Ctl& c, int to);
void rows_fix_top(Ctl& c);
// The keys lists and grids share (Up, Down, pages, Home, End, Enter, the
// first letter); true when taken.
bool rows_key(int w, Ctl& c, int key);
// A click, double click or right click on row `row` (or the wheel).
void rows_mouse(int w, Ctl& c, const WndEvent& ev, int row);
// Text of a list-like kind: the selected row's; setting it selects the row
// of that text (exact, else without case).
int rows_set_text(Ctl& c, std::string_view text);
int rows_get_text(const Ctl& c, std::string* out);
bool rows_owns(const Ctl& c, int key);  // the row keys and first letters
// What the drop-down list shares with the list box.
extern const RowOps kListRows;
void list_init(Ctl& c, const WndCtlSpec& want);
void list_dump(const Ctl& c, std::string* text, std::string* extra, std::string* below);
// The context menu of a control, opened at a screen cell; posts the chosen
// item's command (menu.cpp).
void ctl_menu_open(int w, int id, int row, int col);

}  // namespace plat::ui
