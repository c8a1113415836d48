// The cell grid, the standard controls by their numbers, and the status line.
#include <algorithm>
#include <string>

#include "platform/ui/wnd.h"
#include "runtime/core/env.h"
#include "runtime/core/file.h"
#include "runtime/core/fmt.h"
#include "runtime/core/list.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/expr/ftype.h"
#include "runtime/ui/fonts.h"
#include "runtime/ui/listsel.h"
#include "runtime/ui/wctl.h"
#include "runtime/ui/wmimpl.h"

namespace rt {
namespace {

using namespace plat;

// Screen positions are mapped to client cells through two cell grids, a default one and an
// override one that wins while its column count is not 0. The standard controls are built from
// their ctlid base numbers plus the caller's numbers, and each platform result is turned into a
// runtime status by ctl_status. The status line is assembled in scratch memory, and only the final
// line is kept past the mark.
CellGrid g_default, g_override{0, 0, 0, 0, 0, 0};

constexpr std::string_view kStatusAddress = "qvsystem.example.org";

// Non-negative results are success; a bad window or control becomes WindowsControlError, and any
// other negative code becomes BADINPUTDATA.
IER ctl_status(int r) {
    if (r >= 0) return 0;
    return r == WND_EBADWND || r == WND_EBADCTL ? IER(ier::WindowsControlError) : IER(ier::BADINPUTDATA);
}

}  // namespace

CellGrid& grid_default() { return g_default; }
CellGrid& grid_override() { return g_override; }
const CellGrid& grid_active() { return g_override.cols ? g_override : g_default; }

IER grid_set_override(StrRef list) {
    if (!sr_ok(list)) return sr_status(list);
    CellGrid g{0, 0, 0, 0, 0, 0};
    int16_t* f[6] = {&g.cols, &g.rows, &g.left, &g.top, &g.extra, &g.spacing};
    int n = list.n ? lst_count(list) : 0;
    // The fields are filled in order, and missing numbers stay 0: "100,30" gives 100 columns, 30
    // rows and no offsets. Numbers past the sixth are ignored.
    for (int i = 0; i < 6 && i < n; i++) *f[i] = lst_num(list, i + 1);
    // The check runs before the assignment, so a rejected list leaves the previous override in
    // place.
    if (g.cols < 0 || g.rows < 0) return ier::BADINPUTDATA;
    g_override = g;
    return 0;
}

void grid_reset_offsets() {
    for (CellGrid* g : {&g_default, &g_override}) g->left = g->top = g->extra = 0;
}

// For example, row 5 with top 1, extra 0 and spacing 20 gives (5+1+0)*120/100 = 7, since integer
// division truncates.
void grid_cell(int row, int col, int* crow, int* ccol) {
    const CellGrid& g = grid_active();
    *crow = row == 0 ? 0 : (row + g.top + g.extra) * (100 + g.spacing) / 100;
    *ccol = col == 0 ? 0 : col + g.left;
}

StrRef ctl_text(int w, int id, int max) {
    std::string t;
    if (wnd_get_text(w, id, &t) != WND_OK) return scr_copy(sr_empty());
    // A negative max means no limit; a failed read gives an empty string.
    if (max >= 0 && int(t.size()) > max) t.resize(size_t(max));
    return scr_copy(sr(t));
}

IER ctl_set_text(int w, int id, StrRef text) {
    if (!sr_ok(text)) return sr_status(text);
    return ctl_status(wnd_set_text(w, id, sv(text)));
}

IER ctl_label(int w, int row, int col, StrRef text) {
    if (!sr_ok(text)) return sr_status(text);
    // The id is the row-major cell index, with at least 1 column: row 2, col 5 on 80 columns gives
    // LabelBase+165. An existing label only gets its text changed, so its place and width stay.
    int id = ctlid::LabelBase + col + row * std::max<int>(1, grid_active().cols);
    if (wnd_ctl_exists(w, id)) return ctl_set_text(w, id, text);
    WndCtlSpec c;
    c.kind = WND_LABEL;
    c.id = id;
    grid_cell(row, col, &c.row, &c.col);
    c.cols = std::max<int>(1, text.n);
    c.text = sv(text);
    return ctl_status(wnd_ctl_create(w, c));
}

IER ctl_ok_button(int w, int row, int col) {
    WndCtlSpec c;
    c.kind = WND_BUTTON;
    c.id = ctlid::Ok;
    c.row = row;
    c.col = col;
    c.text = "Ok";
    c.style = WND_CS_DEFAULT;
    return ctl_status(wnd_ctl_create(w, c));
}

IER ctl_nav_bar(int w, int row, const int* actions, const char* const* labels, int n) {
    WndRect cr;
    if (n <= 0 || wnd_client(w, &cr) != WND_OK) return ier::WindowsControlError;
    // The buttons share the client width equally, each at least 3 cells wide: 80 columns and 4
    // buttons give widths of 20 at columns 0, 20, 40 and 60.
    int width = std::max(3, cr.cols / n);
    for (int i = 0; i < n; i++) {
        WndCtlSpec c;
        c.kind = WND_BUTTON;
        c.id = ctlid::NavFirst + actions[i];
        c.row = row;
        c.col = i * width;
        c.cols = width;
        c.text = labels[i];
        // Buttons made before a failing one are left in place.
        if (c.id > ctlid::NavLast) return ier::BADINPUTDATA;
        if (IER st = ctl_status(wnd_ctl_create(w, c))) return st;
    }
    return 0;
}

IER ctl_list_box(int w, int n, int row, int col, int rows, int cols, StrRef items) {
    if (!sr_ok(items)) return sr_status(items);
    WndCtlSpec c;
    c.kind = WND_LIST;
    c.id = ctlid::ListBase + n;
    c.row = row;
    c.col = col;
    c.rows = rows;
    c.cols = cols;
    if (n < 0 || c.id >= ctlid::AppFirst) return ier::BADINPUTDATA;
    if (IER st = ctl_status(wnd_ctl_create(w, c))) return st;
    // Items are added only after the list exists, and failures to add them are not reported.
    for (const std::string& t : ui::split_items(items, kSelectItemsMax)) wnd_list_add(w, c.id, t);
    return 0;
}

StrRef status_line(StrRef title) {
    ScratchMark m = scr_mark();
    // An unusable or empty title falls back to the application description.
    StrRef t = sr_ok(title) && title.n ? title : env_get(env::ApDescrip);
    StrRef today = dt_format(fmt("%i", {dt_today()}), 2);
    StrRef db = str_unquote(str_trim(lst_field(env_get(env::Database), 2)));
    StrRef folder = path_folder(folder_current());
    StrRef line = fmt(" %s  |  %s  |  %s %s |  %s  ", {t, today, db, folder, kStatusAddress});
    return scr_keep(m, line);
}

}  // namespace rt
