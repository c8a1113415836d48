// The hook slots of the billing program: the confirmation actions of its
// capture windows, the invoicing run and the document operations.
#include <string>

#include "apps/billing/gadoc.h"
#include "apps/billing/garun.h"
#include "runtime/core/assembly.h"
#include "runtime/core/hooks.h"
#include "runtime/core/list.h"
#include "runtime/core/msgbox.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/script/programs.h"
#include "runtime/ui/progress.h"
#include "runtime/ui/screen.h"
#include "runtime/ui/sevent.h"
#include "runtime/ui/swindow.h"

namespace rt {
namespace {

constexpr int kSlotParmFile = 4, kSlotDocument = 5, kSlotProcedure = 6, kSlotSteps = 7, kSlotInvoicing = 10,
              kSlotDocOps = 12;

std::string text(StrRef s) { return sr_ok(s) ? std::string(sv(s)) : std::string(); }
bool confirmed(int event) { return event == sev_make(sev::Nav, nav::Confirm); }

std::string window_param(int sw, const char* name) {
    ScreenWindow* s = sw_get(sw);
    ScratchMark m = scr_mark();
    std::string v = s ? text(screen_param(s->screen, sr_c(name))) : std::string();
    scr_release(m);
    return v;
}

IER run_string(const std::string& command, int default_type) {
    ScratchMark m = scr_mark();
    IER st = prog_run(sr(command), default_type);
    scr_release(m);
    return st;
}

// Slots 4 to 7: on confirmation, the parameter file (evaluated when the
// window opened; nothing more to do), the print document, the procedure,
// or the steps of the window's program; other events go on.
IER act_parm_file(int, int event) { return confirmed(event) ? IER(0) : IER(ier::NotMineScreen); }
IER act_document(int sw, int event) {
    if (!confirmed(event)) return ier::NotMineScreen;
    return run_string(window_param(sw, "DOCNAME$"), ptype::Report);
}
IER act_procedure(int sw, int event) {
    if (!confirmed(event)) return ier::NotMineScreen;
    return run_string(window_param(sw, "PRCNAME$"), ptype::PrcExec);
}
IER act_steps(int sw, int event) {
    if (!confirmed(event)) return ier::NotMineScreen;
    ScratchMark m = scr_mark();
    int pos = 0;
    std::string steps = window_param(sw, "STEPS$");
    IER st = prog_run_list(sr(steps), 1, sr_empty(), &pos);
    scr_release(m);
    return st;
}

// The invoicing run's host: the window's parameters, fields and progress.
struct RunWindow {
    int sw;
};
StrRef run_param(void* ctx, StrRef name) {
    ScreenWindow* s = sw_get(static_cast<RunWindow*>(ctx)->sw);
    return s ? screen_param(s->screen, name) : sr_empty();
}
IER run_refresh(void* ctx, StrRef fields) {
    ScreenWindow* s = sw_get(static_cast<RunWindow*>(ctx)->sw);
    if (!s) return 0;
    std::string f = text(fields);
    if (f.rfind("from:", 0) == 0) {
        // From the named field to the last.
        std::string name = f.substr(5), list;
        int n = screen_fields(s->screen), from = 0;
        for (int i = 1; i <= n && !from; i++)
            if (text(screen_field_name(s->screen, i)) == name) from = i;
        for (int i = from ? from : n + 1; i <= n; i++) list += (list.empty() ? "" : ",") + std::to_string(i);
        f = list;
    }
    if (f.empty()) return 0;
    ScratchMark m = scr_mark();
    IER st = screen_recompute(s->screen, stf::Recompute, sr(f));
    scr_release(m);
    return ier_is_error(st) ? st : IER(0);
}
int run_confirm(void*, StrRef caption) {
    auto choose = reinterpret_cast<ChooseFn>(asm_port(port::Chooser));
    ScratchMark m = scr_mark();
    int a = choose ? choose(caption, sr("Cancel,Skip,Confirm")) : ganote::Cancel;
    scr_release(m);
    return a;
}
bool run_cancelled(void*) { return progress_is_open() && progress_cancelled(); }
void run_progress(void*, StrRef t) {
    if (progress_is_open()) progress_set_text(t);
}

IER act_invoicing(int sw, int event) {
    if (!confirmed(event)) return ier::NotMineScreen;
    RunWindow w{sw};
    GaRunHost h;
    h.ctx = &w;
    h.param = run_param;
    h.refresh = run_refresh;
    h.confirm_note = run_confirm;
    h.cancelled = run_cancelled;
    h.progress = run_progress;
    bool own_progress = !progress_is_open() && progress_open(0, kProgressText) == 0;
    // The window's file: the last item of OPEN$, else the current file.
    std::string open = window_param(sw, "OPEN$");
    int file = sysv_get(sysv::CURFIL);
    if (!open.empty()) {
        ScratchMark m = scr_mark();
        int n = lst_count(sr(open));
        int f = dict_file_number(str_trim(lst_field(sr(open), n)));
        scr_release(m);
        if (f > 0) file = f;
    }
    GaRunResult r;
    IER st = ga_invoice_run(file, h, &r);
    if (own_progress) progress_close();
    // The window's chain takes 163 from a handler for "not mine" and would
    // never tell: the run's own 163 (no such file, no number left) is
    // shown here.
    if (st == ier::BADINPUTDATA) status_box(st);
    return st;
}

}  // namespace

IER ga_hooks_register() {
    struct Fill {
        int slot;
        HookFn fn;
    };
    const Fill fills[] = {
        {kSlotParmFile, reinterpret_cast<HookFn>(act_parm_file)},
        {kSlotDocument, reinterpret_cast<HookFn>(act_document)},
        {kSlotProcedure, reinterpret_cast<HookFn>(act_procedure)},
        {kSlotSteps, reinterpret_cast<HookFn>(act_steps)},
        {kSlotInvoicing, reinterpret_cast<HookFn>(act_invoicing)},
        {kSlotDocOps, reinterpret_cast<HookFn>(ga_doc_slot)},
    };
    for (const Fill& f : fills)
        if (hk_register(f.fn, f.slot) != f.slot) return ier::INTERNALERROR;
    return 0;
}

}  // namespace rt
