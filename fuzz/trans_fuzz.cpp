// Fuzz target for what transfers read from outside: a transfer definition
// (the text of a saved definition or of EXPORT and IMPORT) and a line of a
// delimited file. The input is the definition text, a NUL, the delimiter
// byte and the line. A definition written back from what was read reads
// back the same; values written as a delimited line split back into the
// same values; a line of any bytes splits without harm.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/scratch.h"
#include "runtime/core/startup.h"
#include "runtime/data/layer.h"
#include "runtime/data/trans.h"
#include "runtime/expr/layer.h"
#include "runtime/script/layer.h"

using namespace rt;

namespace {
void check(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        if (rt_stores_init() != 0) std::abort();
        const Layer* const layers[] = {&kLayerCore, &kLayerExpr, &kLayerScript, &kLayerSql, &kLayerDict, &kLayerRec};
        if (asm_install(layers)) std::abort();
        return true;
    }();
    (void)ready;
    if (size > 60000) return 0;
    std::string_view in(reinterpret_cast<const char*>(data), size);
    size_t z = in.find('\0');
    std::string_view text = in.substr(0, z);
    std::string_view rest = z == std::string_view::npos ? std::string_view() : in.substr(z + 1);

    ScratchMark m = scr_mark();
    TrDef def;
    int mode = 0;
    if (tr_def_parse(sr(text), sr_empty(), &def, &mode) == 0) {
        std::string written;
        if (tr_def_text(def, def.mode, &written) == 0) {
            TrDef back;
            check(tr_def_parse(sr(written), sr_empty(), &back, nullptr) == 0);
            for (int i = 1; i <= kTrParams; i++) check(back.p[i] == def.p[i]);
            check(back.mode == def.mode);
        }
    }
    scr_release(m);

    char delim = rest.empty() ? ',' : rest[0];
    std::string_view line = rest.empty() ? std::string_view() : rest.substr(1);
    std::vector<std::string> values = tr_split_delimited(line, delim);
    check(!values.empty());
    // Quoted, every value comes back whole, whatever it holds.
    if (delim != '"' && delim != ' ') {
        std::string joined;
        for (size_t i = 0; i < values.size(); i++) joined += (i ? std::string(1, delim) : "") + tr_quote_delimited(values[i]);
        check(tr_split_delimited(joined, delim) == values);
    }
    return 0;
}
