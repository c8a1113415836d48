// The billing program's main function. `extra_functions`, when given,
// registers further expression functions in phase 2 (test drivers).
#pragma once
#include "runtime/core/types.h"

namespace rt {
int ga_main(int argc, char** argv, IER (*extra_functions)() = nullptr);
}
