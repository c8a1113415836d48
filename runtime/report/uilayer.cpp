// The layer "report-ui": the window system's side of the devices and
// reports (the report window, the device selection, the printer choice),
// the interactive REPORT in front of the report layer's own, and the
// program type Report.
#include "runtime/report/layer.h"

#include "runtime/report/device.h"
#include "runtime/report/rptui.h"
#include "runtime/script/proc.h"
#include "runtime/script/programs.h"

namespace rt {
namespace {

const PortFill kPorts[] = {
    {port::DevShowReport, any_fn(rptui_show_report)},
    {port::DevSelect, any_fn(rptui_select)},
    {port::DevChoosePrinter, any_fn(rptui_choose_printer)},
    {port::UiDocPrint, any_fn(rptui_docprint)},
};
const CommandFill kCommands[] = {{cmdlevel::Reports, rptui_command}};
const RunnerFill kRunners[] = {{ptype::Report, rptui_program}};

}  // namespace

extern const Layer kLayerReportUi = {
    .name = "report-ui",
    .needs = "report,screens",
    .ports = kPorts,
    .commands = kCommands,
    .runners = kRunners,
};

}  // namespace rt
