// Fuzz target for the menu reader. The input is two files separated by a
// NUL byte: the menu (M.PPN, or M.PMT when the input begins with "PMT\n")
// and B.PPN, which LOAD$ items may name, as M.PPN may name itself. Whatever
// reads must give a well-formed menu: at most 200 commands with ids in
// order from 1500, no level deeper than one below a title, _COMPAT and the
// definition stack as they were.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/env.h"
#include "runtime/core/scratch.h"
#include "runtime/core/startup.h"
#include "runtime/core/status.h"
#include "runtime/core/strtab.h"
#include "runtime/core/sysvar.h"
#include "runtime/ui/menufile.h"

using namespace rt;

namespace {

std::string g_dir;
constexpr const char* kFiles[] = {"M.PPN", "M.PMT", "B.PPN"};

void write_file(const char* name, std::string_view text) {
    std::string p = g_dir + "/" + name;
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) std::abort();
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), f) != text.size()) std::abort();
    std::fclose(f);
}

void remove_folder() {
    for (const char* n : kFiles) ::unlink((g_dir + "/" + n).c_str());
    ::rmdir(g_dir.c_str());
}

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        if (rt_stores_init() != 0) std::abort();
        const char* t = std::getenv("TMPDIR");
        std::string pat = std::string(t && *t ? t : "/tmp") + "/qvmenufuzz.XXXXXX";
        if (!mkdtemp(pat.data())) std::abort();
        g_dir = pat;
        std::atexit(remove_folder);
        return true;
    }();
    (void)ready;
    if (size > 100000) return 0;
    std::string_view in(reinterpret_cast<const char*>(data), size);
    bool pmt = in.substr(0, 4) == "PMT\n";
    if (pmt) in.remove_prefix(4);
    size_t z = in.find('\0');
    std::string_view menu = in.substr(0, z);
    std::string_view other = z == std::string_view::npos ? std::string_view() : in.substr(z + 1);
    for (const char* n : kFiles) ::unlink((g_dir + "/" + n).c_str());
    write_file(pmt ? "M.PMT" : "M.PPN", menu);
    write_file("B.PPN", other);

    ScratchMark m = scr_mark();
    env_set(env::DocPath, sr(g_dir));
    int16_t compat = sysv_get(sysv::COMPAT);
    int stack = st_count(grp::StkAux);
    std::vector<std::string> lines;
    IER st = menu_read(sr("M"), &lines);
    check(st == 0 || st == ier::BADINPUTDATA || st == ier::FileNotFound || st >= 122);
    check(sysv_get(sysv::COMPAT) == compat);
    check(st_count(grp::StkAux) == stack);
    MenuTable t;
    check(menu_build(lines, &t) == 0);
    check(static_cast<int>(t.commands.size()) <= kMenuCommandsMax);
    int next_id = kMenuFirstId, prev = -1;
    bool prev_title = false;
    for (const plat::WndMenuItem& it : t.items) {
        check(it.level >= 0 && it.level <= (prev < 0 ? 0 : prev_title ? prev + 1 : prev));
        if (it.id) check(it.id == next_id++);
        prev = it.level;
        prev_title = it.id == 0;
    }
    check(next_id - kMenuFirstId == static_cast<int>(t.commands.size()));
    scr_release(m);
    err_detail_clear();
    err_origin(2, 0, 0);
    return 0;
}
