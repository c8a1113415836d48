// Compiled in every build: the script layer reaches the layers it links.
#include "platform/uienv.h"
#include "runtime/core/status.h"
#include "runtime/expr/eval.h"
#include "runtime/script/proc.h"

int layer_probe_ok() { return rt::ier::OK; }
