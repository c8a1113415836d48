// billing: the invoicing program.
#include <cstdio>

#include "runtime/core/assembly.h"
#include "runtime/core/startup.h"
#include "runtime/data/appstart.h"
#include "runtime/data/layer.h"
#include "runtime/expr/layer.h"
#include "runtime/script/layer.h"
#include "runtime/ui/layer.h"

namespace {

// The layers of this program; a new part adds its layer here.
const rt::Layer* const kLayers[] = {&rt::kLayerCore, &rt::kLayerExpr, &rt::kLayerScript, &rt::kLayerSql,
                                    &rt::kLayerDict, &rt::kLayerRec,  &rt::kLayerUi,     &rt::kLayerScreens};

rt::IER ga_program_run(uint32_t type_code, rt::StrRef args) { return rt::run_generic(type_code, args); }

}  // namespace

int main(int argc, char** argv) {
    rt::AppConfig app;
    app.code = "GAPTMH48V:VodazEZI";
    app.title = "Billing";
    app.scratch_kib = 512;
    app.flags = rt::kStartLoadDictionary;
    app.hook = rt::business_startup_phase;
    app.program_run = ga_program_run;
    if (rt::IER st = rt::asm_install(kLayers)) {
        std::fprintf(stderr, "billing: %.*s\n", int(rt::asm_refusal().size()), rt::asm_refusal().data());
        return st;
    }
    return rt::app_main(argc, argv, app);
}
