/*
 * Declares the report layer: it needs the script and dict layers, owns the inclusive port range
 * DevShowReport through DevChoosePrinter served by dev_port_access, adds Devices and Reports
 * commands, and resets with dev_reset.
 */
#include "runtime/report/layer.h"

#include "runtime/report/device.h"
#include "runtime/report/report.h"
#include "runtime/script/proc.h"

namespace rt {
namespace {

const PortTable kTables[] = {{port::DevShowReport, port::DevChoosePrinter - port::DevShowReport + 1, dev_port_access}};
const CommandFill kCommands[] = {{cmdlevel::Devices, dev_command}, {cmdlevel::Reports, rpt_command}};

}  // namespace

extern const Layer kLayerReport = {
    .name = "report",
    .needs = "script,dict",
    .owns = kTables,
    .commands = kCommands,
    .reset = dev_reset,
};

}  // namespace rt
