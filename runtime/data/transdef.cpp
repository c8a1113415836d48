// Transfer definitions: the named parameters of a definition text, and the
// saved definitions of a definitions file ("trans.ppn").
#include <string>
#include <vector>

#include "runtime/core/list.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/core/strtab.h"
#include "runtime/data/trans.h"
#include "runtime/script/programs.h"

namespace rt {

// Word b+1 of this list is bit 1<<b. For example, the ninth word, BATCHMODE, gives 1<<8 = 256 =
// trm::BatchMode.
const std::string_view kTrModeNames =
    "IMPORT,UPDATE,EXTERNFILE,DELETING,STREAM,DELIMITED,APPEND,INDEXCHK,BATCHMODE,OVERWRITE,RELATIONAL_RESET,"
    "EXTERN_INDEXED,IS_SQL,USR_UPDATE,HUMAN_READ";
// Position i in this list is parameter number i of trp and index i of TrDef::p.
const std::string_view kTrParamNames =
    "FILE,BUFFSIZE,SET$,MERGE$,COND$,UNICKEY$,UNICCRI$,STRUCT$,RESETS$,INICS$,FINS$,RSTCRIS$,FLDELIM$,RCDELIM$,"
    "WREXP$,TRIGGER$,ACBOUND$,ACCONFIRM$,HEADER$,SQLTABLE$,TARPATH$,LIMITS$,INDEX$";

namespace {

constexpr std::string_view kModeName = "TRANSPARMSMODE%";
constexpr std::string_view kNamesOption = "FD$";
// Every record of the definitions file has kind 1: record 0 holds the FD$ list, and record n holds
// the n-th definition.
constexpr int kDefKind = 1;

std::string text_of(StrRef s) { return std::string(sv(s)); }

// A named option's value (unquoted), *found telling whether it is there.
std::string option(StrRef text, const std::string& name, bool* found) {
    ScratchMark m = scr_mark();
    std::string v = text_of(str_keyword(text, sr(name), 1, found));
    scr_release(m);
    return v;
}

// A value as it is written into a definition: quoted whole so that no
// blank, ':', '&' or '/' inside it ends it on reading.
IER quoted(const std::string& v, std::string* out) {
    // A line end or NUL is refused, because the definition is stored as a single text.
    if (v.find_first_of("\r\n") != std::string::npos || v.find('\0') != std::string::npos)
        return err_raise(ier::BADINPUTDATA, mod::Streams, "a definition value holds a line end");
    // The value is wrapped in double quotes unless it holds one. For example, say "hi" is written
    // as 'say "hi"'. A value that also holds an apostrophe is refused.
    char q = v.find('"') == std::string::npos ? '"' : '\'';
    if (v.find(q) != std::string::npos)
        return err_raise(ier::BADINPUTDATA, mod::Streams, "a definition value holds both quote characters");
    *out = q + v + q;
    return 0;
}

// Record 0 of the file: its FD$ list.
IER names_text(StrRef file, std::string* out) {
    out->clear();
    // No file means no definitions saved yet: an empty list and status 0. Any other failure is
    // returned. A loaded record sits on StkAux until it is popped.
    if (IER st = def_load(file, kDefKind, 0, true)) return st == ier::FileNotFound ? 0 : st;
    bool found = false;
    *out = option(st_top(grp::StkAux), std::string(kNamesOption), &found);
    st_pop(grp::StkAux);
    return 0;
}

}  // namespace

IER tr_def_parse(StrRef text, StrRef name, TrDef* out, int* mode) {
    if (!sr_ok(text)) return sr_status(text);
    out->name = text_of(name);
    for (int i = 1; i <= kTrParams; i++) {
        // Names are taken by position, so p[i] lines up with the trp numbers.
        std::string pname(sv(lst_field(kTrParamNames, i)));
        bool found = false;
        std::string v;
        // With name A, A.FILE wins over FILE. The bare option is used only when the qualified one
        // is absent.
        if (name.n) v = option(text, out->name + "." + pname, &found);
        if (!found) v = option(text, pname, &found);
        out->p[i] = v;
    }
    bool found = false;
    std::string m = option(text, std::string(kModeName), &found);
    // TRANSPARMSMODE% is read with atoi; when absent, the mode is 0.
    out->mode = found ? std::atoi(m.c_str()) : 0;
    if (mode) {
        int n = lst_count(sr(kTrModeNames));
        for (int b = 0; b < n; b++) {
            std::string word(sv(lst_field(kTrModeNames, b + 1)));
            // Only the exact value "1" sets a bit. A word that is absent, or set to 0 or to any
            // other text, leaves *mode as it was.
            if (option(text, word, &found) == "1" && found) *mode |= 1 << b;
        }
    }
    return 0;
}

IER tr_def_text(const TrDef& def, int mode, std::string* out) {
    out->clear();
    *out += std::string(kModeName) + "=" + std::to_string(mode);
    for (int i = 1; i <= kTrParams; i++) {
        if (def.p[i].empty()) continue;
        std::string q;
        if (IER st = quoted(def.p[i], &q)) return st;
        *out += ":" + std::string(sv(lst_field(kTrParamNames, i))) + "=" + q;
    }
    return 0;
}

IER tr_saved_names(StrRef file, std::vector<std::string>* out) {
    out->clear();
    std::string list;
    if (IER st = names_text(file, &list)) return st;
    ScratchMark m = scr_mark();
    LstWalk w(sr(list));
    StrRef f{};
    while (w.next(&f)) out->push_back(text_of(f));
    scr_release(m);
    return 0;
}

IER tr_save(StrRef file, StrRef name, const TrDef& def, int mode) {
    std::string n = text_of(name);
    // A comma would split the FD$ list. A quote character could leave the quoted list holding both
    // quotes, which quoted() refuses.
    if (n.empty() || n.find(',') != std::string::npos || n.find_first_of("\"'") != std::string::npos)
        return err_raise(ier::BADINPUTDATA, mod::Streams, "definition name: " + n);
    std::vector<std::string> names;
    if (IER st = tr_saved_names(file, &names)) return st;
    for (const std::string& have : names)
        if (have == n) return err_raise(ier::FileExist, mod::Streams, n);
    std::string text;
    if (IER st = tr_def_text(def, mode, &text)) return st;
    // Names are only ever appended, so position in FD$ and record number stay equal.
    int number = static_cast<int>(names.size()) + 1;
    // The record first: a list that names it never points at nothing, even
    // when the second write fails.
    if (IER st = def_write(file, kDefKind, number, sr(text))) return st;
    std::string list;
    for (const std::string& have : names) list += have + ",";
    list += n;
    std::string q;
    // The list is quoted whole so that blanks inside names survive when record 0 is read back.
    if (IER st = quoted(list, &q)) return st;
    return def_write(file, kDefKind, 0, sr(std::string(kNamesOption) + "=" + q));
}

IER tr_load(StrRef file, int n, TrDef* out, int* mode) {
    std::vector<std::string> names;
    if (IER st = tr_saved_names(file, &names)) return st;
    // The number is checked against the FD$ list. A record past the list is never loaded, even if
    // the file holds one.
    if (n < 1 || n > static_cast<int>(names.size()))
        return err_raise(ier::DATAOUTBOUND, mod::Streams, "no saved definition " + std::to_string(n));
    if (IER st = def_load(file, kDefKind, n, false)) return st;
    std::string text = text_of(st_top(grp::StkAux));
    st_pop(grp::StkAux);
    *out = TrDef{};
    // Saved parameters are bare: the definition's name qualifies none.
    IER st = tr_def_parse(sr(text), sr_empty(), out, nullptr);
    // The name comes from the FD$ list, since the parse was given no name.
    out->name = names[static_cast<size_t>(n - 1)];
    if (mode) *mode = out->mode;
    return st;
}

}  // namespace rt
