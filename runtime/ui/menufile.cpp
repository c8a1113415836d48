// Menu files. The PMT form is the menu lines themselves; the PPN form is a
// sectioned parameter file whose sections (MENU$ captions, CALLER$
// sub-sections, EXEC$ program texts, LOAD$ continuations) are walked into
// the same lines. Sections reach each other by number and by file, so the
// walk keeps the sections on its current path: a section met again through
// itself, or a path deeper than kMenuNestMax, ends the reading with 163
// instead of recursing without end.
#include "runtime/ui/menufile.h"

#include <algorithm>

#include "runtime/core/env.h"
#include "runtime/core/file.h"
#include "runtime/core/fmt.h"
#include "runtime/core/list.h"
#include "runtime/core/log.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/core/strtab.h"
#include "runtime/core/sysbits.h"
#include "runtime/core/sysvar.h"
#include "runtime/script/programs.h"

namespace rt {
namespace {

// Reads a program's menu into lines whose leading tabs give the depth, and turns those lines into
// window menu items with a table of command texts. menu_read picks the PMT form, kept line by
// line, or the PPN form, which PpnReader walks from section 1's CALLER$ list. Each section with
// MENU$ or CALLER$ becomes a title line with children one level deeper; any other section, caption
// or EXEC$ entry becomes a command line. PpnReader::path holds only the (file, section) pairs open
// on the current branch: enter pushes one and section pops it. menu_build then clamps the depths
// and numbers the commands from kMenuFirstId.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Item i (from 1) of a comma list, trimmed and unquoted (an unquoted item
// in upper case).
std::string item(const std::string& list, int i) {
    // The scratch strings built by the list calls are released once their text has been copied
    // into the returned std::string.
    ScratchMark m = scr_mark();
    std::string out(sv(str_normalize(lst_field(sr(list), i))));
    scr_release(m);
    return out;
}

// Item i of a caption list: trimmed and unquoted, its case kept.
std::string caption_item(const std::string& list, int i) {
    ScratchMark m = scr_mark();
    std::string out(sv(str_unquote(str_trim(lst_field(sr(list), i)))));
    scr_release(m);
    return out;
}

// An empty list counts as no items at all, whatever lst_count would give for empty text.
int items(const std::string& list) { return list.empty() ? 0 : lst_count(sr(list)); }

struct PpnReader {
    std::vector<std::string>* lines;
    // The file name is upper-cased so that the same file written in another case still matches
    // when looking for a repeat.
    std::vector<std::pair<std::string, int>> path;  // (file in upper case, section) being read

    // A parameter of a section's text, unquoted.
    static std::string param(const std::string& text, std::string_view name) {
        ScratchMark m = scr_mark();
        std::string out(sv(str_keyword(sr(text), sr(name), 1)));
        scr_release(m);
        return out;
    }
    // While this bit is set, the older parameter names are accepted as fallbacks.
    static bool compat() { return sysbit(CompatBit::MenuCompatible); }
    static std::string menu_of(const std::string& text) {
        std::string v = param(text, "MENU$");
        if (v.empty() && compat()) {
            v = param(text, "SUBMENU$");
            if (v.empty()) {
                std::string a = param(text, "MODULO$"), b = param(text, "OPTIONS$");
                // MODULO$ and OPTIONS$ are joined with a comma when both are present, so "A,B" and
                // "C" give "A,B,C"; if one is empty, the other is used alone.
                v = a.empty() ? b : b.empty() ? a : a + "," + b;
            }
        }
        return v;
    }
    static std::string caller_of(const std::string& text) {
        std::string v = param(text, "CALLER$");
        if (v.empty() && compat()) v = param(text, "MODULOS$");
        return v;
    }

    void write(int depth, const std::string& caption, const std::string& program) {
        // A negative depth writes no tabs. For example, depth 2 with caption "Sales" and program
        // "P,3" gives "\t\tSales,P,3".
        std::string line(static_cast<size_t>(std::max(depth, 0)), '\t');
        line += caption;
        if (!program.empty()) line += "," + program;
        lines->push_back(line);
    }

    // Loads section n of the file as one text; 164 naming them when missing.
    static IER load(const std::string& file, int n, std::string* text) {
        ScratchMark m = scr_mark();
        // On success the section's text is taken from the top of StkAux and popped. An empty text
        // counts as a missing section (FileNotFound); any status is given the detail
        // "file,section".
        IER st = def_load(sr(file), 1, n, false);
        if (!st) {
            *text = std::string(sv(st_top(grp::StkAux)));
            st_pop(grp::StkAux);
            if (text->empty()) st = err_detail(ier::FileNotFound, fmt("%s,%i", {sr(file), n}));
        } else {
            err_detail(st, fmt("%s,%i", {sr(file), n}));
        }
        scr_release(m);
        return st;
    }

