// Accumulations: a source file scanned in batches into the work file of
// the current file (FILESCAN ACUM, EXPSET, CLOSE and VIRTUAL), FILEREL into
// that work file while one runs (hook slot 3), and the statistics steps
// (STATSTEPS and its Perform steps). A procedure run that ends, however it
// ends, closes the work files it opened and gives _UPSTAT back its
// accumulation bits.
#pragma once
#include "runtime/core/types.h"

namespace rt {

struct ArgumentList;

constexpr int kStatusNoRecords = 127;

// FILESCAN (its option text and the arguments after it) and STATSTEPS
// (level 5); ier::NotMine for other codes. FILESCAN's status is also put
// in _STAT, and 127 counts as success.
IER acc_command(int code, const ArgumentList& args);
// FILESCAN with its arguments as texts: the option text, the scan
// condition, then (ACUM) the accumulation expression, the record condition
// and the cancel-check condition, or (EXPSET) the expression.
IER acc_filescan(StrRef options, StrRef scan_cond, StrRef expr, StrRef record_cond, StrRef cancel_cond);
// The statistics steps of a program definition text.
IER acc_stat_steps(StrRef params);
// FILEREL into a work file (hook slot 3).
IER acc_work_relation(int source, int target, int relation, int flags, StrRef assignments);

// The state a procedure run starts with, as one number, and going back to
// it: work files opened since are closed and the accumulation bits of
// _UPSTAT restored. The dictionary's FILESTRUCT marks travel in the same
// number (the structures ports of the interpreter).
int acc_run_mark();
void acc_run_restore(int mark);

}  // namespace rt
