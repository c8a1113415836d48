// Line tables: the lines of a document (or of a grid of lines) held in
// memory while a window edits them. Each table is a block of fixed-width
// lines, one column at a fixed offset in each; the store holds at most
// three tables at once and names them by checked handles, so a window that
// closed its table can never reach the next window's lines through a handle
// it kept. Lines are numbered from 1.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/handle.h"
#include "runtime/core/types.h"

namespace rt {

constexpr int kLineTablesMax = 3;      // tables (grids) open at once
constexpr int kLineColumnsMax = 64;    // columns of one table
constexpr int kLineCapacityMax = 9999; // lines of one table
constexpr int kLineCapacityDefault = 100;  // MAXLIN% not given or 0

// Flag bits of a table.
namespace ltf {
enum : int {
    Drawn = 1,    // lines changed since the grid was drawn
    Changed = 2,  // lines changed since the document was read
};
}

// A column: its name (the screen field's), its width in characters and its
// field type letter. Type A is kept left-aligned and cut to the width;
// every other type right-aligned, and a value wider than the column is
// refused (a number is never cut).
struct LtColumn {
    std::string name;
    int width = 1;
    char type = 'A';
};

// A new empty table; 168 when three are open, 163 for no columns, a width
// below 1 or a capacity beyond kLineCapacityMax (0: the default).
IER lt_open(const std::vector<LtColumn>& columns, int capacity, int mode, Handle* out);
// Frees the table; its handle (and every copy) is refused from now on.
IER lt_close(Handle h);
bool lt_valid(Handle h);
// Frees every table (the runtime's stores were torn down).
void lt_reset();

// Sizes: used lines, capacity, columns, the line width; -1 for a bad handle.
int lt_count(Handle h);
int lt_capacity(Handle h);
int lt_columns(Handle h);
int lt_width(Handle h);
int lt_mode(Handle h);
// The column of a name, without case and without a leading "_" or a
// trailing type character ($, #, %); 0 when none.
int lt_column_by_name(Handle h, std::string_view name);
IER lt_column(Handle h, int col, LtColumn* out);

// The current line (1-based; 0 while the table is empty). Setting it to a
// line beyond the used ones is 168; 0 is allowed on an empty table.
int lt_current(Handle h);
IER lt_set_current(Handle h, int line);

int lt_flags(Handle h);
IER lt_set_flags(Handle h, int set, int clear);

// A column's value in a line, without the padding; 168 for a line or
// column out of range.
IER lt_get(Handle h, int line, int col, std::string* out);
// A column's value written into a line (padded or aligned by type); a
// line one beyond the used ones appends it (168 when the table is full).
// Marks the table changed when the line's text changed.
IER lt_set(Handle h, int line, int col, std::string_view text);
// The whole line, blank-padded to the line width.
IER lt_line(Handle h, int line, std::string* out);
bool lt_line_blank(Handle h, int line);
// The last line that is not blank (0 when every used line is blank).
int lt_last_filled(Handle h);

// An empty line before line `before` (count + 1: at the end); 168 when
// the table is full. The current line does not move.
IER lt_insert(Handle h, int before);
// Removes a line: the following ones move up and the freed last line is
// blanked; the current line stays at its number, at most the last used one.
IER lt_delete(Handle h, int line);
// Every line removed (capacity and columns kept); current line 0.
IER lt_clear(Handle h);

// The line-column resolver of hook slot 2: while a table is bound, "_GRIDn"
// gives column n and "_NAME" the column of that name, of the line given as
// index (0: the current line). Binding saves what the slot and the resolver
// held before; unbinding puts that back, so pads nest.
struct LtBinding {
    void (*prev_fn)() = nullptr;
    Handle prev_table;
};
IER lt_bind(Handle h, LtBinding* saved);
void lt_unbind(const LtBinding& saved);
Handle lt_bound();

}  // namespace rt
