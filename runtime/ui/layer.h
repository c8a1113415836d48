// The window manager's layers. "ui": the start-up ports (window system
// start, fonts, message loop, About box), message boxes, the interpreter's
// window ports, the window command level (2, in front of the runtime's),
// the list chooser, the child launcher and the FontSet runner; it keeps
// the field ports and the last screen handler. "ui-late": with it, the
// window system starts with the first window, not at start-up (tools whose
// runs may open none). "screens": the field ports, the Accept and
// AcceptRun runners and the connection dialog of the SQL layer.
#pragma once
#include "runtime/core/assembly.h"

namespace rt {
extern const Layer kLayerUi;
extern const Layer kLayerUiLate;
extern const Layer kLayerScreens;
}
