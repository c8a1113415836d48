// The report engine: print documents run over records into an output
// device, with record blocks, page overflow, totals and copies.
#pragma once
#include <string>
#include <string_view>

#include "runtime/core/types.h"
#include "runtime/report/device.h"

namespace rt {

struct ArgumentList;

constexpr int kRunFlagsStop = 0x7800;

// Where a block's records come from. The default walks the current data
// file through the record functions of expressions; a text file gives one
// record per line.
struct ReportRecords {
    void* ctx = nullptr;
    bool (*has_file)(void* ctx) = nullptr;
    // The current record or the next after it that satisfies the condition
    // and whose key does not pass the limit: 0, 2 when none is left.
    IER (*first)(void* ctx, const std::string& cond, const std::string& limit) = nullptr;
    IER (*next)(void* ctx, const std::string& cond, const std::string& limit) = nullptr;
    IER (*key)(void* ctx, std::string* out) = nullptr;
    IER (*seek)(void* ctx, const std::string& key) = nullptr;
    // Field n (from 1) of the current record, as its characters.
    IER (*field)(void* ctx, int n, std::string* out) = nullptr;
    bool (*has_lines)(void* ctx) = nullptr;  // the file holds document lines (N_LINE)
};
// The records of the current data file (through FILELOCATE, FILEFIND and
// KEY$), and those of a text file read line by line.
ReportRecords rpt_file_records();

struct ReportRequest {
    std::string document;     // the print document file
    std::string list;         // precondition, document, repeat and record conditions
    std::string condition;    // the caller's record condition
    std::string limit_key;    // the upper key limit
    bool limit_from_current = false;  // an empty limit is the current record's key (DOCPRINT)
    std::string progress;     // "", "PROGRESS", "NONE" or an expression
    int copies = 0;           // further copies (COUNTER$)
    std::string text_records; // a text file whose lines are the records
};

// Runs a report into `device`: a device text opened and closed by the run,
// or, with `handed` set, the open device given (its page position comes
// back in it). 127 precondition false, 164 no document, 122 cancelled (a
// cancel is never success), otherwise the first error; the device's close
// status when the run opened it.
IER rpt_run(const ReportRequest& rq, std::string_view device, OutputDevice* handed, const ReportRecords& recs);

// The pages of a run as text, for tests and previews: the run into a
// memory device of `lines` by `width`.
IER rpt_run_to_text(const ReportRequest& rq, int lines, int width, const ReportRecords& recs, std::string* out);

// Level 3 commands: REPORT and DOCPRINT; other codes go on.
IER rpt_command(int code, const ArgumentList& args);

// The report line table (all reports running, nested ones behind).
int rpt_table_size();

}  // namespace rt
