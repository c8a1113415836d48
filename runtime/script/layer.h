// The procedures' layer: the command chain and the program types, the
// interpreter's ports, the chooser and the child launcher; the runtime's
// command levels 0, 2, 4 and 5 and the runners PrcExec and ExpEval
// (defined in commands.cpp, beside its handlers).
#pragma once
#include "runtime/core/assembly.h"

namespace rt {
extern const Layer kLayerScript;
}
