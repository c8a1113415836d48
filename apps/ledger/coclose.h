// The ledger's long maintenance actions: the year closing in eight logged
// steps, the undo of a closing and its opening, the regeneration of the
// period totals and account balances from the journal, and the
// renumbering of entries. Each is the confirmation action of a capture
// program (hook slots 10, 11, 16 and 15) and reads its expressions from
// the program's parameter sections. Each runs as one transaction: it
// either happens whole or leaves the database as it found it, and the
// opening date FAPE$ moves only after the commit.
#pragma once
#include <string>
#include <vector>

#include "runtime/core/assembly.h"
#include "runtime/core/types.h"

namespace rt {

struct AcceptResult;

// The section lists of the actions.
extern const std::string_view kCcCloseSections;  // "AMOR,STOCK,TAX,LOWI,RESET,CLOSE,OPEN,REGEN"
extern const std::string_view kCcUndoSections;   // "UNCLOSE,UNOPEN,REGEN"
extern const std::string_view kCcRegenSections;  // "RESETBAL,REGENBAL,FITACC"
// The closing log, in the current folder.
extern const std::string_view kCcCloseLog;  // "CLOSEYEAR.LOG"
constexpr int kCcSteps = 8;
constexpr long kCcStepUnits = 1000;  // progress units of one step

// The actions on a program's parameter text (its sections are read from
// it, with the variable of a parameter's name as the fallback). The year
// variables (_FINI$, _FFIN$, FAPE$, ...) are the script's.
IER cc_close_year(std::string_view program);
// Undo of the closing of the year that ends on `last_day` (YYYYMMDD).
IER cc_undo(std::string_view program, std::string_view last_day);
// The period totals of from..to (whole months) rebuilt from the journal.
IER cc_regen(std::string_view program, std::string_view from, std::string_view to);
// The entries of from..to renumbered from `first` on.
IER cc_renumber(std::string_view program, std::string_view from, std::string_view to, std::string_view first);

// One day of a renumbering: the old numbers of its entries in the order of
// the walk (each once) and the counter before the day give the moves and
// the counter after it. An entry whose number equals the counter keeps
// it, one numbered counter + 1 advances it, any other takes counter + 1;
// false (no moves) when a later entry of the day already holds the number
// wanted: the day stays as it is and the counter passes its numbers.
struct CcMove {
    long long from, to;
};
bool cc_renumber_day(const std::vector<long long>& olds, long long* counter, std::vector<CcMove>* moves);

// Stores FAPE$ in the settings file that gives it at start-up.
IER cc_store_opening(std::string_view date);

// The layer of the actions: hook slots 10, 11, 15 and 16.
extern const Layer kLayerClose;

}  // namespace rt
