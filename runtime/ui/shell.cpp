// The application shell. The main window is a window of kind Main on the
// window stack; the handler below takes its menu commands, its close
// request and F1. The command table lives as long as the window.
#include "runtime/ui/shell.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/ui/wnd.h"
#include "runtime/core/assembly.h"
#include "runtime/core/env.h"
#include "runtime/core/hooks.h"
#include "runtime/core/file.h"
#include "runtime/core/fmt.h"
#include "runtime/core/list.h"
#include "runtime/core/msg.h"
#include "runtime/core/msgbox.h"
#include "runtime/core/scratch.h"
#include "runtime/core/startup.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/core/strtab.h"
#include "runtime/core/sysbits.h"
#include "runtime/core/sysvar.h"
#include "runtime/script/child.h"
#include "runtime/script/programs.h"
#include "runtime/ui/layer.h"
#include "runtime/ui/mant.h"
#include "runtime/ui/menufile.h"
#include "runtime/ui/wctl.h"
#include "runtime/ui/wstack.h"

namespace rt {
namespace {

using namespace plat;

constexpr int kLogoId = 102;           // the logo's control
constexpr int kMainScreenFirstId = 110;  // the main screen's labels
constexpr int kMainScreenLabelsMax = 64;
constexpr int kHelpSectionsShort = 100;  // sections below: two-digit parameter lines (kind 1)
constexpr int kHelpKindShort = 1, kHelpKindLong = 3;
constexpr int kMsgHelp = 72, kMsgHelpTitle = 71;

struct Shell {
    int wnd = 0;
    MenuTable table;
};
Shell g_shell;

// Shows a status of 122 or more through the message catalogue.
IER shown(IER st) {
    if (ier_stops(st)) status_box(st);
    return st;
}

int main_proc(const WndEvent& ev, void*) {
    switch (ev.type) {
    case WND_EV_COMMAND: {
        int n = ev.ctl - kMenuFirstId;
        if (n < 0 || n >= static_cast<int>(g_shell.table.commands.size())) return 0;
        shell_run_command(n);
        return 1;
    }
    case WND_EV_CLOSE:
        if (close_request()) {
            int w = g_shell.wnd;
            g_shell.wnd = 0;
            wm_destroy(w);
        }
        return 1;
    case WND_EV_KEY:
        if (ev.key == WND_K_F1) {
            shown(help_online());
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

// A menu bar title without a marked letter gets its first one, so that Alt
// and that letter opens it.
void mark_bar_letters(std::vector<WndMenuItem>* items) {
    for (WndMenuItem& m : *items)
        if (m.level == 0 && m.text.find('&') == std::string::npos && !m.text.empty()) m.text = "&" + m.text;
}

// The full name of a help file: the document path, the help folder, the
// language variant of both, else the name as written.
StrRef help_find(StrRef name) {
    StrRef found = env_find(name);
    if (found.n) return found;
    StrRef help = env_folder(folder::Help);
    if (help.n && !path_has_folder(name)) {
        StrRef p = path_join(help, name);
        if (plat::file_exists(plat::os_path(sv(p)))) return p;
    }
    StrRef lang = lang_file_name(name, -1);
    if (sr_ok(lang) && lang.n && str_compare(lang, name) != 0) {
        found = env_find(lang);
        if (found.n) return found;
        if (help.n && !path_has_folder(lang)) {
            StrRef p = path_join(help, lang);
            if (plat::file_exists(plat::os_path(sv(p)))) return p;
        }
    }
    return name;
}

// The main screen: screen nn of the screen file of the menu's name (the
// menu file's folder and base name with the extension PPN), its labels
// drawn over the client area. The main window edits no record: fields are
// not shown. No number, no screen.
IER main_screen(int w, StrRef menu_file, int nn) {
    if (nn <= 0) return 0;
    ScratchMark m = scr_mark();
    StrRef ext = path_ext(menu_file);
    StrRef base = StrRef{menu_file.p, static_cast<uint16_t>(menu_file.n - ext.n)};
    if (base.n && base.p[base.n - 1] == '.') base.n--;  // the extension with or without its dot
    std::string options, fields, labels, status;
    IER st = mant_screen_file(str_concat(base, sr(".PPN")), nn, &options, &fields, &labels, &status);
    scr_release(m);
    if (st) return st;
    WndRect client;
    wnd_client(w, &client);
    int id = kMainScreenFirstId;
    size_t at = 0;
    while (at < labels.size() && id < kMainScreenFirstId + kMainScreenLabelsMax) {
        size_t end = labels.find('\n', at);
        if (end == std::string::npos) end = labels.size();
        std::string line = labels.substr(at, end - at);
        at = end + 1;
        size_t c1 = line.find(','), c2 = c1 == std::string::npos ? c1 : line.find(',', c1 + 1);
        if (c2 == std::string::npos) continue;
        int row = std::atoi(line.substr(0, c1).c_str()) - 1, col = std::atoi(line.substr(c1 + 1, c2 - c1 - 1).c_str()) - 1;
        std::string text = line.substr(c2 + 1);
        if (row < 0 || col < 0 || row >= client.rows || col >= client.cols || text.empty()) continue;
        WndCtlSpec l;
        l.kind = WND_LABEL;
        l.id = id++;
        l.row = row;
        l.col = col;
        l.cols = std::min(static_cast<int>(text.size()), client.cols - col);
        l.style = WND_CS_NOTAB;
        l.text = text;
        wnd_ctl_create(w, l);
    }
    return 0;
}

}  // namespace

IER shell_open(StrRef menu_text) {
    ScratchMark m = scr_mark();
    sysbit_set(ScrBit::MainWindow);
    std::vector<std::string> lines;
    IER st = menu_read(str_trim(lst_field(menu_text, 1)), &lines);
    if (!st) st = menu_build(lines, &g_shell.table);
    if (st) {
        scr_release(m);
        return st;
    }
    mark_bar_letters(&g_shell.table.items);
    int srows, scols;
    wnd_screen_size(&srows, &scols);
    WinSpec ws;
    ws.kind = wkind::Main;
    ws.owner = 0;
    ws.row = 0;
    ws.col = 0;
    ws.menu = !g_shell.table.items.empty();
    ws.rows = srows - 2 - (ws.menu ? 1 : 0);
    ws.cols = scols - 2;
    StrRef caption = status_line(sr_empty());
    ws.caption = sv(caption);
    ws.proc = main_proc;
    int w = wm_create(ws);
    if (!w) {
        scr_release(m);
        return ier::WindowsControlError;
    }
    g_shell.wnd = w;
    if (ws.menu) wnd_menu_set(w, g_shell.table.items);
    // The logo: the application's description, centred in the client area.
    WndRect client;
    wnd_client(w, &client);
    WndCtlSpec logo;
    logo.kind = WND_LABEL;
    logo.id = kLogoId;
    logo.row = client.rows / 2;
    logo.col = 3;
    logo.cols = client.cols > 6 ? client.cols - 6 : client.cols;
    logo.style = WND_CS_CENTRE | WND_CS_NOTAB;
    logo.text = sv(env_get(env::ApDescrip));
    wnd_ctl_create(w, logo);
    IER st2 = main_screen(w, str_trim(lst_field(menu_text, 1)), lst_num(menu_text, 2));
    scr_release(m);
    return st2;
}

IER shell_run_command(int n) {
    if (n < 0 || n >= static_cast<int>(g_shell.table.commands.size())) return ier::BADINPUTDATA;
    ScratchMark m = scr_mark();
    StrRef text = scr_copy(sr(g_shell.table.commands[n]));
    IER st = child_start(text);
    if (st == ier::FEATUREREMOVED) st = run_command(text);  // this process runs it
    scr_release(m);
    return shown(st);
}

int shell_window() { return g_shell.wnd && wnd_exists(g_shell.wnd) ? g_shell.wnd : 0; }
int shell_command_count() { return static_cast<int>(g_shell.table.commands.size()); }
std::string shell_command(int n) {
    return n >= 0 && n < shell_command_count() ? g_shell.table.commands[n] : std::string();
}

IER help_page(StrRef page) {
    ScratchMark m = scr_mark();
    StrRef file = str_trim(lst_field(page, 1));
    int section = lst_num(page, 2);
    if (!file.n) file = fmt("%sHELP.HLP", {str_sub(env_get(env::ApName), 0, 2)});
    StrRef path = help_find(file);
    // Both layouts share one file: a short section's lines have a blank
    // after their two digits, so that "0101 ..." is never read as section 1.
    int kind = section < kHelpSectionsShort ? kHelpKindShort : kHelpKindLong;
    std::vector<std::string> lines;
    uint16_t h = f_open(path, fmode::ReadOnly | fmode::Quiet);
    if (h != kBadHandle) {
        while (!f_at_end(h)) {
            ScratchMark lm = scr_mark();
            StrRef line = f_read_line(h);
            if (!sr_ok(line)) {
                scr_release(lm);
                break;
            }
            bool short_form = line.n >= 3 && line.p[2] == ' ';
            if (short_form == (kind == kHelpKindShort) && file_record_number(line, kind) == section)
                lines.push_back(std::string(sv(file_record_text(line, kind))));
            scr_release(lm);
        }
        f_close(h);
    }
    IER st = 0;
    if (lines.empty()) {
        err_origin(1, mod::Streams, ier::FileNotFound);
        st = err_detail(ier::FileNotFound, fmt("%s,%i", {file, section}));
    } else {
        std::string text;
        for (size_t i = 1; i < lines.size(); i++) text += (i > 1 ? "\r\n" : "") + lines[i];
        msg_box(sr(text), sr(lines[0]), box::Info);
    }
    scr_release(m);
    return st;
}

IER help_online() {
    ScratchMark m = scr_mark();
    StrRef own = path_join(env_get(env::ApName), sr("index.html"));
    StrRef found = help_find(own);
    if (!plat::file_exists(plat::os_path(sv(found)))) found = help_find(sr("index.html"));
    IER st = 0;
    if (plat::file_exists(plat::os_path(sv(found)))) {
        if (child_open_viewer(0, found) != 0) st = err_raise(ier::CHILDEXECERROR, mod::ExecRunTime, "viewer");
    } else {
        msg_box(fmt("%s\r\n%s", {msg(kMsgHelp), sr("index.html")}), msg(kMsgHelpTitle), box::Info);
    }
    scr_release(m);
    return st;
}

IER help_program(StrRef params) {
    ScratchMark m = scr_mark();
    StrRef p = str_trim(params);
    IER st = 0;
    if (!p.n) {
        st = help_online();
    } else if (str_compare(str_upper(str_unquote(p)), sr("ABOUT")) == 0) {
        rt_ports().about_box();
    } else {
        st = help_page(str_unquote(p));
    }
    scr_release(m);
    return st;
}

IER menu_program(StrRef params) {
    // One main window per process: its command table is the one the menu
    // ids name.
    if (shell_window()) return err_raise(ier::BADINPUTDATA, mod::Screens, "a main window is open already");
    IER st = shell_open(params);
    if (st) return st;
    st = wm_modal_wait(g_shell.wnd);
    return st == ier::UserCanceled ? IER(0) : st;
}

void shell_reset() { g_shell = Shell{}; }

namespace {

const PortFill kShellPorts[] = {{port::OpenMainWindow, any_fn(shell_open)}};
const RunnerFill kShellRunners[] = {{ptype::Menu, menu_program}, {ptype::Help, help_program}};
const HookFill kShellHooks[] = {{hook::ToolsMenu, reinterpret_cast<HookFn>(tools_menu)}};

}  // namespace

extern const Layer kLayerShell = {
    .name = "shell",
    .needs = "ui,screens",
    .ports = kShellPorts,
    .runners = kShellRunners,
    .hooks = kShellHooks,
    .reset = shell_reset,
};

}  // namespace rt
