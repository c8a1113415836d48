#include <chrono>
#include <thread>

#include "runtime/core/assembly.h"
#include "runtime/core/env.h"
#include "runtime/core/file.h"
#include "runtime/core/msg.h"
#include "runtime/core/msgbox.h"
#include "runtime/core/scratch.h"
#include "runtime/core/startup.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fixed.h"
#include "runtime/script/child.h"
#include "runtime/script/proc.h"
#include "runtime/script/programs.h"
#include "runtime/script/procrec.h"

namespace rt {
namespace {

// Each level holds its handlers in the order they are tried.
struct Level {
    CommandHandler h[kCmdHandlersMax];
    int n;
};
Level g_levels[kCmdLevels];

// Where PRINT and ACCEPT write next in the current script window.
int g_row = 0, g_col = 0;

IER removed(StrRef what) {
    err_origin(1, mod::ExecRunTime, ier::FEATUREREMOVED);
    return err_detail(ier::FEATUREREMOVED, what, true);
}

// Level 0: devices, KILL and SYSTEM. The devices and SYSTEM come with their
// own layers.
IER level0(int code, const ArgumentList& a) {
    if (code == kw::SYSTEM) return child_system_command(a);
    if (code == kw::KILL) {
        ScratchMark m = scr_mark();
        StrRef name = env_expand(arg_text(a, 0));
        file_delete(name);
        scr_release(m);
        return 0;
    }
    return ier::NotMine;
}

// Level 2 without windows: the window and screen commands. MESSAGE,
// LOCATE, PRINT and WAIT are complete here; the window system takes the
// others (and PRINT into its windows).
IER level2(int code, const ArgumentList& a) {
    switch (code) {
    case kw::MESSAGE: {
        ScratchMark m = scr_mark();
        StrRef text = arg_text(a, 0);
        StrRef second = arg_text(a, 1);
        if (!second.n) {
            msg_box(text, msg(12), box::Warning);
        } else {
            char answer = msg_box(text, msg(14), box::YesNo);
            StrRef yes = msg(11);
            sysv_set(sysv::STAT, static_cast<int16_t>(yes.n && answer == yes.p[0] ? 1 : 0));
        }
        scr_release(m);
        return 0;
    }
    case kw::LOCATE:
        g_row = arg_num(a, 0);
        g_col = arg_num(a, 1);
        return 0;
    case kw::PRINT: {
        StrRef t = arg_text(a, 0);
        script_ports().print(g_row, g_col, t);
        g_col += t.n;
        return 0;
    }
    case kw::WAIT: {
        StrRef first = arg_text(a, 0);
        if (a.count && a.arg[0].is_text && sv(str_upper(first)) == "KEY") {
            int key = 0;
            IER st = script_ports().wait_key(&key);
            if (st) return st;
            sysv_set(sysv::LASTKEY, static_cast<int16_t>(key));
            return 0;
        }
        // Milliseconds of the steady clock: neither processor time nor a
        // clock that may be set back.
        long long ms = a.count && !a.arg[0].is_text ? num_int_part(a.arg[0].value, num_precis()) : 0;
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return 0;
    }
    default:
        return ier::NotMine;
    }
}

// Level 4: transfers; CONNECT and REMOTE are removed.
IER level4(int code, const ArgumentList&) {
    if (code == kw::CONNECT) return removed(sr_empty());
    if (code == kw::REMOTE) return removed(sr("ExecRunTrans REMOTE"));
    return ier::NotMine;
}

// Level 5: file selections and scans; SHELL is removed.
IER level5(int code, const ArgumentList&) {
    if (code == kw::SHELL) return removed(sr("ExecRunUtils SHELL"));
    return ier::NotMine;
}

}  // namespace

int16_t arg_num(const ArgumentList& a, int i) { return (i >= 0 && i < a.count) ? a.arg[i].num : 0; }

StrRef arg_text(const ArgumentList& a, int i) { return (i >= 0 && i < a.count) ? a.arg[i].text : sr_empty(); }

void cmd_register(int level, CommandHandler h) {
    if (level < 0 || level >= kCmdLevels) return;
    g_levels[level] = Level{};
    cmd_add(level, h);
}

IER cmd_add(int level, CommandHandler h) {
    if (level < 0 || level >= kCmdLevels || !h) return 0;
    Level& l = g_levels[level];
    if (l.n >= kCmdHandlersMax) return ier::DATAOUTBOUND;
    l.h[l.n++] = h;
    return 0;
}

void cmd_clear() {
    for (Level& l : g_levels) l = Level{};
}

CommandHandler cmd_handler(int level, int k) {
    if (level < 0 || level >= kCmdLevels || k < 0 || k >= g_levels[level].n) return nullptr;
    return g_levels[level].h[k];
}

IER cmd_dispatch(int code, const ArgumentList& args) {
    bool any = false;
    for (const Level& l : g_levels) {
        for (int k = 0; k < l.n; k++) {
            any = true;
            IER st = l.h[k](code, args);
            if (st != ier::NotMine) return st;
        }
    }
    return any ? IER(ier::SINTAXERROR) : IER(ier::FEATUREREMOVED);
}

void script_forget() { g_row = g_col = 0; }

namespace {
void add_command(int level, CommandHandler h) { cmd_add(level, h); }
void no_runners_left() { prog_clear_runners(); }
void add_runner(int type, ProgramRunner r) { prog_register_runner(type, r); }

const ChainSinks kChain{kCmdHandlersMax, cmd_clear, add_command, no_runners_left, add_runner};
const PortTable kTables[] = {
    {port::ScrPump, port::ScrWaitKey - port::ScrPump + 1, script_port_access},
    {port::Chooser, 1, prog_port_access},
    {port::ChildLauncher, 1, child_port_access},
};
const PortFill kPorts[] = {
    {port::RunningChildren, any_fn(child_count)},
    {port::ProgramType, any_fn(prog_type)},
    {port::Dispatch, any_fn(prog_dispatch)},
};
// Levels 1 (data) and 3 (reports) are filled by their layers; the window
// system puts its own handler in front of level 2.
const CommandFill kCommands[] = {
    {cmdlevel::Devices, level0}, {cmdlevel::Windows, level2}, {cmdlevel::Transfers, level4}, {cmdlevel::Scans, level5}};
const RunnerFill kRunners[] = {{ptype::PrcExec, prc_exec}, {ptype::ExpEval, exp_eval}};
}  // namespace

extern const Layer kLayerScript = {
    .name = "script",
    .needs = "core,expr",
    .owns = kTables,
    .ports = kPorts,
    .commands = kCommands,
    .runners = kRunners,
    // Hook slot 1 stays empty until the compiler fills it with its first
    // procedure.
    .chain = &kChain,
    .release = script_done,
    .reset = script_forget,
};

}  // namespace rt
