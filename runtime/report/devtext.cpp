// Device texts: the name, the options, and the kind of device a name is.
#include <algorithm>
#include <cctype>
#include <string>

#include "runtime/core/cmdline.h"
#include "runtime/core/list.h"
#include "runtime/core/msg.h"
#include "runtime/core/scratch.h"
#include "runtime/core/str.h"
#include "runtime/core/sysbits.h"
#include "runtime/core/sysvar.h"
#include "runtime/expr/vars.h"
#include "runtime/report/devimpl.h"

namespace rt {
namespace {

// Every option begins with one of these; the device name and its text end where the first of them
// starts.
constexpr std::string_view kOptionStarts[] = {"/LP", "/WD", "/ST", "/VW"};
constexpr size_t kSerialNameLength = 5;  // "COMn:"

std::string upper(std::string_view s) {
    std::string u(s);
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

std::string trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return std::string(s);
}

// An option's number, or `def` when it is absent or not a number.
int option_int(std::string_view text, const char* name, int def) {
    ScratchMark m = scr_mark();
    bool found = false;
    StrRef v = str_keyword(sr(text), sr(name), 3, &found);
    int out = def;
    if (found && sr_ok(v) && v.n) {
        std::string t(sv(v));
        char* end = nullptr;
        // A value past the range is held at its end: 99999 reads as 32767.
        long n = std::strtol(t.c_str(), &end, 10);
        // A negative size would grow rows and columns without end: it is
        // read as 0 (no pages, no wrapping).
        if (end != t.c_str()) out = static_cast<int>(std::clamp<long>(n, 0, 32767));
    }
    scr_release(m);
    return out;
}

bool printer_known(const std::string& name) {
    std::vector<std::string> printers;
    // A spooler that cannot be asked knows no printer, so the name stays a file.
    if (spool_printers(&printers)) return false;
    return std::find(printers.begin(), printers.end(), name) != printers.end();
}

}  // namespace

// The order is the index order of the device selection's dropdown, which maps a chosen index back
// to its name through this list.
const std::string_view kDeviceList = "CON,LPT1,LPT2,LPT3,LPT4,LPT5,LPT6,PDF,TXT,COM1:,COM2:,DEV,WINPRN";

// Reads the text variable whose name is name with "$" appended, trimmed; empty when the name is
// blank or over 60 characters, or the variable is not text, not found or cannot be read.
std::string dev_variable(std::string_view name) {
    if (name.empty() || name.size() > 60) return {};
    std::string var = std::string(name) + "$";
    if (var_type(sr(var)) != VarType::Text) return {};
    ScratchMark m = scr_mark();
    Value v;
    std::string out;
    if (var_find(sr(var)) >= 0 && var_read(sr(var), &v) == 0 && v.is_text()) out = trim(sv(v.text));
    scr_release(m);
    return out;
}

IER dev_parse(std::string_view text, DeviceText* out) {
    *out = DeviceText{};
    std::string up = upper(text);
    size_t end = text.size();
    // npos for a missing option is larger than any index, so only options present move end; upper
    // keeps the length, so indexes found in up hold for text.
    for (auto o : kOptionStarts) end = std::min(end, up.find(o));
    std::string part = trim(text.substr(0, end));
    out->written = part;
    // written keeps everything before the options, name only its first word; an empty part makes
    // both "CON".
    out->name = part.substr(0, part.find(' '));
    if (out->name.empty()) out->name = out->written = "CON";
    // -1 marks lines and width as not given; the step defaults to 1.
    out->lines = option_int(text, "LP", -1);
    out->width = option_int(text, "WD", -1);
    out->step = option_int(text, "ST", 1);
    ScratchMark m = scr_mark();
    bool found = false;
    StrRef vw = str_keyword(sr(text), sr("VW"), 3, &found);
    StrRef yes = lst_field(msg(11), 1);
    // The view is on when the first character of the /VW value is one of the letters of field 1 of
    // message 11.
    out->view = found && sr_ok(vw) && vw.n && sr_ok(yes) && sv(yes).find(vw.p[0]) != std::string_view::npos;
    scr_release(m);
    out->landscape = up.find("/LANDSCAPE") != std::string::npos;
    return 0;
}

uint8_t dev_classify(std::string_view name) {
    std::string word(name.substr(0, name.find(' ')));
    std::string up = upper(word);
    uint8_t kind;
    if (up == "CON") {
        kind = devk::Window;
    } else {
        std::string stem = up;
        while (!stem.empty() && static_cast<unsigned char>(stem.back()) <= ':') stem.pop_back();
        // prntofile turns a serial line into a file kind below.
        bool prntofile = cmd_option_is(opt::MODE, sr("ADMIN,PRNTOFILE")) == 2;
        // A serial device is known by its first five characters, so that
        // "COM1:9600,N,8,1" is a line and not a file.
        bool serial = up.size() >= kSerialNameLength && up.compare(0, 3, "COM") == 0 && up[4] == ':';
        // stem is the word without trailing characters up to ':' in code order, digits and colons
        // among them: "LPT1:" and "USB2" give "LPT" and "USB".
        if (stem == "LPT" || stem == "LP" || stem == "USB") {
            kind = devk::File | devk::Port | devk::Codes;
        } else if (serial) {
            kind = prntofile ? devk::File | devk::Codes : devk::Serial | devk::Codes;
        } else {
            size_t dot = up.rfind('.');
            bool pdf = dot != std::string::npos && up.substr(dot + 1) == "PDF" && up.find('/', dot) == std::string::npos;
            kind = pdf ? devk::Pdf : devk::File;
        }
        // Only with the printers bit set can a file kind become a spooler printer, when the word
        // or the text variable it names is one of the spooler's printers; Port and Codes are kept.
        if (sysbit(SysCompatBit::WindowsPrinters) && (kind & devk::File) && !(kind & devk::Serial)) {
            // WINPRN is classified with no kind bits at all.
            if (up == "WINPRN") return devk::Classified;
            std::string real = dev_variable(word);
            if (printer_known(real.empty() ? word : real)) kind = static_cast<uint8_t>((kind & ~devk::File) | devk::Spool);
        }
    }
    return static_cast<uint8_t>(kind | devk::Classified);
}

}  // namespace rt
