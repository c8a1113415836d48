#include "runtime/report/layer.h"

#include "runtime/report/device.h"
#include "runtime/report/report.h"

namespace rt {
namespace {

const PortTable kTables[] = {{port::DevShowReport, port::DevChoosePrinter - port::DevShowReport + 1, dev_port_access}};
const CommandFill kCommands[] = {{0, dev_command}, {3, rpt_command}};

}  // namespace

extern const Layer kLayerReport = {
    .name = "report",
    .needs = "script,dict",
    .owns = kTables,
    .commands = kCommands,
    .reset = dev_reset,
};

}  // namespace rt
