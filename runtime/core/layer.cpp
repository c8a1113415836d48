// The core's layer: it keeps the start-up ports, the program-run callback
// and the message box, and fills nothing of its own.
#include "runtime/core/assembly.h"
#include "runtime/core/msgbox.h"
#include "runtime/core/startup.h"

namespace rt {
namespace {

const PortTable kTables[] = {
    {port::WindowInstance, port::ProgramRun - port::WindowInstance + 1, rt_port_access},
    {port::MsgBox, 1, msgbox_port_access},
};

}  // namespace

extern const Layer kLayerCore = {.name = "core", .needs = "", .owns = kTables};

}  // namespace rt
