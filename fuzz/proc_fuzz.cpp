// Fuzz target for the procedure interpreter: random procedure texts are
// compiled and, when they compile, run from their start: flow statements,
// GOSUB, CALL with arguments and LOCALVARS, EXEC$ (so procedures that call
// themselves, also through their own file), conditions and expressions.
//
// The run is bounded: the interpreter asks the window system before every
// statement whether the person wants to stop, and this target answers yes
// after kStepsMax statements, so no loop can run on. The input is also
// written as "self.prc" in a temporary folder made here (the document folder
// of the run, removed at exit), so that a CALL can load it again. Application commands reach one handler of the target's,
// which takes them all and does nothing: the runtime's own handlers would
// delete files, run shell commands and wait. The functions that write or
// read files other than procedures, and FN#ACUM's loops, are answered with
// 0. After every run the argument and result stacks, the procedure table
// and the scratch area must be as they were.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/fs.h"
#include "runtime/core/blocks.h"
#include "runtime/core/env.h"
#include "runtime/core/msgbox.h"
#include "runtime/core/scratch.h"
#include "runtime/core/startup.h"
#include "runtime/core/strtab.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fnimpl.h"
#include "runtime/expr/fnlib.h"
#include "runtime/expr/func.h"
#include "runtime/expr/vars.h"
#include "runtime/core/assembly.h"
#include "runtime/expr/layer.h"
#include "runtime/script/layer.h"
#include "runtime/script/proc.h"

using namespace rt;

namespace {

constexpr int kStepsMax = 2000;     // statements per input, nested runs included
constexpr size_t kInputMax = 8192;  // bytes of procedure text
constexpr int kRebuildEvery = 4096; // inputs between fresh stores

std::string g_tmp;
int g_steps = 0;

int no_box(StrRef, StrRef, int kind) { return kind == 5 ? 2 : 1; }

bool out_of_steps() { return ++g_steps > kStepsMax; }

IER take_every_command(int, const ArgumentList&) { return 0; }

IER refuse(const FnCall&, Value* r) {
    *r = Value::number(0);
    return 0;
}

void remove_tmp() {
    std::error_code ec;
    if (!g_tmp.empty()) std::filesystem::remove_all(g_tmp, ec);
}

void make_tmp() {
    std::string pat = plat::temp_folder() + "/proc_fuzz.XXXXXX";
    if (!mkdtemp(pat.data())) std::abort();
    g_tmp = pat;
    std::atexit(remove_tmp);
}

void build() {
    msgbox_set_port(no_box);
    // The stores of the business programs: 512 KiB and 512 marks.
    mem_settings(512, -1);
    if (rt_stores_init() != 0) std::abort();
    asm_reset();
    const Layer* const layers[] = {&kLayerCore, &kLayerExpr, &kLayerScript};
    if (asm_install(layers)) std::abort();
    script_ports().cancel_requested = out_of_steps;
    for (int l = 0; l < kCmdLevels; l++) cmd_register(l, nullptr);
    cmd_register(0, take_every_command);
    for (int f : {fnno::FLen, fnno::Read, fnno::Write, fnno::FileSel, fnno::SqlChild}) fn_set_builtin(f, refuse);
    fn_set_builtin(fnno::Acum, refuse, FnArgs::Raw);
    env_set(env::DocPath, sr(g_tmp));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int runs = 0;
    if (runs == 0) make_tmp();
    if (runs++ % kRebuildEvery == 0) {
        if (runs > 1) {
            script_done();
            vars_done();
            rt_stores_teardown();
        }
        build();
    }
    if (size > kInputMax) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream f(g_tmp + "/self.prc", std::ios::binary | std::ios::trunc);
        f << text;
    }
    ScratchMark m = scr_mark();
    Handle index;
    if (proc_load_text(sr(text), &index) == 0) {
        g_steps = 0;
        IER st = proc_run(index, runf::Isolate);
        (void)st;
        if (proc_unload(index) != 0) std::abort();
    }
    // Whatever the run did, it gave back what it took.
    if (proc_count() != 0) std::abort();
    if (st_count(grp::StkArgs) != 0 || st_count(grp::StkResults) != 0) std::abort();
    if (scr_mark() != m) std::abort();
    scr_release(m);
    return 0;
}
