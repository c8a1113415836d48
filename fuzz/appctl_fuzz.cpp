// Fuzz target for appctl's list files and file names. The input is the text
// of a list file: it is split as appctl reads it, the names are written
// back and read again, and each name goes through the list quoting and the
// file-name encoding. The properties that must always hold are checked; a
// violation aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "apps/appctl/admin.h"
#include "runtime/core/scratch.h"
#include "runtime/core/startup.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "appctl_fuzz: %s\n", what);
    std::abort();
}
#define CHECK(cond) \
    do { if (!(cond)) fail(#cond); } while (0)

void check_name(std::string_view name) {
    // The quoting gives every text back, quoted or bare.
    CHECK(ap::list_value(ap::list_item(name, true)) == name);
    // Alone in a list, a name is one item.
    if (!name.empty()) CHECK(ap::list_split(ap::list_item(name)) == ap::Names{std::string(name)});
    // The encoding is reversible and holds nothing a case-blind or
    // path-minded lookup could read otherwise.
    std::string part = ap::name_encode(name), back;
    for (unsigned char c : part) {
        CHECK(!(c >= 'A' && c <= 'Z'));
        CHECK(c > 32 && c < 127 && c != '/' && c != '\\' && c != '*' && c != '?');
    }
    if (!name.empty()) {
        CHECK(ap::name_decode(part, &back));
        CHECK(back == name);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] { return rt::rt_stores_init() == 0; }();
    if (!ready) fail("the runtime stores could not be built");
    if (size > 4096) return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    rt::ScratchMark m = rt::scr_mark();

    // What was read is written back as the same names.
    ap::Names names = ap::list_split(text);
    for (const std::string& n : names) CHECK(!n.empty());
    CHECK(ap::list_split(ap::list_join(names)) == names);
    for (const std::string& n : names) check_name(n);
    check_name(text.substr(0, 80));

    // A decoded file-name part encodes back to itself: one file per name.
    std::string decoded;
    if (ap::name_decode(text, &decoded)) CHECK(ap::name_encode(decoded) == text);
    CHECK(rt::scr_mark() == m);
    return 0;
}
