// The billing program's native parts that the runtime calls back: the
// document operations of its document windows (hook slot 12), the messages
// of the program, and the hook slots themselves.
#pragma once
#include "runtime/core/types.h"

namespace rt {

// Application messages of the billing program (codes from 1001 on), for
// msg_set_app_block.
extern const std::string_view kGaMessages;

// The billing files the document operations address by position.
constexpr int kGaRegistryFile = 6, kGaInvoiceFile = 14;

// Hook slot 12: the document operations of a document event (_AUX, 1 INIT
// to 5 DELETE), a comma list of "Registry", "Invoice" and "Payments",
// each optionally followed by a blank and a file name. The items run in
// order until one gives a non-zero status, which is the result. The
// event's parameters are read through `param` (the window's, under the
// event's section first).
using GaParamFn = StrRef (*)(StrRef name);
IER ga_doc_ops(StrRef list, GaParamFn param);
// The slot's function, as a document window calls it (DocEventFn): the
// event and the list; parameters of the current screen under the event.
IER ga_doc_slot(int event, StrRef list);

// Fills the billing program's hook slots (phase 1).
IER ga_hooks_register();

}  // namespace rt
