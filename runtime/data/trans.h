// Transfers: records moved between a file structure and the outside.
// Exports to relative, sequential, delimited and list files or standard
// output; imports from them (record by record where rules, OVERWRITE or the
// application's second pass need each record, else by COPY into a
// temporary table and one INSERT ... SELECT); self updates, deletions and
// counts over a key range; the server-side update; and the saved transfer
// definitions of "trans.ppn".
#pragma once
#include <string>
#include <vector>

#include "runtime/core/types.h"

namespace rt {

struct ArgumentList;

// The mode word: bit values in the order of kTrModeNames.
namespace trm {
enum : int {
    Import = 1, Update = 2, ExternFile = 4, Deleting = 8, Stream = 16, Delimited = 32, Append = 64,
    IndexChk = 128, BatchMode = 256, Overwrite = 512, RelationalReset = 1024, ExternIndexed = 2048,
    IsSql = 4096, UsrUpdate = 8192, HumanRead = 16384,
};
}
extern const std::string_view kTrModeNames;   // "IMPORT,UPDATE,...,HUMAN_READ"
extern const std::string_view kTrParamNames;  // "FILE,BUFFSIZE,...,INDEX$"

// Transfer parameters by number (position in kTrParamNames).
namespace trp {
enum : int {
    File = 1, BuffSize, Set, Merge, Cond, UnicKey, UnicCri, Struct, Resets, Inics, Fins, RstCris, FlDelim,
    RcDelim, WrExp, Trigger, AcBound, AcConfirm, Header, SqlTable, TarPath, Limits, Index,
};
}
constexpr int kTrParams = 23;
// The longest record of a fixed-width external file.
constexpr int kTrRecordMax = 65535;
// Rows per COPY message of the fast import.
constexpr size_t kTrCopyChunk = 256 * 1024;

// One transfer definition: its name and its parameters (p[0] unused).
struct TrDef {
    std::string name;
    std::string p[kTrParams + 1];
    int mode = 0;  // TRANSPARMSMODE% when loaded from a saved definition
};

// Reads a definition text (named options "NAME=value" or "NAME:value"
// separated by ':', blanks, '&' or '/', a quoted value kept whole): each
// parameter first qualified by `name` and a full stop, then bare. The mode
// bits named with the value 1 are or-ed into *mode.
IER tr_def_parse(StrRef text, StrRef name, TrDef* out, int* mode);
// The definition as a text that tr_def_parse reads back unchanged: every
// non-empty value quoted (in double quotes, else apostrophes; 163 for a
// value holding both), items joined by ':'.
IER tr_def_text(const TrDef& def, int mode, std::string* out);

// The second pass of an import registered by the application in hook slot
// 21: the file, the private file of the accepted records (each the
// structure's record length), the mode. Its status is the run's.
using TrPass2Fn = IER (*)(int file, StrRef path, int mode);

// Per-record callback of a copy into SQL by stream: the record text.
using TrRecordFn = IER (*)(void* ctx, StrRef record);

// Run options that are not part of a definition.
namespace tro {
enum : int {
    RecordPath = 1,  // imports go record by record even where COPY could
    NoAsk = 2,       // the server-side update does not ask before it runs (nor in BATCHMODE)
};
}

// What a run did: the records transferred, the records refused (logged),
// the log lines of the refusals ("<status> <key>: <reason>"), and whether
// the import took the COPY path.
struct TrResult {
    long long count = 0;
    long long refused = 0;
    std::vector<std::string> log;
    bool fast = false;
};

// Runs a transfer. 0; 127 when nothing was transferred; 122 for an empty
// target; 164 for a missing or unreadable source (nothing sent); the first
// per-record status of 128 or more otherwise (the records before it, and
// the others that could be, are transferred, except with RELATIONAL_RESET,
// where the whole run is rolled back). _COUNT and _HCOUNT get the count.
IER tr_run(const TrDef& def, int mode, int options, TrResult* out, TrRecordFn each = nullptr, void* ctx = nullptr);

// Saved definitions (definition file with numbered records of kind 1):
// record 0 holds FD$, the names in order of saving; record n the n-th
// definition. Saving writes the record first and then the list that names
// it; 165 for a name already saved, 163 for a name with a comma.
IER tr_save(StrRef file, StrRef name, const TrDef& def, int mode);
// The names saved (FD$ of record 0), in order.
IER tr_saved_names(StrRef file, std::vector<std::string>* out);
// Loads the n-th saved definition (from 1): its parameters and mode.
IER tr_load(StrRef file, int n, TrDef* out, int* mode);

// A line of a delimited file split into its values: a field that begins
// with a double quote (after blanks) is unquoted, a doubled quote inside
// it made single; the delimiter inside quotes does not split.
std::vector<std::string> tr_split_delimited(std::string_view line, char delim);
// A text as a delimited file writes it: in double quotes, an inner double
// quote doubled.
std::string tr_quote_delimited(std::string_view text);

// The FileTrans program and the EXPORT and IMPORT commands.
IER tr_filetrans(StrRef params);
IER tr_command(int code, const ArgumentList& args);

}  // namespace rt
