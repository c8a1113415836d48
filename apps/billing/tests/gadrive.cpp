// billing with one more expression function for the end-to-end tests:
// GaDocOps(event; list) runs the document operations of hook slot 12 as a
// document window's event does, its parameters read from script variables
// of the same names.
#include "apps/billing/gadoc.h"
#include "apps/billing/gamain.h"
#include "runtime/core/hooks.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/sysvar.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fixed.h"
#include "runtime/expr/fnimpl.h"
#include "runtime/expr/vars.h"

namespace rt {
namespace {

StrRef var_param(StrRef name) {
    Value v;
    if (var_read(name, &v) || !v.is_text()) return sr_empty();
    return v.text;
}

IER fn_docops(const FnCall& c, Value* r) {
    if (c.argc != 2 || fn_arg_is_text(c, 0) || !fn_arg_is_text(c, 1)) return ier::SINTAXERROR;
    auto slot = hk_get_as<IER(StrRef)>(12);
    if (!slot) return ier::INTERNALERROR;
    sysv_set(sysv::AUX, static_cast<int16_t>(fn_arg_int(c, 0)));
    IER st = ga_doc_ops(fn_arg_text(c, 1), var_param);
    sysv_set(sysv::AUX, 0);
    *r = Value::number(num_from_int(st, num_precis()));
    return 0;
}

IER extra() { return fn_register(sr("GaDocOps"), fn_docops); }

}  // namespace
}  // namespace rt

int main(int argc, char** argv) { return rt::ga_main(argc, argv, rt::extra); }
