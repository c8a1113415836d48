// The F1 menu of a screen (hook slot ToolsMenu): the screen's help page,
// the current field's attached windows and the two calculator applets. One
// entry runs at once; more are offered in a popup menu at the field.
#include <string>
#include <vector>

#include "platform/ui/wnd.h"
#include "runtime/core/fmt.h"
#include "runtime/core/list.h"
#include "runtime/core/msg.h"
#include "runtime/core/msgbox.h"
#include "runtime/core/scratch.h"
#include "runtime/core/startup.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/script/programs.h"
#include "runtime/ui/scrimpl.h"
#include "runtime/ui/screen.h"
#include "runtime/ui/shell.h"
#include "runtime/ui/swindow.h"

namespace rt {
namespace {

using namespace plat;

constexpr int kPopupFirstId = 1700;
constexpr int kMsgHelpEntry = 70, kMsgHelpPages = 71, kMsgNoHelpPage = 72, kMsgUntitled = 73;
constexpr int kTitleField = 9;  // of an attached window's program text

struct Applet {
    std::string_view name, accept;
};
// The Accept texts of the calculator applets: the last value (the total)
// goes into the field F1 was pressed in.
constexpr Applet kApplets[] = {
    {"Calculator",
     "'Kgs:':'26','Tot:':'26' /FD$=\"_SUM#,_TOT#\":ASSIGN$=\",_SUM#+_TOT#\":_SUM#$=\"_TOT#\":NOEDIT$=\"_TOT#\""},
    {"Add_Applet",
     "'Kgs:':'26':,'Tot:':'26' /ASSIGN$=\"0,_SCRF1#+_SCRF2#\":_SCRF1#$=\"_SCRF2#,_SCRF1#\":NOEDIT$=\"_SCRF2#\":"
     "WRITE$=\"_clc#=_SCRF2#\""},
};

std::string trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The program texts of a WINDOWS$ item: ';' separated, the last one the
// condition when it stands without quotes or blanks around it.
std::vector<std::string> attached_texts(const std::string& item) {
    std::vector<std::string> out;
    if (trimmed(item).empty()) return out;
    ScratchMark m = scr_mark();
    StrRef list = sr(item);
    int n = lst_count(list, ';');
    for (int i = 1; i <= n; i++) out.push_back(std::string(sv(lst_field(list, i, ';'))));
    scr_release(m);
    if (out.size() > 1) {
        const std::string& last = out.back();
        bool bare = !last.empty() && last.front() != ' ' && last.back() != ' ' && !is_quote(last.front());
        if (bare) out.pop_back();
    }
    for (std::string& t : out) {
        t = trimmed(t);
        if (t.size() >= 2 && is_quote(t.front()) && t.back() == t.front()) t = t.substr(1, t.size() - 2);
    }
    return out;
}

// The help page of the screen for its current field.
std::string help_for_field(const std::string& help, int field) {
    ScratchMark m = scr_mark();
    bool one = lst_count(sr(help)) <= 1;
    scr_release(m);
    char num[16];
    std::snprintf(num, sizeof num, one ? ",%d" : "%02d", field);
    return help + num;
}

// A Help text: a page, "About", or nothing (the online help).
IER run_help(const std::string& page) {
    ScratchMark m = scr_mark();
    IER st = help_program(sr(page));
    if (ier_is_error(st)) {
        msg_box(fmt("%s\r\n%s", {msg(kMsgNoHelpPage), sr(page)}), msg(kMsgHelpPages), box::Info);
        st = 0;
    }
    scr_release(m);
    return st;
}

// An applet's Accept window; confirmed, its last value goes into the field.
IER run_accept(int screen, int field, std::string_view list) {
    AcceptResult r = accept_window(sr_empty(), sr(list));
    if (r.status || r.values.empty() || field < 1) return r.status == ier::UserCanceled ? IER(0) : r.status;
    ScratchMark m = scr_mark();
    StrRef values = sr(r.values);
    StrRef last = str_unquote(str_trim(lst_field(values, lst_count(values))));
    IER st = screen_store(screen, stf::Edit, field, last);
    scr_release(m);
    return st;
}

// Where the popup opens: under the current field.
void field_cell(const ui::ScreenLayout* L, int field, int* row, int* col) {
    *row = 1;
    *col = 1;
    if (!L || !L->wnd) return;
    WndRect c;
    if (wnd_client(L->wnd, &c) != WND_OK) return;
    *row = c.row;
    *col = c.col;
    if (field >= 1 && field <= static_cast<int>(L->f.size())) {
        *row += L->f[size_t(field - 1)].row + 1;
        *col += L->f[size_t(field - 1)].col;
    }
}

}  // namespace

IER tools_menu(int sw) {
    ScreenWindow* s = sw_get(sw);
    if (!s) return 0;
    int screen = s->screen, field = s->field;
    ui::ScreenLayout* L = ui::layout(screen);
    if (!L) return 0;
    std::vector<std::string> titles, texts;
    if (!trimmed(L->help).empty()) {
        ScratchMark m = scr_mark();
        titles.push_back(std::string(sv(msg(kMsgHelpEntry))));
        scr_release(m);
        texts.push_back("Help " + help_for_field(trimmed(L->help), field));
    }
    if (field >= 1 && field <= static_cast<int>(L->f.size())) {
        int k = 0;
        for (const std::string& t : attached_texts(L->f[size_t(field - 1)].windows)) {
            k++;
            ScratchMark m = scr_mark();
            StrRef title = str_unquote(str_trim(lst_field(sr(t), kTitleField)));
            if (!title.n) title = lst_pos(sr("Calculator,Add_Applet"), sr(t)) ? sr(t) : fmt(msg(kMsgUntitled), {k});
            titles.push_back(std::string(sv(title)));
            scr_release(m);
            texts.push_back(t);
        }
    }
    if (texts.empty()) return 0;
    size_t pick = 0;
    if (texts.size() > 1) {
        std::vector<WndMenuItem> items;
        for (size_t i = 0; i < titles.size(); i++) items.push_back({0, kPopupFirstId + 1 + int(i), titles[i], 0});
        int row, col;
        field_cell(L, field, &row, &col);
        int id = wnd_popup(L->wnd, row, col, 0, items);
        if (id <= kPopupFirstId || id > kPopupFirstId + int(items.size())) return 0;
        pick = size_t(id - kPopupFirstId - 1);
    }
    const std::string& text = texts[pick];
    if (text == "Help" || text.rfind("Help ", 0) == 0) return run_help(text.size() > 5 ? text.substr(5) : std::string());
    for (const Applet& a : kApplets)
        if (text == a.name) return run_accept(screen, field, a.accept);
    if (text.rfind("Accept ", 0) == 0) return run_accept(screen, field, std::string_view(text).substr(7));
    ScratchMark m = scr_mark();
    IER st = run_command(sr(text), ptype::MantMain);
    scr_release(m);
    return ier_stops(st) ? st : IER(0);
}

}  // namespace rt
