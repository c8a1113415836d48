// The expression language's layer: it keeps the field and record ports,
// fills the start-up's evaluator and substitution, and puts in the
// built-in functions.
#pragma once
#include "runtime/core/assembly.h"

namespace rt {
extern const Layer kLayerExpr;
}
