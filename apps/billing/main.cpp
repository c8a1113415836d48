// billing: the invoicing program.
#include "apps/billing/gafn.h"
#include "runtime/core/startup.h"
#include "runtime/data/appstart.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fnlib.h"
#include "runtime/script/programs.h"
#include "runtime/core/hooks.h"
#include "runtime/ui/shell.h"
#include "runtime/ui/wm.h"

namespace {

rt::IER ga_program_run(uint32_t type_code, rt::StrRef args) { return rt::run_generic(type_code, args); }

// Phase 2 registers the invoicing functions before the shared start-up
// connects and reads the settings.
rt::IER ga_phase(int phase) {
    if ((phase & 15) == 2) {
        // F1 in a screen: the help page, the field's windows, the applets.
        rt::hk_register_as(rt::tools_menu, rt::hook::ToolsMenu);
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
    rt::ex_install();
    rt::fnlib_install();
    rt::programs_install();
    rt::ui_install();
    return rt::app_main(argc, argv, app);
}
