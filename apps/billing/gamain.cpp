// The billing program's start: its layers, its program-run callback and its
// phase hook.
#include "apps/billing/gamain.h"

#include <cstdio>

#include "apps/billing/gadoc.h"
#include "apps/billing/gafn.h"
#include "apps/billing/gaint.h"
#include "runtime/core/assembly.h"
#include "runtime/core/msg.h"
#include "runtime/core/startup.h"
#include "runtime/data/appstart.h"
#include "runtime/data/layer.h"
#include "runtime/expr/layer.h"
#include "runtime/report/layer.h"
#include "runtime/script/layer.h"
#include "runtime/script/programs.h"
#include "runtime/ui/layer.h"

namespace rt {
namespace {

// The layers of this program; a new part adds its layer here.
const Layer* const kLayers[] = {&kLayerCore, &kLayerExpr, &kLayerScript, &kLayerSql,   &kLayerDict,
                                &kLayerRec,  &kLayerUi,   &kLayerScreens, &kLayerShell, &kLayerReport,
                                &kLayerReportUi, &kLayerTrans};

IER (*g_extra)() = nullptr;

// Every type goes to the runtime's dispatcher: the screens layer registers
// the document window (LnManMain), so delivery notes and invoices open in
// their document windows.
IER ga_program_run(uint32_t type_code, StrRef args) { return run_generic(type_code, args); }

// Phase 1 fills the hook slots; phase 2 registers the invoicing functions
// before the shared start-up connects and reads the settings.
IER ga_phase(int phase) {
    if ((phase & 15) == 1) {
        if (IER st = ga_hooks_register()) return st;
    }
    // StatMove comes with the shared start-up; IntegrityReport first, so
    // that the table's order is the program's.
    if ((phase & 15) == 2) {
        if (IER st = ga_integrity_register()) return st;
    }
    if ((phase & 15) == 2) {
        if (IER st = ga_register()) return st;
        if (g_extra)
            if (IER st = g_extra()) return st;
    }
    return business_startup_phase(phase);
}

}  // namespace

int ga_main(int argc, char** argv, IER (*extra_functions)()) {
    g_extra = extra_functions;
    AppConfig app;
    app.code = "GAPTMH48V:VodazEZI";
    app.title = "Billing";
    app.scratch_kib = 512;
    app.flags = kStartLoadDictionary;
    app.hook = ga_phase;
    app.program_run = ga_program_run;
    msg_set_app_block(kGaMessages);
    if (IER st = asm_install(kLayers)) {
        std::fprintf(stderr, "billing: %.*s\n", int(asm_refusal().size()), asm_refusal().data());
        return st;
    }
    return app_main(argc, argv, app);
}

}  // namespace rt
