/*
 * Declares the expression layer to the assembly. The layer needs the core layer and claims two
 * ranges of port numbers, one for field access and one for record access. It fills the evaluator
 * and substitution ports, and names the functions the assembly calls to install, release and reset
 * it.
 */
#include "runtime/expr/layer.h"

#include "runtime/core/startup.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fnlib.h"
#include "runtime/expr/func.h"
#include "runtime/expr/recport.h"
#include "runtime/expr/vars.h"

namespace rt {
namespace {

// Configuration files and program commands are evaluated here.
IER effect_port(StrRef text) { return ex_effect(text); }
StrRef substitute_port(StrRef text) { return ex_brackets(text, brk::Plain); }

// Each count is last minus first plus one, so both end ports of a range belong to the layer.
const PortTable kTables[] = {
    {port::FieldResolve, port::FieldNames - port::FieldResolve + 1, ex_field_port_access},
    {port::RecFileNumber, port::RecFieldChars - port::RecFileNumber + 1, rec_port_access},
};
const PortFill kPorts[] = {
    {port::Eval, any_fn(effect_port)},
    {port::Substitute, any_fn(substitute_port)},
};

}  // namespace

extern const Layer kLayerExpr = {
    .name = "expr",
    .needs = "core",
    .owns = kTables,
    .ports = kPorts,
    .init = fnlib_install,
    .release = vars_done,
    .reset = fn_reset,  // the functions the application registered
};

}  // namespace rt