    IER enter(const std::string& file, int n) {
        std::pair<std::string, int> key{upper(file), n};
        bool again = std::find(path.begin(), path.end(), key) != path.end();
        // Both a repeat on the current path and a path already kMenuNestMax deep are refused
        // before anything is pushed.
        if (again || static_cast<int>(path.size()) >= kMenuNestMax) {
            ScratchMark m = scr_mark();
            err_origin(1, mod::Screens, ier::BADINPUTDATA);
            IER st = err_detail(ier::BADINPUTDATA,
                                fmt(again ? "menu section reached again through itself: %s,%i"
                                          : "menu sections nested too deep: %s,%i",
                                    {sr(file), n}));
            scr_release(m);
            return st;
        }
        path.push_back(key);
        return 0;
    }

    // Section n of the file at a depth, with the caption and program text
    // its caller gives (empty ones for a sub-section of CALLER$).
    IER section(const std::string& file, int n, int depth, const std::string& caption, const std::string& program) {
        // A refused enter pushed nothing, so it returns at once. Once it has succeeded, the pop at
        // the end runs on every path.
        if (IER st = enter(file, n)) return st;
        std::string text;
        IER st = load(file, n, &text);
        if (!st) {
            std::string menu = menu_of(text), caller = caller_of(text);
            // A caption given by the caller wins; otherwise the first MENU$ item is the section's
            // title.
            std::string title = caption.empty() ? caption_item(menu, 1) : caption;
            // CALLER$ takes precedence over the MENU$ captions. Only when neither is present is
            // the section a single command: the caller's program, else the first EXEC$ item.
            if (!menu.empty() || !caller.empty()) {
                write(depth, title, "");
                if (caller.empty()) {
                    ScratchMark m = scr_mark();
                    // The prefix is built from fields 1 and 2 of the caller's program text, and
                    // field 3 is the number that default programs count up from.
                    std::string prefix(sv(str_join(str_trim(lst_field(sr(program), 1)), sr(" "),
                                                   str_trim(lst_field(sr(program), 2)))));
                    int base = lst_num(sr(program), 3);
                    scr_release(m);
                    st = captions(file, text, menu, prefix, base, depth + 1);
                } else {
                    st = callers(file, caller, depth + 1);
                }
            } else {
                write(depth, title, program.empty() ? item(param(text, "EXEC$"), 1) : program);
            }
        }
        path.pop_back();
        return st;
    }

    IER callers(const std::string& file, const std::string& caller, int depth) {
        for (int i = 1, n = items(caller); i <= n; i++) {
            // atoi turns a non-numeric item into 0, and such items are skipped. The first section
            // that fails ends the whole walk.
            int s = std::atoi(item(caller, i).c_str());
            if (s == 0) continue;
            if (IER st = section(file, s, depth, "", "")) return st;
        }
        return 0;
    }

