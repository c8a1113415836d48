// Must not compile: the script layer does not link the window system, so its
// headers are on none of its include paths (the check_layers test builds
// this and wants the header not to be found).
#include "platform/ui/wnd.h"
#include "runtime/script/proc.h"

int layer_probe_bad() { return plat::WND_OK; }
