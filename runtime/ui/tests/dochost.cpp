// A test program with the layers of the business programs and two test
// parts of its own: hook slot 9 writes every document event to standard
// error ("EVENT name text"), refuses the event whose name the environment
// variable DOCHOST_REFUSE gives (status 126) and, at the event that
// DOCHOST_RUN names ("NAME:command"), runs the command first (another
// instance saving the same document meanwhile); the print port
// writes "PRINT device|document|sets" to standard error, as the report
// engine would be called.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/core/assembly.h"
#include "runtime/core/scratch.h"
#include "runtime/core/startup.h"
#include "runtime/core/status.h"
#include "runtime/data/appstart.h"
#include "runtime/data/layer.h"
#include "runtime/expr/layer.h"
#include "runtime/script/layer.h"
#include "runtime/ui/layer.h"
#include "runtime/ui/lnman.h"

namespace {

constexpr int kEventSlot = 9;

rt::IER event_hook(int event, rt::StrRef text) {
    std::string name(rt::sv(rt::doc_event_name(event)));
    std::fprintf(stderr, "EVENT %s %.*s\n", name.c_str(), int(text.n), text.p);
    if (const char* run = std::getenv("DOCHOST_RUN")) {
        std::string r = run;
        size_t colon = r.find(':');
        if (colon != std::string::npos && r.substr(0, colon) == name) {
            int rc = std::system(r.substr(colon + 1).c_str());
            std::fprintf(stderr, "RAN %d\n", rc);
        }
    }
    const char* refuse = std::getenv("DOCHOST_REFUSE");
    return refuse && name == refuse ? rt::IER(rt::ier::BadUserData) : rt::IER(0);
}

rt::IER print_fake(rt::StrRef device, rt::StrRef document, rt::StrRef sets) {
    std::fprintf(stderr, "PRINT %.*s|%.*s|%.*s\n", int(device.n), device.p, int(document.n), document.p, int(sets.n),
                 sets.p);
    return 0;
}

const rt::HookFill kHooks[] = {{kEventSlot, reinterpret_cast<rt::HookFn>(event_hook)}};
const rt::PortFill kPorts[] = {{rt::port::UiDocPrint, rt::any_fn(print_fake)}};
const rt::Layer kLayerTest = {.name = "dochost", .needs = "screens", .ports = kPorts, .hooks = kHooks};

const rt::Layer* const kLayers[] = {&rt::kLayerCore, &rt::kLayerExpr, &rt::kLayerScript, &rt::kLayerSql,
                                    &rt::kLayerDict, &rt::kLayerRec,  &rt::kLayerUi,     &rt::kLayerScreens,
                                    &rt::kLayerShell, &kLayerTest};

rt::IER run(uint32_t type_code, rt::StrRef args) { return rt::run_generic(type_code, args); }

}  // namespace

int main(int argc, char** argv) {
    rt::AppConfig app;
    app.code = "COLDGR27K:VodazEZI";
    app.title = "Documents";
    app.scratch_kib = 512;
    app.flags = rt::kStartLoadDictionary;
    app.hook = rt::business_startup_phase;
    app.program_run = run;
    if (rt::IER st = rt::asm_install(kLayers)) {
        std::fprintf(stderr, "dochost: %.*s\n", int(rt::asm_refusal().size()), rt::asm_refusal().data());
        return st;
    }
    return rt::app_main(argc, argv, app);
}
