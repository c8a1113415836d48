// The layer of the report engine and the output devices: DEVICE, DLOCATE,
// DPRINT and ENDDEVICE (level 0, in front of the runtime's), REPORT and
// DOCPRINT (level 3); it keeps the device ports the window system fills
// (the report window, the device selection, the printer choice).
#pragma once
#include "runtime/core/assembly.h"

namespace rt {
extern const Layer kLayerReport;
}
