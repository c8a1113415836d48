// Print documents: text files that describe printed pages line by line.
// Loading puts a document's lines (with its directives resolved) into the
// report line table; parsing takes one line apart into its placement,
// pictures, kind, expressions and options. Both are pure of devices and
// records, so that pages can be tested as text.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/types.h"

namespace rt {

constexpr int kReportLinesMax = 4096;   // the line table, all nested reports together
constexpr int kIncludeDepthMax = 8;     // :INCLUDE inside :INCLUDE
constexpr std::string_view kDynamicPrefix = "    1";

// Line kinds (the run record's flags use the same bits).
namespace rk {
enum : uint16_t { Fixed = 0x01, Continuation = 0x02, Relative = 0x04, Block = 0x10 };
}

struct ReportLine {
    int row = 0, col = 0;
    uint16_t kind = rk::Fixed;   // Fixed, Relative or Block, maybe with Continuation
    bool conditional = false;    // row 0: `condition` decides
    std::string condition;
    std::string picture;         // the text printed, segments split at '|'
    std::string expressions;     // comma list, one per segment
    std::string options;         // from the first " /" on
};
IER rpt_parse_line(std::string_view text, ReportLine* out);
// Splits outside quotes and parentheses (expressions) or at every '|'
// (pictures).
std::vector<std::string> rpt_split_expressions(std::string_view list);
std::vector<std::string> rpt_split_pictures(std::string_view picture);
// An option of a line: "NAME:" tried before "NAME="; quotes of a "$" name
// removed. *found tells whether it was there.
std::string rpt_option(std::string_view options, std::string_view name, bool* found = nullptr);

// How a document's files are read: the whole text of a file, or its status.
using RptReadFn = IER (*)(void* ctx, const std::string& name, std::string* text);

// Loads a document's text into `lines` (appended), resolving :INCLUDE (at
// most kIncludeDepthMax deep; deeper or a file that includes itself: 163)
// and :DYNAMIC_LINE (a missing file stops the load with 164). The file
// names of directives are expressions. 159 when the table would pass
// kReportLinesMax: a document is never loaded in part.
IER rpt_load_text(std::string_view text, RptReadFn read, void* ctx, std::vector<std::string>* lines);
// The same from a file, read with `read`.
IER rpt_load_file(const std::string& name, RptReadFn read, void* ctx, std::vector<std::string>* lines);
// Reads an application text file (as given, else in the application
// folder): the reader the runtime uses.
IER rpt_read_file(void* ctx, const std::string& name, std::string* text);

}  // namespace rt
