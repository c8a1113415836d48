// billing: the invoicing program.
#include <cstdio>

#include "apps/billing/gafn.h"
#include "runtime/core/assembly.h"
#include "runtime/core/startup.h"
#include "runtime/data/appstart.h"
#include "runtime/data/layer.h"
#include "runtime/expr/layer.h"
#include "runtime/report/layer.h"
#include "runtime/script/layer.h"
#include "runtime/ui/layer.h"

namespace {

// The layers of this program; a new part adds its layer here.
const rt::Layer* const kLayers[] = {&rt::kLayerCore, &rt::kLayerExpr, &rt::kLayerScript, &rt::kLayerSql,
                                    &rt::kLayerDict, &rt::kLayerRec,  &rt::kLayerUi,     &rt::kLayerScreens,
                                    &rt::kLayerShell, &rt::kLayerReport, &rt::kLayerTrans};

rt::IER ga_program_run(uint32_t type_code, rt::StrRef args) { return rt::run_generic(type_code, args); }

// Phase 2 registers the invoicing functions before the shared start-up
// connects and reads the settings.
rt::IER ga_phase(int phase) {
    if ((phase & 15) == 2) {
        if (rt::IER st = rt::ga_register()) return st;
    }
    return rt::business_startup_phase(phase);
}

}  // namespace

int main(int argc, char** argv) {
    rt::AppConfig app;
    app.code = "GAPTMH48V:VodazEZI";
    app.title = "Billing";
    app.scratch_kib = 512;
    app.flags = rt::kStartLoadDictionary;
    app.hook = ga_phase;
    app.program_run = ga_program_run;
    if (rt::IER st = rt::asm_install(kLayers)) {
        std::fprintf(stderr, "billing: %.*s\n", int(rt::asm_refusal().size()), rt::asm_refusal().data());
        return st;
    }
    return rt::app_main(argc, argv, app);
}
