// The layer of the report engine and the output devices: DEVICE, DLOCATE,
// DPRINT and ENDDEVICE (level 0, in front of the runtime's), REPORT and
// DOCPRINT (level 3); it keeps the device ports the window system fills
// (the report window, the device selection, the printer choice).
// "report-ui" (library rt_report_ui) fills those ports with the windows,
// runs REPORT interactively and adds the program type Report.
#pragma once
#include "runtime/core/assembly.h"

namespace rt {
extern const Layer kLayerReport;
extern const Layer kLayerReportUi;
}
