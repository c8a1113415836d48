// The assembly of a program: the one place where the layers of the runtime
// are put together. Each layer describes what it adds as a Layer (below);
// a program names its layers in a list and calls asm_install once before
// the runtime starts; asm_reset puts every port, command level, program
// type and hook slot the layers filled back to its default (tests, and a
// second start in one process).
//
// A new part plugs in by writing one Layer in a file of its own, declaring
// it in its folder's layer.h and adding it to the lists of the programs
// that have it (apps/*/main.cpp, tools/rtcli):
//
//     const CommandFill kCommands[] = {{3, report_commands}};   // REPORT, DOCPRINT
//     const RunnerFill kRunners[] = {{ptype::Report, report_run}};
//     const PortFill kPorts[] = {{port::ScrPrint, any_fn(report_print)}};
//     extern const Layer kLayerReport = {.name = "report", .needs = "script,rec",
//                                        .ports = kPorts, .commands = kCommands,
//                                        .runners = kRunners};
//
// A part that offers ports of its own adds their names to port:: below and
// lists its PortTable in `owns`; its access function is a switch of
// port_field lines.
//
// What a layer says is applied in the order of its needs, whatever the
// order of the list: a layer is installed after every layer it names in
// `needs`, and a list that names a layer whose need is not there is
// refused whole. Later layers win: a port filled by two layers keeps the
// later one's function, and at a command level shared by several layers
// the handlers of a later layer are tried first (each passes on with
// ier::NotMine what is not its own), so a layer refines the ones below it.
#pragma once
#include <span>
#include <type_traits>

#include "runtime/core/hooks.h"
#include "runtime/core/types.h"

namespace rt {

// A function of any signature, as ports, hook slots and layers pass it;
// its owner casts it back to its own type.
using AnyFn = void (*)();
template <class F>
AnyFn any_fn(F* f) { return reinterpret_cast<AnyFn>(f); }

// Every port of the system: one replaceable function each, owned by one
// module, which keeps it typed and has a default for it (what the runtime
// does while the part that fills it is absent).
namespace port {
enum : int {
    // startup.h: RtPorts, and the program-run callback
    WindowInstance = 0, LoadDictionary, LoadFonts, AboutBox, OpenMainWindow, MessageLoop, RunningChildren,
    Substitute, ProgramType, Dispatch, Eval, ProgramRun,
    MsgBox,  // msgbox.h
    // eval.h: FieldPort
    FieldResolve, FieldRead, FieldWrite, FieldNames,
    // recport.h: RecordPort
    RecFileNumber, RecCount, RecFind, RecRelate, RecLocate, RecSelect, RecKeyText, RecLastStatus,
    RecFieldChars,
    // proc.h: ScriptPorts
    ScrPump, ScrCancelRequested, ScrOpenStructures, ScrRestoreStructures, ScrRestoreSelections,
    ScrCloseProgress, ScrProgressOpen, ScrCloseScriptWindows, ScrPrint, ScrWaitKey,
    Chooser,        // programs.h
    ChildLauncher,  // child.h
    SqlDialog, SqlStatement,  // sql.h
    RelUpdate, RelPresent,    // rec.h
    // wm.h: FieldPorts, and the last link of the screen handler chain
    UiFieldEditable, UiFieldCheck, UiFieldStore, UiDefaultHandler,
    // device.h: DevicePorts
    DevShowReport, DevSelect, DevChoosePrinter,
    UiDocPrint,  // lnman.h: a saved document printed
    NavOrderUnique,  // nav.h: the application's renumbering of line orders
    Count
};
}

// What an owner's access function is asked to do with one of its ports.
enum : int { kPortGet = 0, kPortPut = 1, kPortDefault = 2 };
// The ports [first, first+count) of one module. access answers the port's
// function after the operation; a put of nullptr puts the default back.
struct PortTable {
    int first;
    int count;
    AnyFn (*access)(int port, int op, AnyFn f);
};
// The usual body of an access function, case by case:
//     case port::X: return port_field(g_ports.x, default_x, op, f);
template <class F>
AnyFn port_field(F*& field, std::type_identity_t<F*> def, int op, AnyFn f) {
    if (op == kPortPut) field = f ? reinterpret_cast<F*>(f) : def;
    return any_fn(op == kPortDefault ? def : field);
}

struct ArgumentList;
using CommandHandler = IER (*)(int code, const ArgumentList& args);
using ProgramRunner = IER (*)(StrRef params);

// The command chain and the program types, as the layer that owns them
// lets the assembly fill them.
struct ChainSinks {
    int handlers_max;  // handlers one level can hold
    void (*clear_commands)();
    void (*add_command)(int level, CommandHandler h);  // tried after those added before
    void (*clear_runners)();
    void (*add_runner)(int type, ProgramRunner r);
};

struct PortFill {
    int port;
    AnyFn fn;
};
struct CommandFill {
    int level;
    CommandHandler handler;
};
struct RunnerFill {
    int type;
    ProgramRunner runner;
};
struct HookFill {
    int slot;
    HookFn fn;
};

// What one layer adds. Every part is optional.
struct Layer {
    std::string_view name;
    std::string_view needs;              // names of layers, comma-separated
    std::span<const PortTable> owns{};   // the ports this layer keeps
    std::span<const PortFill> ports{};   // functions it puts into ports (its own or below)
    std::span<const CommandFill> commands{};
    std::span<const RunnerFill> runners{};
    // Hook-slot defaults: put in at install when the stores exist, and
    // again each time the stores are built (which empties the slots).
    std::span<const HookFill> hooks{};
    const ChainSinks* chain = nullptr;   // the layer owning the command chain
    // Fills the layer's own tables (its built-in functions, say), once per
    // install; never another layer's ports: those are `ports`.
    void (*init)() = nullptr;
    void (*release)() = nullptr;         // gives its blocks back before the leak check
    void (*reset)() = nullptr;           // forgets its own state at asm_reset
};

constexpr int kLayersMax = 24;
constexpr int kPortTablesMax = 24;

// Installs the layers of the list (those installed already are passed
// over) in the order of their needs. Refused with nothing changed:
// ier::INTERNALERROR for a layer whose need is neither installed nor in
// the list, for needs that go round in a circle, or for a port, command or
// runner that no layer there owns; ier::DATAOUTBOUND for more than
// kLayersMax layers, kPortTablesMax port tables or a command level's
// handlers_max handlers. asm_refusal says why.
IER asm_install(std::span<const Layer* const> list);
// Every port of every table seen back to its default, the command chain
// and the program types emptied, the layers' hook slots cleared, each
// layer's own reset run (the last installed first); no layer installed.
void asm_reset();
// The reason of the last refusal ("" after a success).
std::string_view asm_refusal();
bool asm_installed(std::string_view name);
// A port's function now and its default; nullptr for a port whose owner
// was never installed.
AnyFn asm_port(int port);
AnyFn asm_port_default(int port);
// The name of the layer that keeps a port; "" when none was installed.
std::string_view asm_port_owner(int port);
// The layer of the runtime's core: the start-up ports, the program-run
// callback and the message box.
extern const Layer kLayerCore;

// Puts the hook-slot defaults of the installed layers into the slots (the
// stores call it when they are built).
void asm_put_hooks();

}  // namespace rt
