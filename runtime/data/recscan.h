// Record scans: long ranges of a file read in batches of 512 rows that
// never split a group of rows sharing one key value (a group larger than a
// batch is read whole), the scan step that the reports, the lists and
// StatMove go from record to record with, and StatMove itself.
#pragma once
#include "runtime/core/types.h"

namespace rt {

constexpr int kBatchRows = 512;
constexpr int kScanStepNext = 0x80;  // scan step: advance to the next row

// Starts a batch scan of `file` on `key` (0: the current key) from `start`
// (rows with a key >= it) up to `bound` (empty: no bound), over the rows
// that satisfy `condition` (an expression, remembered as the file's scan
// condition); the first row is loaded. 2 when there is none.
IER scan_start(int file, int key, StrRef start, StrRef bound, StrRef condition);
// The next row of the scan; 2 at the end (the batch is then released).
IER scan_next(int file);
// Loads the scan's current row again; 2 when it no longer exists.
IER scan_reload(int file);
bool scan_active(int file);
void scan_release(int file);
// The condition remembered by the file's last scan.
StrRef scan_condition(int file);

// Runs `each` on every row of a batch scan; a status of 122 or more from
// it stops the scan and is the result; the end of the rows gives 2.
using ScanRowFn = IER (*)(int file, void* ctx);
IER scan_batch(int file, int key, StrRef start, StrRef bound, StrRef condition, ScanRowFn each, void* ctx);

// The scan step: with kScanStepNext the next row satisfying the condition
// (a batch is started from the current record when none is active);
// without it the current record when it satisfies the condition, else the
// first row from it that does. A file selected read only steps with
// single-row moves (the low byte of flags). The status is the file's last.
IER scan_step(int file, int flags, StrRef condition, StrRef bound);

// StatMove(action[; from[; to[; condition]]]) on the current file, as the
// function of the expression language; registered with scan_register.
IER scan_statmove(StrRef action, StrRef from, StrRef to, StrRef condition, int argc);
// Registers StatMove (the application's phase 1).
IER scan_register();

}  // namespace rt
