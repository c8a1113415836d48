// Procedures: the compiler that turns a procedure file into instructions,
// the interpreter that runs them, and the chain of command handlers that
// carries out the application commands.
#pragma once
#include "runtime/core/handle.h"
#include "runtime/core/status.h"
#include "runtime/core/types.h"
#include "runtime/expr/value.h"

namespace rt {

constexpr int kProcStatementsMax = 16383;
constexpr int kProcLabelsMax = 128;
constexpr int kProcEntriesMax = 128;
constexpr int kProcBlocksMax = 16;
constexpr int kProcReturnDepth = 64;
// Procedure runs nested inside one another (CALL, EXEC$, programs): each
// holds a frame of the machine stack, so the nesting is bounded.
constexpr int kProcCallDepth = 64;
constexpr int kCmdLevels = 16;
// The command-handler levels, asked from Devices upward. The runtime's
// layers fill Devices to Scans; an application's own handlers go from
// AppFirst to kCmdLevels - 1.
namespace cmdlevel {
enum : int {
    Devices = 0,    // DEVICE, DLOCATE, DPRINT, ENDDEVICE, KILL, SYSTEM
    Data = 1,       // LOADSTRUCT, RC_DELETE, RC_INSERT, RC_UPDATE, RC_WRITE, FILESTRUCT
    Windows = 2,    // ACCEPT, BOUNDS, COLOR, LOCATE, MESSAGE, PRINT, READ, WAIT, WIN...
    Reports = 3,    // REPORT, DOCPRINT
    Transfers = 4,  // CONNECT, EXPORT, IMPORT, REMOTE
    Scans = 5,      // FILESELECT, SHELL, FILESCAN, STATSTEPS
    AppFirst = 6,
};
}
constexpr int kCmdArgsMax = 16;
constexpr int kCmdHandlersMax = 8;  // handlers at one level

extern const std::string_view kProcKeywords;  // "GOTO,GOSUB,...,SYSTEM"

// Statement codes: 0 an expression, 1..18 flow keywords, 19..53 commands.
namespace kw {
enum : uint16_t {
    Expr = 0, GOTO, GOSUB, CALL, RETURN, ENDIF, LOOP, LOOP_WHILE, LOOP_UNTIL, ELSE, IF, IF_TRUE,
    DO_WHILE, IF_FALSE, DO_UNTIL, DO, DEF_FN, LOCALVARS, END,
    ACCEPT, BOUNDS, COLOR, CONNECT, DEVICE, DLOCATE, DPRINT, ENDDEVICE, EXPORT, FILESELECT, IMPORT,
    KILL, LOADSTRUCT, LOCATE, MESSAGE, PRINT, SHELL, READ, REMOTE, REPORT, DOCPRINT, WAIT, WINMENU,
    WINOPEN, WINCLOSE, WINSELECT, WINPROG, RC_DELETE, RC_INSERT, RC_UPDATE, RC_WRITE, FILESTRUCT,
    FILESCAN, STATSTEPS, SYSTEM,
    Last = SYSTEM,
};
}

struct Instruction {
    uint16_t code;
    uint16_t operand;  // jump target of the flow codes, else 0
};

// ------------------------------------------------------------ compiler

// Where the compiler's lines come from.
struct LineSource {
    void* ctx;
    // The next line (without its line end); false at the end. A status in
    // *st stops the compiling.
    bool (*next)(void* ctx, StrRef* line, IER* st);
};

// A loaded procedure is named by its checked handle: the table index it was
// loaded at and its load number, which no other procedure of the process
// gets. The index of a procedure drops when one loaded before it is
// unloaded, and an index may later hold another procedure; the handle still
// finds its own one, and is refused (141, or nothing) once that is unloaded.

// Loads a procedure file (found as written, else in the search path):
// compiles it and appends it to the procedure table. *proc gets its handle.
// 164 for a missing or empty file (the table unchanged), 145 for too many
// labels, entries, nested blocks or statements, 147 with the message for an
// undefined label or a closer without opener.
IER proc_load(StrRef file, Handle* proc);
// Compiles the lines of a text (a procedure held in memory).
IER proc_load_text(StrRef text, Handle* proc);
IER proc_unload(Handle proc);  // 141 for a stale handle
int proc_count();
Handle proc_at(int index);  // none beyond the table; the latest is count - 1

// What a compiled procedure holds, for tools and tests; a stale handle
// holds nothing.
int proc_instructions(Handle proc);
Instruction proc_instruction(Handle proc, int k);
StrRef proc_statement(Handle proc, int k);  // a view, valid while loaded
int proc_entry(Handle proc, StrRef name);   // instruction index, -1 when none

// ------------------------------------------------------------ interpreter

namespace runf {
enum : int { Isolate = 1, Result = 2 };
}

// Runs a procedure: by entry name among the loaded ones (most recent first)
// and/or by file name (loaded for this run and unloaded after it). With
// Result, exactly one text is pushed on stack 30 when the run succeeds (the
// last value computed, empty when there was none). Statuses 0 or 122 and up;
// an error carries "Line: n (+ remmarks):" and the statement in its detail.
IER proc_run_by_name(StrRef entry, StrRef file, int flags);
// Runs a loaded procedure from its start (a whole-procedure run); 141 for a
// stale handle.
IER proc_run(Handle proc, int flags);

// ------------------------------------------------------------ commands

struct Argument {
    bool is_text;
    int16_t num;   // a number's integer value
    Num value;     // a number as the evaluator gave it
    StrRef text;   // a text, or the text form of a number
};
struct ArgumentList {
    int count = 0;
    Argument arg[kCmdArgsMax];
    StrRef statement{};  // the statement text as written
};
// Reads an argument; a missing trailing one is 0 or the empty text.
int16_t arg_num(const ArgumentList& a, int i);
StrRef arg_text(const ArgumentList& a, int i);

// A handler that does not know a code returns ier::NotMine: the code goes on
// to the next handler of its level, then to the levels above; with none
// left the status is 147. The layers fill the levels through the assembly
// (runtime/core/assembly.h); the runtime's own level 2 shows MESSAGE
// boxes, waits (WAIT), keeps the LOCATE position and hands PRINT to the
// print port, and the window system's handler in front of it takes what
// it draws itself.
using CommandHandler = IER (*)(int code, const ArgumentList& args);
// A level holding h alone (nullptr: an empty level); levels above 15 are
// ignored.
void cmd_register(int level, CommandHandler h);
// h tried after the handlers the level holds; 168 when it holds
// kCmdHandlersMax already.
IER cmd_add(int level, CommandHandler h);
void cmd_clear();
CommandHandler cmd_handler(int level, int k = 0);  // nullptr past the last
// Runs a command through the chain from level 0.
IER cmd_dispatch(int code, const ArgumentList& args);

// What the interpreter asks of the window system and the data layer while
// they are absent, and where shown text goes.
struct ScriptPorts {
    void (*pump)();              // lets pending window messages be handled
    bool (*cancel_requested)();  // the user asked to cancel
    int (*open_structures)();    // file structures opened by FILESTRUCT
    void (*restore_structures)(int count);
    void (*restore_selections)(int count);  // back to that many selections
    void (*close_progress)();
    bool (*progress_open)();
    void (*close_script_windows)();
    // PRINT's text at a row and column while no script window shows it.
    void (*print)(int row, int col, StrRef text);
    // WAIT KEY: the key class of the next key, 122 when none can come.
    IER (*wait_key)(int* key);
};
ScriptPorts& script_ports();
using AnyFn = void (*)();
AnyFn script_port_access(int port, int op, AnyFn f);  // for the assembly

// Frees the loaded procedures (before the stores are torn down).
void script_done();
// Forgets the LOCATE position of the runtime's level 2.
void script_forget();

}  // namespace rt
