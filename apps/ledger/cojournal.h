// The journal window of the ledger: its handler in front of the navigation
// window (hook slot 17) and the renumbering of an entry's line order.
#pragma once
#include <string>

#include "runtime/core/assembly.h"
#include "runtime/core/types.h"

namespace rt {

// Slot 17: deleting a line of an entry of several lines asks whether the
// whole entry goes; inserting into a predefined entry is refused; a new
// entry gets its number drawn; an entry left unbalanced comes back.
IER co_nav_front(int sw, int event);
// The navigation window's order repair for the entries file.
IER co_order_unique(int file, StrRef key);
// The lines of one entry numbered 1..n in their order, in one transaction.
IER co_fit_renumber(const std::string& date, const std::string& entry);

// The layer of the journal window: slot 17 and the order repair.
extern const Layer kLayerJournal;

}  // namespace rt
