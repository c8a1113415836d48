// Fuzz target for the print-document loader and line parser. The input is
// up to three documents separated by NUL bytes: the document and two files
// its directives may name ('a' and 'b', read from memory). Whatever loads
// must fit the line table, and every line must parse or be refused with a
// status, never read outside itself.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/scratch.h"
#include "runtime/core/startup.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fnlib.h"
#include "runtime/expr/layer.h"
#include "runtime/report/rptdoc.h"

using namespace rt;

namespace {

std::string_view g_files[3];

IER read_memory(void*, const std::string& name, std::string* text) {
    if (name == "a") *text = std::string(g_files[1]);
    else if (name == "b") *text = std::string(g_files[2]);
    else return 164;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        if (rt_stores_init() != 0) std::abort();
        const Layer* const layers[] = {&kLayerCore, &kLayerExpr};
        if (asm_install(layers)) std::abort();
        return true;
    }();
    (void)ready;
    std::string_view in(reinterpret_cast<const char*>(data), size);
    for (int i = 0; i < 3; i++) {
        size_t nul = in.find('\0');
        g_files[i] = in.substr(0, nul);
        in = nul == std::string_view::npos ? std::string_view{} : in.substr(nul + 1);
    }
    ScratchMark m = scr_mark();
    std::vector<std::string> lines;
    IER st = rpt_load_text(g_files[0], read_memory, nullptr, &lines);
    if (lines.size() > static_cast<size_t>(kReportLinesMax)) std::abort();
    if (st && !lines.empty()) std::abort();  // never a document in part
    for (const std::string& l : lines) {
        ReportLine rl;
        if (rpt_parse_line(l, &rl) == 0) {
            if (rl.row < 0 || rl.col < 0) std::abort();
            rpt_split_pictures(rl.picture);
            rpt_split_expressions(rl.expressions);
            rpt_option(rl.options, "MAXLINE%");
        }
    }
    scr_release(m);
    return 0;
}
