// The printer configuration "QVPRNP00.DAT" of the data folder: a 160-byte
// header, then one 96-byte record per printer of twelve 8-byte slots (the
// control sequences of ten control characters, the width, the lines).
#include <string>

#include "platform/fs.h"
#include "runtime/core/env.h"
#include "runtime/core/scratch.h"
#include "runtime/core/str.h"
#include "runtime/report/devimpl.h"

namespace rt {
namespace {

constexpr int kCfgHeader = 160, kCfgRecord = 96, kCfgSlotBytes = 8;
constexpr int kSlotWidth = 10, kSlotLines = 11;
constexpr std::string_view kCfgFile = "QVPRNP00.DAT";

bool g_read = false;
std::string g_cfg;  // the file as read, empty when there is none

void load() {
    if (g_read) return;
    g_read = true;
    ScratchMark m = scr_mark();
    StrRef folder = env_folder(folder::Data);
    std::string name = sr_ok(folder) && folder.n ? std::string(sv(path_join(folder, sr(kCfgFile)))) : std::string(kCfgFile);
    scr_release(m);
    std::string path = plat::os_path(name);
    if (FILE* f = plat::open_file(path, "rb")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) g_cfg.append(buf, n);
        fclose(f);
    }
}

}  // namespace

std::string dev_config_slot(int printer, int slot) {
    load();
    std::string bytes;
    // A record is read only when all of it lies in the file: a short file
    // never yields bytes from beyond its end.
    size_t at = kCfgHeader + static_cast<size_t>(printer - 1) * kCfgRecord;
    if (printer >= 1 && printer <= kPrintersMax && at + kCfgRecord <= g_cfg.size()) {
        bytes = g_cfg.substr(at + static_cast<size_t>(slot) * kCfgSlotBytes, kCfgSlotBytes);
    } else {
        bytes.assign(kCfgSlotBytes, '\0');  // the built-in record of printer 0
        if (slot == kSlotWidth) bytes[0] = static_cast<char>(kDefaultPageWidth);
        if (slot == kSlotLines) bytes[0] = static_cast<char>(kDefaultPageLines);
    }
    if (slot == kSlotWidth || slot == kSlotLines) return bytes.substr(0, 1);
    while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
    return bytes;
}

void dev_reset() {
    g_read = false;
    g_cfg.clear();
}

}  // namespace rt
