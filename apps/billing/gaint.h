// IntegrityReport: counts and sums of the current file's numeric fields by
// key prefix over a key range, saved in the data folder and compared with
// the saved report of the same range on the next run.
#pragma once
#include <string>

#include "runtime/core/types.h"

namespace rt {

struct IntegrityRange {
    int file = 0;
    std::string from, to;
    int key = 1;
    int prefix = 1;  // characters of the key value that make a group
};
struct IntegrityOutcome {
    std::string report;       // the new report
    std::string new_file;     // where it was written (the TEMP folder)
    std::string saved_file;   // the saved report of the range (data folder)
    bool first = false;       // there was none: the new one is saved
    std::string differences;  // "- old" / "+ new" line pairs
};

// 0 (the report printed on the current device and saved, or the
// differences printed), 124 when the saved report shows no difference (it
// is left as it was), 127 when no record lies in the range. The new report
// is kept in the TEMP folder whatever the outcome.
IER ga_integrity_report(const IntegrityRange& q, IntegrityOutcome* out);

// Registers IntegrityReport(from key; to key; key number; prefix length).
IER ga_integrity_register();

}  // namespace rt
