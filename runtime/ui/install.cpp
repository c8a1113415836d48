// The layers of the window manager and of the screens: what they put into
// the runtime.
#include <string>

#include "platform/ui/wnd.h"
#include "runtime/core/assembly.h"
#include "runtime/core/env.h"
#include "runtime/core/fmt.h"
#include "runtime/core/list.h"
#include "runtime/core/msg.h"
#include "runtime/core/msgbox.h"
#include "runtime/core/scratch.h"
#include "runtime/core/startup.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/sql.h"
#include "runtime/script/child.h"
#include "runtime/script/proc.h"
#include "runtime/script/programs.h"
#include "runtime/ui/fonts.h"
#include "runtime/ui/layer.h"
#include "runtime/ui/listsel.h"
#include "runtime/ui/lnman.h"
#include "runtime/ui/mant.h"
#include "runtime/ui/nav.h"
#include "runtime/ui/progress.h"
#include "runtime/ui/scrimpl.h"
#include "runtime/ui/screen.h"
#include "runtime/ui/scriptwin.h"
#include "runtime/ui/wm.h"
#include "runtime/ui/wmimpl.h"
#include "runtime/ui/wstack.h"

namespace rt {
namespace {

using namespace plat;

constexpr int kUiStartLate = 1;  // the window system starts with the first window
int g_flags = 0;

IER window_instance(void*) {
    int cols, rows;
    screen_size(&cols, &rows);
    wnd_set_screen_size(rows, cols);
    grid_default().cols = static_cast<int16_t>(cols);
    grid_default().rows = static_cast<int16_t>(rows);
    if (g_flags & kUiStartLate) return 0;
    if (wnd_init() != WND_OK) {
        // This is the first step of the start: the stores that would carry
        // the reason to the error box are not built yet, and there is no
        // window to show it in. It goes to standard error now.
        std::string why = std::string("window system: ") + wnd_error();
        msgbox_stderr(sr(why), sr(status_name(ier::WindowsControlError)), box::Error);
        return ier::WindowsControlError;
    }
    return 0;
}

// The box kinds and answers of the runtime are those of the window system.
int box_port(StrRef text, StrRef caption, int kind) { return wnd_msgbox(sv(text), sv(caption), kind); }

void about_box() {
    ScratchMark m = scr_mark();
    StrRef pattern = msg(76);
    StrRef text;
    if (pattern.n) {
        StrRef prog = lst_field(env_get(env::CommandLine), 1, ' ');
        text = fmt(pattern, {"2017", env_get(env::ApDescrip), "2.20", 0, env_get(env::LangModule),
                             static_cast<int>(sysv_get(sysv::PRECIS)), 1700, prog, env_folder(folder::Default),
                             env_folder(folder::Data)});
    } else {
        text = fmt("%s\r\n%s", {env_get(env::ApDescrip), env_get(env::ApName)});
    }
    msg_box(text, msg(75), box::Info);
    scr_release(m);
}

void pump() { wm_pump(); }

// A choice from a list: the answer file first, as a dialog would take it.
int choose(StrRef caption, StrRef items) {
    ScratchMark m = scr_mark();
    StrRef a = next_answer();
    int n = a.n ? str_number(a) : -1;
    scr_release(m);
    if (n >= 0) return n;
    SelectSpec s;
    s.caption = caption;
    s.items = items;
    return select_run(s);
}

void ui_forget() {
    ui::script_reset();
    ui::progress_reset();
    ui::dispatch_reset();
    ui::fonts_reset();
    ui::wstack_reset();
    grid_default() = CellGrid{};
    grid_override() = CellGrid{0, 0, 0, 0, 0, 0};
    g_flags = 0;
    wnd_shutdown();
}

void ui_start_late() { g_flags = kUiStartLate; }

const PortTable kTables[] = {{port::UiFieldEditable, port::UiDefaultHandler - port::UiFieldEditable + 1,
                              ui::dispatch_port_access}};
const PortFill kPorts[] = {
    {port::WindowInstance, any_fn(window_instance)},
    {port::LoadFonts, any_fn(fonts_load)},
    {port::MessageLoop, any_fn(wm_message_loop)},
    {port::AboutBox, any_fn(about_box)},
    {port::MsgBox, any_fn(box_port)},
    {port::ScrPump, any_fn(pump)},
    {port::ScrCancelRequested, any_fn(ui::script_cancel_requested)},
    {port::ScrCloseProgress, any_fn(progress_close)},
    {port::ScrProgressOpen, any_fn(progress_is_open)},
    {port::ScrCloseScriptWindows, any_fn(script_windows_close_all)},
    {port::ScrWaitKey, any_fn(ui::script_wait_key)},
    {port::Chooser, any_fn(choose)},
    {port::ChildLauncher, any_fn(ui::launch_child)},
};
// In front of the runtime's own level 2, which takes what this one passes on.
const CommandFill kCommands[] = {{cmdlevel::Windows, script_commands}};
const RunnerFill kRunners[] = {{ptype::FontSet, fontset_run}};

const PortFill kScreenPorts[] = {
    {port::UiFieldEditable, any_fn(ui::field_editable)},
    {port::UiFieldCheck, any_fn(ui::field_check)},
    {port::UiFieldStore, any_fn(ui::field_store)},
    {port::SqlDialog, any_fn(sql_accept_dialog)},
};
const RunnerFill kScreenRunners[] = {{ptype::Accept, accept_program}, {ptype::AcceptRun, accept_program},
                                     {ptype::MantMain, mant_main}, {ptype::MantAux, mant_aux},
                                     {ptype::LnManMain, lnman_main}, {ptype::LnNavMain, nav_main},
                                     {ptype::Copy, copy_program},     {ptype::Reorg, reorg_program}};
// The document windows' print port; the navigation windows' port: the
// application's renumbering of line orders.
const PortTable kScreenTables[] = {{port::UiDocPrint, 1, docprint_port_access},
                                   {port::NavOrderUnique, 1, nav_port_access}};

void screens_forget() {
    screens_reset();
    lnman_reset();
    mant_reset();
    nav_reset();
}

}  // namespace

extern const Layer kLayerUi = {
    .name = "ui",
    .needs = "core,expr,script",
    .owns = kTables,
    .ports = kPorts,
    .commands = kCommands,
    .runners = kRunners,
    .reset = ui_forget,
};

extern const Layer kLayerUiLate = {.name = "ui-late", .needs = "ui", .init = ui_start_late};

extern const Layer kLayerScreens = {
    .name = "screens",
    .needs = "ui,sql",
    .owns = kScreenTables,
    .ports = kScreenPorts,
    .runners = kScreenRunners,
    .reset = screens_forget,
};

}  // namespace rt
