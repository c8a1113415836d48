// ledger: the accounting program.
#include <cstdio>

#include "apps/ledger/coclose.h"
#include "apps/ledger/cofn.h"
#include "apps/ledger/paydate.h"
#include "runtime/core/assembly.h"
#include "runtime/core/msg.h"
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
                                    &rt::kLayerShell, &rt::kLayerReport, &rt::kLayerReportUi, &rt::kLayerClose,
                                    &rt::kLayerTrans};

// Every program type goes to the runtime's dispatcher: maintenance,
// document and navigation windows (MantMain, LnManMain, LnNavMain) are the
// screens layer's.
rt::IER co_program_run(uint32_t type_code, rt::StrRef args) { return rt::run_generic(type_code, args); }

// Phase 2 registers the ledger's expression functions before the shared
// start-up connects and reads the settings.
rt::IER co_phase(int phase) {
    if ((phase & 15) == 2) {
        if (rt::IER st = rt::co_register()) return st;
        if (rt::IER st = rt::pay_register()) return st;
    }
    return rt::business_startup_phase(phase);
}

}  // namespace

int main(int argc, char** argv) {
    rt::AppConfig app;
    app.code = "COLDGR27K:VodazEZI";
    app.title = "Ledger";
    app.scratch_kib = 512;  // 512 KiB and 512 marks
    app.flags = rt::kStartLoadDictionary;
    app.hook = co_phase;
    app.program_run = co_program_run;
    rt::msg_set_app_block(rt::kCoMessages);
    if (rt::IER st = rt::asm_install(kLayers)) {
        std::fprintf(stderr, "ledger: %.*s\n", int(rt::asm_refusal().size()), rt::asm_refusal().data());
        return st;
    }
    return rt::app_main(argc, argv, app);
}
