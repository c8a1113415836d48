// File selections on StringStack 33. An entry is the current file before
// the selection was applied, ':', and the modes of the open files in
// order, comma-separated; the top entry is the selection in force.
#include "runtime/data/recsel.h"

#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/list.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/strtab.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/data/rec.h"
#include "runtime/script/proc.h"

namespace rt {
namespace {

constexpr std::string_view kRestore = "RESTORE";

std::string_view trimmed(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return t;
}

// Blanks and tabs around the text are ignored and letters compare in upper case, so " restore\t"
// matches while "RESTORES" fails on its length.
bool is_restore(std::string_view t) {
    t = trimmed(t);
    if (t.size() != kRestore.size()) return false;
    for (size_t i = 0; i < t.size(); i++)
        if (std::toupper(static_cast<unsigned char>(t[i])) != kRestore[i]) return false;
    return true;
}

// Accepts plain digits only, at most five, so no sign and no value above 99999 gets through. On
// failure *out is left untouched, which keeps the caller's default: the item's mode in select, 0
// (Closed) in decode.
bool parse_number(std::string_view t, int* out) {
    t = trimmed(t);
    if (t.empty() || t.size() > 5) return false;
    int v = 0;
    for (char ch : t) {
        if (ch < '0' || ch > '9') return false;
        v = v * 10 + (ch - '0');
    }
    *out = v;
    return true;
}

struct Selection {
    int current_before = 0;
    std::vector<int> modes;  // by file, from 1 (index 0 unused)
};

// Writes file modes from index 1 on, so current file 2 with modes {_,1,0,9} gives "2:1,0,9".
std::string encode(const Selection& s) {
    std::string t = std::to_string(s.current_before) + ":";
    for (size_t i = 1; i < s.modes.size(); i++) {
        if (i > 1) t += ',';
        t += std::to_string(s.modes[i]);
    }
    return t;
}

// An entry without ':' decodes to current 0 and no modes, which apply treats as every file closed.
// The 0 pushed first lines modes[f] up with file f, and an unreadable mode becomes 0 rather than
// an error.
Selection decode(std::string_view t) {
    Selection s;
    size_t colon = t.find(':');
    if (colon == std::string_view::npos) return s;
    parse_number(t.substr(0, colon), &s.current_before);
    s.modes.push_back(0);
    std::string_view rest = t.substr(colon + 1);
    while (!rest.empty()) {
        size_t comma = rest.find(',');
        int m = 0;
        parse_number(rest.substr(0, comma), &m);
        s.modes.push_back(m);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return s;
}

// Applied from the last file to the first, so that the current file's
// first record is read once every other file is set.
IER apply(const Selection& s) {
    // Keeps the first status of 128 or more from reading the current file's top record; lower
    // statuses from rec_move are not returned.
    IER first = 0;
    for (int f = dict_count(); f >= 1; f--) {
        // Files past the end of the entry's list are given mode Closed.
        int mode = static_cast<size_t>(f) < s.modes.size() ? s.modes[static_cast<size_t>(f)] : selmode::Closed;
        // A failing rec_open ends the whole apply with its status, so files below f keep their
        // earlier mode.
        if (IER st = rec_open(f)) return st;
        FileControl* c = rec_control(f);
        if (!c) return ier::FILEOUTBOUND;
        c->mode = static_cast<uint8_t>(mode);
        // Only files that are not Closed have their record cleared and saved.
        if (mode == selmode::Closed) continue;
        dict_clear_record(f);
        dict_save_record(f);
        // Since files are applied downward, the lowest-numbered file carrying Current is the one
        // left in CURFIL.
        if (mode & selmode::Current) {
            sysv_set(sysv::CURFIL, static_cast<int16_t>(f));
            IER st = rec_move(f, mv::Top);
            if (st >= 128 && !first) first = st;
        }
    }
    return first;
}

// An empty selection gives every file mode Closed and sets no current file, so CURFIL is then put
// back to the file that was current before.
IER close_all(int current) {
    Selection none;
    IER st = apply(none);
    sysv_set(sysv::CURFIL, static_cast<int16_t>(current));
    return st;
}

// With only one entry on the stack, popping it closes every file and restores that entry's earlier
// current file. Otherwise the entry now on top is applied again, and its own current_before is not
// used.
IER restore() {
    int n = st_count(grp::StkSelections);
    if (n <= 0) return err_raise(ier::INTERNALERROR, mod::DataFile, std::string(kRestore));
    Selection top = decode(sv(st_top(grp::StkSelections)));
    st_pop(grp::StkSelections);
    if (n == 1) return close_all(top.current_before);
    return apply(decode(sv(st_top(grp::StkSelections))));
}

// Every file starts Closed, so unlisted files stay closed. Items default to ReadWrite, but the
// last one defaults to Closed and always gets Current: "CLI, FAC" gives CLI 1 and FAC 8, while
// "FAC;1" as the last item gives 9.
IER select(std::string_view list) {
    Selection s;
    s.current_before = sysv_get(sysv::CURFIL);
    s.modes.assign(static_cast<size_t>(dict_count()) + 1, selmode::Closed);
    ScratchMark m = scr_mark();
    LstSplit items = lst_split(sr(list));
    IER st = items.status;
    for (int i = 0; i < items.count && !st; i++) {
        std::string_view item = trimmed(sv(items.fields[i]));
        size_t semi = item.find(';');
        std::string_view name = trimmed(item.substr(0, semi));
        int mode = i + 1 == items.count ? selmode::Closed : selmode::ReadWrite;
        if (semi != std::string_view::npos && !parse_number(item.substr(semi + 1), &mode)) {
            st = err_raise(ier::SINTAXERROR, mod::DataFile, "FILESELECT: " + std::string(item));
            break;
        }
        if (i + 1 == items.count) mode |= selmode::Current;
        // An empty name becomes file 0 and so fails with FileOpening.
        int file = name.empty() ? 0 : dict_file_number(sr(name));
        if (file < 1 || file > dict_count()) {
            st = err_raise(ier::FileOpening, mod::DataFile, std::string(name));
            break;
        }
        s.modes[static_cast<size_t>(file)] = mode & 0xFF;
    }
    scr_release(m);
    if (st) return st;
    std::string entry = encode(s);
    // The entry is pushed before it is applied, so a failing apply still leaves it on the stack
    // for RESTORE.
    if (IER ps = st_push(grp::StkSelections, sr(entry))) return ps;
    return apply(s);
}

}  // namespace

IER sel_select(StrRef list) {
    if (!sr_ok(list)) return sr_status(list);
    if (is_restore(sv(list))) return restore();
    return select(sv(list));
}

// A negative count counts as 0, and the statuses of apply and close_all are dropped.
void sel_restore_to(int count) {
    if (count < 0) count = 0;
    int n = st_count(grp::StkSelections);
    if (n <= count) return;
    // The current file before the oldest selection undone comes back when
    // no selection is left.
    Selection oldest = decode(sv(st_get(grp::StkSelections, count)));
    st_popto(grp::StkSelections, count);
    if (count == 0) close_all(oldest.current_before);
    else apply(decode(sv(st_top(grp::StkSelections))));
}

int sel_depth() { return st_count(grp::StkSelections); }

IER sel_command(int code, const ArgumentList& args) {
    if (code != kw::FILESELECT) return ier::NotMine;
    return sel_select(arg_text(args, 0));
}

}  // namespace rt