    IER captions(const std::string& file, const std::string& text, const std::string& menu,
                 const std::string& prefix, int base, int depth) {
        std::string exec = param(text, "EXEC$"), loads = param(text, "LOAD$");
        // Without a prefix, MENU$ item 1 is the section's own title, so captions start at item 2.
        // With a prefix, every item is a caption. Either way, i counts the captions from 1 and
        // indexes EXEC$ and LOAD$.
        int first = prefix.empty() ? 2 : 1;
        for (int k = first, n = items(menu); k <= n; k++) {
            int i = k - first + 1;
            std::string cap = caption_item(menu, k);
            std::string prog = item(exec, i);
            if (prog.empty()) {
                // A caption without an EXEC$ entry gets base + i. For example, base 10 and the
                // third caption give "13", or "prefix,13" when there is a prefix.
                std::string num = std::to_string(base + i);
                prog = prefix.empty() ? num : prefix + "," + num;
            }
            // A LOAD$ item "file,section" replaces the command line: that section is read at the
            // same depth with this caption and program. The file is found through the search path
            // when possible, and otherwise used as written.
            std::string load = item(loads, i);
            if (load.empty()) {
                write(depth, cap, prog);
                continue;
            }
            ScratchMark m = scr_mark();
            std::string lfile(sv(str_trim(lst_field(sr(load), 1))));
            int lsec = lst_num(sr(load), 2);
            StrRef found = env_find(sr(lfile));
            if (sr_ok(found) && found.n) lfile = std::string(sv(found));
            scr_release(m);
            if (IER st = section(lfile, lsec, depth, cap, prog)) return st;
        }
        return 0;
    }
};

}  // namespace

IER menu_read_pmt(StrRef path, std::vector<std::string>* lines) {
    uint16_t h = f_open(path, fmode::ReadOnly | fmode::Quiet);
    if (h == kBadHandle) {
        err_origin(1, mod::Streams, ier::FileNotFound);
        return err_detail(ier::FileNotFound, path);
    }
    IER st = 0;
    while (!f_at_end(h)) {
        ScratchMark m = scr_mark();
        StrRef line = f_read_line(h);
        IER ls = sr_status(line);
        // A disk I/O status ends the reading quietly and keeps the lines read so far. Any other
        // status is returned.
        if (ls == ier::DiskIO) {
            scr_release(m);
            break;
        }
        if (ls) {
            st = ls;
            scr_release(m);
            break;
        }
        std::string s(sv(line));
        while (!s.empty() && (s.back() == '\r' || s.back() == ' ')) s.pop_back();
        // Lines that are empty or made only of tabs are dropped, after trailing CR and spaces have
        // been removed.
        if (s.find_first_not_of('\t') != std::string::npos) lines->push_back(s);
        scr_release(m);
    }
    f_close(h);
    return st;
}

IER menu_read_ppn(StrRef path, std::vector<std::string>* lines) {
    // The old parameter names count while the menu is read, and only then.
    int16_t compat = sysv_get(sysv::COMPAT);
    // The saved COMPAT value is restored on every path at the end.
    sysbit_set(CompatBit::MenuCompatible);
    PpnReader r{lines, {}};
    std::string file(sv(path));
    std::string first;
    // Section 1 is the root, and only its CALLER$ list is walked, at depth 0. Entering it first
    // puts it on the path, so a sub-section that names section 1 again is a cycle.
    IER st = r.enter(file, 1);
    if (!st) st = PpnReader::load(file, 1, &first);
    if (!st) st = r.callers(file, PpnReader::caller_of(first), 0);
    sysv_set(sysv::COMPAT, compat);
    return st;
}

IER menu_read(StrRef name, std::vector<std::string>* lines) {
    ScratchMark m = scr_mark();
    StrRef base = str_trim(name);
    StrRef ext = path_ext(base);
    // The extension is removed with its dot, so "MENU.X" looks for "MENU.PMT" and then "MENU.PPN".
    // An empty name, or neither file found, returns 0 and leaves lines untouched.
    if (ext.n) base = str_sub(base, 0, base.n - ext.n);  // the extension with its dot
    IER st = 0;
    if (base.n) {
        StrRef pmt = env_find(str_concat(base, sr(".PMT")));
        if (sr_ok(pmt) && pmt.n) {
            st = menu_read_pmt(pmt, lines);
        } else {
            StrRef ppn = env_find(str_concat(base, sr(".PPN")));
            if (sr_ok(ppn) && ppn.n) st = menu_read_ppn(ppn, lines);
        }
    }
    scr_release(m);
    return st;
}

IER menu_build(const std::vector<std::string>& lines, MenuTable* out) {
    out->items.clear();
    out->commands.clear();
    int prev_level = -1;
    bool prev_title = false;
    for (const std::string& raw : lines) {
        size_t tabs = raw.find_first_not_of('\t');
        if (tabs == std::string::npos) continue;
        std::string rest = raw.substr(tabs);
        ScratchMark m = scr_mark();
        StrRef whole = sr(rest);
        // A line with at most one field is a title. Otherwise the program is everything after the
        // comma that ends the caption field, trimmed.
        bool title = lst_count(whole) <= 1;
        StrRef cap = lst_field(whole, 1);
        std::string caption(sv(str_unquote(str_trim(cap))));
        std::string program = title ? std::string() : std::string(sv(str_trim(str_sub(whole, int(cap.p - whole.p) + cap.n + 1))));
        scr_release(m);
        // The first line is level 0; after a title a line may go one level deeper; after a command
        // it cannot go deeper. For example, a title at 0 followed by three tabs gives level 1.
        int most = prev_level < 0 ? 0 : prev_title ? prev_level + 1 : prev_level;
        int level = std::min(static_cast<int>(tabs), most);
        if (!title) {
            // A command left out does not update prev_level or prev_title, so the next line is
            // clamped against the last line that was kept.
            if (static_cast<int>(out->commands.size()) >= kMenuCommandsMax) {
                ScratchMark lm = scr_mark();
                log_text(fmt("menu: more than %i commands, left out: %s", {kMenuCommandsMax, sr(caption)}));
                scr_release(lm);
                continue;
            }
            // The item id and the commands index stay in step: command n gets id kMenuFirstId + n.
            out->items.push_back({level, kMenuFirstId + static_cast<int>(out->commands.size()), caption, 0});
            out->commands.push_back(program);
        } else {
            out->items.push_back({level, 0, caption, 0});
        }
        prev_level = level;
        prev_title = title;
    }
    return 0;
}

}  // namespace rt
