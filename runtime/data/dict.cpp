/*
 * Keeps the data dictionary: numbered structures, each with fields laid end to end in a
 * fixed-width record, keys made of byte segments, relation text, and a record buffer of two halves
 * (current record, then saved copy). Structures are built by dict_open, then dict_add_field
 * (always on the newest structure), dict_add_key and dict_add_relation, either from dictionary
 * text files loaded by two-letter prefix with nested includes, or by the FILESTRUCT command.
 * dict_complete gives each keyless structure a default key. Marks snapshot the definitions so a
 * FILESTRUCT can be undone, and the whole dictionary is dropped when the store generation changes.
 * Names and folders are mirrored into the string table, and field access is offered to other
 * layers through ports.
 */
#include "runtime/data/dict.h"

#include "runtime/data/layer.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/assembly.h"
#include "runtime/core/env.h"
#include "runtime/core/file.h"
#include "runtime/core/fmt.h"
#include "runtime/core/list.h"
#include "runtime/core/scratch.h"
#include "runtime/core/startup.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/core/strtab.h"
#include "runtime/core/sysbits.h"
#include "runtime/core/sysvar.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fixed.h"
#include "runtime/expr/ftype.h"
#include "runtime/script/proc.h"

namespace rt {
namespace {

// dict_def_name takes item kind (from 1) and puts the two-letter prefix before it: prefix "AB"
// with kind 2 gives "ABREL.DAT".
constexpr std::string_view kDefFiles = "DICC.DAT,REL.DAT,RELUP.DAT,RELUPSQL.DAT,MENU.PPN";
// The empty first item keeps positions 2 to 6 aligned with dict_file_name's kinds: kind 2 gives
// "FD", 3 "DIR" (or "NDX" under NdxIndexes), 4 "NDX", 5 "TMP", 6 "TXT".
constexpr std::string_view kFileKinds = ",FD,DIR,NDX,TMP,TXT";
// Bounds that keep a hostile dictionary from growing without end; no
// application comes near them.
constexpr size_t kFieldsMax = 8192;
// Declared keys per structure; a default key does not count against the limit.
constexpr size_t kKeysMax = 64;
// Nesting depth of dictionary includes, counted as prefixes on the load stack.
constexpr int kIncludeDepthMax = 8;

// offset is the sum of the widths of the fields before this one; type is stored upper-case, 'A'
// when none was given.
struct Field {
    std::string name;
    uint16_t offset = 0;
    uint16_t width = 0;
    char type = 'A';
};

// count segments are in use; each field entry is the number of the field that holds the segment's
// first byte.
struct Key {
    int count = 0;
    KeySegment seg[kKeySegmentsMax]{};
    uint16_t field[kKeySegmentsMax]{};  // from 1
};

// What defines a structure; a FILESTRUCT mark keeps a copy of it.
struct Meta {
    // cls keeps only the low 8 bits. stamp is unique for each dict_open, so a structure created
    // again at the same number can be told apart from the one a mark saved.
    int cls = 0;
    std::string name, folder, relations;
    std::vector<Field> fields;
    std::vector<Key> keys;
    size_t width = 0;
    bool completed = false;
    bool default_key = false;  // its only key is the default one
    unsigned stamp = 0;
};

struct Structure {
    Meta m;
    // Holds 2 * m.width bytes: the current record, then the saved copy.
    std::string buf;  // current record, then the saved copy
};

// The definitions of every structure and the CURFIL value at the moment of the mark; record
// contents are not kept.
struct Mark {
    std::vector<Meta> metas;
    int16_t curfil = 0;
};

struct Dict {
    // ~0u differs from any real generation at start, so the first D() call resets the dictionary;
    // stamps is never reset, so stamps stay unique across clears.
    unsigned gen = ~0u;
    std::vector<Structure> s;
    std::vector<Mark> marks;
    size_t fields = 0;
    unsigned stamps = 0;
};

Dict g_dict;

// The dictionary lives as long as the stores it was built with: a new build
// starts with none.
Dict& D() {
    // Any access that goes through D() after the stores were rebuilt finds an empty dictionary
    // with no marks.
    unsigned gen = rt_stores_generation();
    if (g_dict.gen != gen) {
        g_dict.s.clear();
        g_dict.marks.clear();
        g_dict.fields = 0;
        g_dict.gen = gen;
    }
    return g_dict;
}

// Structures are numbered from 1; any other number gives null.
Structure* get(int n) {
    Dict& d = D();
    return (n >= 1 && n <= static_cast<int>(d.s.size())) ? &d.s[static_cast<size_t>(n - 1)] : nullptr;
}

IER fail(IER st, std::string_view detail = {}) {
    err_origin(1, mod::DataFile, st);
    if (!detail.empty()) err_detail(st, detail);
    return st;
}

// Detail such as "(File:3, Field:2)".
IER fail_at(IER st, int file, int field) {
    err_origin(1, mod::DataFile, st);
    ScratchMark m = scr_mark();
    err_detail(st, fmt("(File:%i, Field:%i)", {file, field}));
    scr_release(m);
    return st;
}

// Only ASCII letters change case, whatever the locale.
std::string lower(std::string_view v) {
    std::string r(v);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

std::string upper(std::string_view v) {
    std::string r(v);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

// When this bit is off, structure names are stored and searched lower-cased, so lookups by name
// ignore case.
bool names_as_written() { return sysbit(AuxBit::NamesAsWritten); }

// Blanks and tabs only; an all-blank text gives an empty view.
std::string_view trim(std::string_view v) {
    size_t a = v.find_first_not_of(" \t");
    if (a == std::string_view::npos) return {};
    size_t b = v.find_last_not_of(" \t");
    return v.substr(a, b - a + 1);
}

std::string_view trim_right(std::string_view v) {
    size_t b = v.find_last_not_of(" \t");
    return b == std::string_view::npos ? std::string_view() : v.substr(0, b + 1);
}

// A decimal number of digits only (no sign); false for anything else or an
// empty text. Values beyond max are refused rather than wrapped.
bool parse_digits(std::string_view v, long max, long* out) {
    if (v.empty()) return false;
    long n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return false;
        // Checking after each digit keeps n at most max * 10 + 9 before the refusal: "1000"
        // against 999 fails, and it never wraps.
        n = n * 10 + (c - '0');
        if (n > max) return false;
    }
    *out = n;
    return true;
}

// Groups 1 and 2 of the string table carry the names and folders, item =
// file number - 1: the start-up declares one variable per name from there.
IER sync_names() {
    // Nothing is written before the string table exists. Both groups are cleared first, so
    // structures that were removed leave no name behind.
    if (!st_ready()) return 0;
    Dict& d = D();
    st_clear(grp::FileNames);
    st_clear(grp::FileFolders);
    for (size_t i = 0; i < d.s.size(); i++) {
        if (IER st = st_set(grp::FileNames, static_cast<int>(i), sr(d.s[i].m.name))) return st;
        if (IER st = st_set(grp::FileFolders, static_cast<int>(i), sr(d.s[i].m.folder))) return st;
    }
    return 0;
}

// Rebuilds the record buffers after the structure's width changed: both
// halves keep what they held, blanks fill the rest.
void resize_buffer(Structure& s, size_t old_width) {
    // Example: width 10 grown to 15 gives 30 bytes; bytes 0 to 9 come from the current half, bytes
    // 15 to 24 from the old saved half (10 to 19), and blanks fill the rest. With old_width 0, or
    // a buffer of another size, both halves become blanks.
    size_t w = s.m.width;
    std::string b(2 * w, ' ');
    size_t keep = std::min(old_width, w);
    if (s.buf.size() == 2 * old_width) {
        b.replace(0, keep, s.buf, 0, keep);
        b.replace(w, keep, s.buf, old_width, keep);
    }
    s.buf.swap(b);
}

// Exact, case-sensitive match; the first field with the name wins.
int field_by_name(const Meta& m, std::string_view name) {
    for (size_t i = 0; i < m.fields.size(); i++)
        if (m.fields[i].name == name) return static_cast<int>(i + 1);
    return -1;
}

// The field holding byte `offset`: the first whose end lies beyond it.
int field_at(const Meta& m, size_t offset) {
    // Example: widths 4 and 6 (offsets 0 and 4): offset 5 gives field 2 and offset 10 gives 0. A
    // zero-width field never matches.
    for (size_t i = 0; i < m.fields.size(); i++)
        if (static_cast<size_t>(m.fields[i].offset) + m.fields[i].width > offset) return static_cast<int>(i + 1);
    return 0;
}

// The default key is one segment covering field N_LINE, or field 1 when there is no such field:
// with field 1 at offset 0 and width 8 it is {0, 8}. default_key lets a declared key replace it
// later.
void complete_one(Meta& m) {
    if (m.completed || m.fields.empty()) return;  // a structure still without fields waits
    m.completed = true;
    if (!m.keys.empty()) return;
    int f = field_by_name(m, "N_LINE");
    if (f < 1) f = 1;
    const Field& fl = m.fields[static_cast<size_t>(f - 1)];
    Key k;
    k.count = 1;
    k.seg[0] = {fl.offset, fl.width};
    k.field[0] = static_cast<uint16_t>(f);
    m.keys.push_back(k);
    m.default_key = true;
}

// ------------------------------------------------------------ loader

// Segments written as groups of 4 digits of offset (from 1) and 3 of length;
// a closing character at the end is not part of them. Groups past the fifth
// are not read.
IER parse_segments(std::string_view text, KeySegment* seg, int* count) {
    // Example: "00010100011005>" loses its closing '>' and gives {0, 10} and {10, 5}. A last group
    // shorter than 7 characters fails the whole text.
    text = trim_right(text);
    if (!text.empty() && !(text.back() >= '0' && text.back() <= '9') && text.back() != ' ') text.remove_suffix(1);
    *count = 0;
    for (size_t at = 0; at < text.size() && *count < kKeySegmentsMax; at += 7) {
        std::string_view g = text.substr(at, 7);
        if (g.size() < 7) return ier::BADINPUTDATA;
        long off = 0, len = 0;
        // Numbers may be written with leading blanks.
        if (!parse_digits(trim(g.substr(0, 4)), 9999, &off) || !parse_digits(trim(g.substr(4, 3)), 999, &len) ||
            off < 1)
            return ier::BADINPUTDATA;
        // Offsets are written from 1 and stored from 0.
        seg[*count] = {static_cast<uint16_t>(off - 1), static_cast<uint16_t>(len)};
        (*count)++;
    }
    return 0;
}

struct LoadState {
    // Prefixes are upper-cased, so "ab" and "AB" count as the same dictionary when looking for a
    // cycle.
    std::vector<std::string> stack;  // prefixes being loaded, outermost first
};

IER load_pair(std::string_view prefix, LoadState& ls);

struct FileCtx {
    std::string file;  // as named, for the detail text
    int line = 0;
    int entries = 0;  // lines of a dictionary kind
    int others = 0;   // lines of no kind that are not blank
    // start_count is the number of structures there were before this pair was loaded.
    int start_count = 0;
    int own_first = 0;  // first structure opened by a header of this dictionary
};

IER line_fail(IER st, const FileCtx& c) {
    ScratchMark m = scr_mark();
    StrRef t = fmt("%s: line %i", {sr(c.file), c.line});
    err_origin(1, mod::DataFile, st);
    err_detail(st, t, true);
    scr_release(m);
    return st;
}

int base_of(const FileCtx& c) { return c.own_first ? c.own_first : c.start_count + 1; }

// A line of one of the three kinds begins with a number from 01 to 90.
bool entry_line(std::string_view line) {
    if (line.size() < 2 || line[0] < '0' || line[0] > '9' || line[1] < '0' || line[1] > '9') return false;
    int nn = (line[0] - '0') * 10 + (line[1] - '0');
    return nn >= 1 && nn <= 90;
}

// Control characters other than tab, form feed and the end-of-file mark
// are no part of any text file: such a file (an image, an archive, a
// damaged copy) is refused rather than read as a dictionary of nothing.
bool binary_line(std::string_view line) {
    for (char ch : line) {
        unsigned char b = static_cast<unsigned char>(ch);
        if (b < 0x20 && b != '\t' && b != '\f' && b != 0x1A) return true;
    }
    return false;
}

IER load_line(std::string_view line, FileCtx& c, LoadState& ls) {
    if (!entry_line(line)) {
        if (line.find_first_not_of(" \t\f\x1A") != std::string_view::npos) c.others++;
        return 0;
    }
    c.entries++;
    int nn = (line[0] - '0') * 10 + (line[1] - '0');
    // Numbers 1 to 30 (k = 0) are headers and fields, 31 to 60 keys, 61 to 90 relations; j is the
    // position inside the group. Example: 33 gives k = 1 and j = 2.
    int k = (nn - 1) / 30, j = (nn - 1) % 30;
    ScratchMark m = scr_mark();
    IER st = 0;
    if (k == 0 && line.find('*') != std::string_view::npos) {
        // A plain split: a folder may hold quote characters.
        std::string_view items[3];
        size_t from = 0;
        // At most three items are taken; when the text runs out, the remaining items stay empty.
        for (int i = 0; i < 3 && from <= line.size(); i++) {
            size_t star = line.find('*', from);
            items[i] = line.substr(from, star == std::string_view::npos ? std::string_view::npos : star - from);
            from = star == std::string_view::npos ? line.size() + 1 : star + 1;
        }
        std::string_view item2 = trim(items[1]), item3 = items[2];
        long cls = 0;
        // Example: item 3 "12clients" gives class 12 and name "clients". When the first two
        // characters are not digits the class is 0, but they are still cut from the name.
        std::string_view digits = item3.substr(0, std::min<size_t>(2, item3.size()));
        if (!parse_digits(digits, 99, &cls)) cls = 0;
        std::string_view name = trim(item3.size() > 2 ? item3.substr(2) : std::string_view());
        // A '$' in item 2 marks an include: the first two characters of the name are loaded as
        // another dictionary, with a context of its own.
        if (item2.find('$') != std::string_view::npos) {
            if (name.size() < 2) {
                st = line_fail(ier::LOADSTRERROR, c);
            } else {
                st = load_pair(name.substr(0, 2), ls);
                // line_fail is called only to attach this line as the detail; st keeps the
                // include's own status.
                if (st) line_fail(st, c);
            }
        } else {
            int n = 0;
            // Otherwise item 2 is the folder of a new structure; own_first remembers the first one
            // this file opened.
            st = dict_open(static_cast<int>(cls), sr(name), sr(item2), &n);
            if (st) line_fail(st, c);
            else if (!c.own_first) c.own_first = n;
        }
    } else if (k == 0) {
        auto col = [&](size_t from, size_t n) {
            return from < line.size() ? line.substr(from, n) : std::string_view();
        };
        // Field lines are columnar (from 0): width in columns 9 to 11, type in column 13, name
        // from column 14 on. A blank width gives a zero-width field.
        std::string_view wtext = trim(col(9, 3));
        long width = 0;
        if (!wtext.empty() && !parse_digits(wtext, 999, &width)) {
            st = line_fail(ier::BADINPUTDATA, c);
        } else {
            char type = line.size() > 13 ? line[13] : ' ';
            std::string_view name = trim_right(col(14, std::string_view::npos));
            st = dict_add_field(sr(name), static_cast<int>(width), type);
            if (st) line_fail(st, c);
        }
    } else if (k == 1) {
        // Segments follow the first '<'; a line without '<', or whose text holds no segment, adds
        // no key.
        size_t lt = line.find('<');
        if (lt != std::string_view::npos) {
            KeySegment seg[kKeySegmentsMax];
            int count = 0;
            st = parse_segments(line.substr(lt + 1), seg, &count);
            if (st) line_fail(st, c);
            else if (count) {
                st = dict_add_key(base_of(c) + j, count, seg);
                if (st) line_fail(st, c);
            }
        }
    } else {
        size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            // Everything after the first ':' is appended to structure base + j.
            st = dict_add_relation(base_of(c) + j, sr(line.substr(colon + 1)));
            if (st) line_fail(st, c);
        }
    }
    scr_release(m);
    return st;
}

// Reads one dictionary file line by line; missing_ok for XXREL.DAT.
IER load_file(std::string_view prefix, int kind, FileCtx& c, LoadState& ls, bool missing_ok) {
    ScratchMark m = scr_mark();
    // The file is looked up along the search path; the scratch space is released before reading,
    // since only the handle is needed.
    StrRef name = dict_def_name(sr(prefix), kind);
    if (!sr_ok(name)) return sr_status(name);
    std::string file(sv(name));
    StrRef found = env_find(name);
    uint16_t h = kBadHandle;
    if (sr_ok(found) && found.n) h = f_open(found, fmode::ReadOnly | fmode::Quiet);
    scr_release(m);
    if (h == kBadHandle) return missing_ok ? IER(0) : fail(ier::FileNotFound, file);
    c.file = file;
    c.line = 0;
    IER st = 0;
    for (;;) {
        ScratchMark lm = scr_mark();
        StrRef l = f_read_line(h);
        c.line++;
        IER rs = sr_status(l);
        // The reader reports the end of the file as DiskIO.
        if (rs == ier::DiskIO) {
            scr_release(lm);
            break;  // the end of the file
        }
        // Over-long lines are refused, never cut: what follows the cut
        // would read as something else.
        if (rs || l.n > kDictLineMax) {
            scr_release(lm);
            st = line_fail(rs ? rs : IER(ier::STRINGTOOLONG), c);
            break;
        }
        // The line is copied out of the scratch area: loading an include
        // reads other files meanwhile.
        std::string line(sv(l));
        scr_release(lm);
        if (binary_line(line)) {
            st = fail(ier::BADINPUTDATA, c.file + ": line " + std::to_string(c.line) + ": not a text file");
            break;
        }
        if ((st = load_line(line, c, ls))) break;
    }
    f_close(h);
    // A dictionary that has text but not one definition in it is not what
    // its name says: loading nothing from it would pass for success.
    if (!st && kind == 1 && c.entries == 0 && c.others > 0)
        st = fail(ier::BADINPUTDATA, c.file + ": no dictionary line");
    return st;
}

IER load_pair(std::string_view prefix, LoadState& ls) {
    // A prefix already on the stack is a cycle (AB includes CD, which includes AB) and is refused,
    // as is nesting past kIncludeDepthMax. The REL file may be missing; the DICC file may not.
    std::string up = upper(prefix);
    if (std::find(ls.stack.begin(), ls.stack.end(), up) != ls.stack.end() ||
        static_cast<int>(ls.stack.size()) >= kIncludeDepthMax) {
        ScratchMark m = scr_mark();
        StrRef t = fmt("include of %sDICC.DAT", {sr(prefix)});
        fail(ier::BADINPUTDATA, sv(t));
        scr_release(m);
        return ier::BADINPUTDATA;
    }
    ls.stack.push_back(up);
    FileCtx c;
    c.start_count = dict_count();
    IER st = load_file(prefix, 1, c, ls, false);
    if (!st) st = load_file(prefix, 2, c, ls, true);
    ls.stack.pop_back();
    return st;
}

// ------------------------------------------------------------ marks

void restore_to(const Mark& mk) {
    Dict& d = D();
    // Structures created after the mark are removed. The ones kept get their saved definitions
    // back: the record keeps its bytes when the stamp matches (resized if the width changed) and
    // becomes blanks when the stamp differs, since another structure now has that number. The
    // field total is counted again.
    size_t n = std::min(mk.metas.size(), d.s.size());
    d.s.resize(n);
    d.fields = 0;
    for (size_t i = 0; i < n; i++) {
        Structure& s = d.s[i];
        size_t old = s.m.width;
        bool same = s.m.stamp == mk.metas[i].stamp;
        s.m = mk.metas[i];
        if (!same || s.m.width != old) resize_buffer(s, same ? old : 0);
        d.fields += s.m.fields.size();
    }
    sync_names();
    sysv_set(sysv::CURFIL, mk.curfil);
}

// ------------------------------------------------------------ FILESTRUCT

IER filestruct_define(StrRef name, StrRef fields, StrRef keys) {
    int n = 0;
    // The new structure has class 0 and no folder. Each field item reads "name;width;type", where
    // the width is an expression.
    IER st = dict_open(0, name, sr_empty(), &n);
    if (st) return st;
    ScratchMark m = scr_mark();
    int nf = fields.n ? lst_count(fields) : 0;
    for (int i = 1; i <= nf && !st; i++) {
        StrRef item = str_trim(lst_field(fields, i));
        if (!item.n) continue;
        StrRef fname = str_trim(lst_field(item, 1, ';'));
        StrRef wexpr = str_trim(lst_field(item, 2, ';'));
        StrRef ttext = str_trim(lst_field(item, 3, ';'));
        Value v;
        IER es = ex_eval(wexpr, &v);
        if (ier_fails(es)) {
            st = es;
        } else if (v.is_text()) {
            st = fail(ier::TypeMismatch, sv(item));
        } else {
            // A null width counts as 0. A negative width becomes -1 and an oversized one becomes
            // kFieldWidthMax + 1, so dict_add_field refuses both rather than seeing a wrapped
            // value.
            long long w = es == ier::NullExpression ? 0 : num_int_part(v.num, num_precis());
            int width = w < 0 ? -1 : w > kFieldWidthMax ? kFieldWidthMax + 1 : static_cast<int>(w);
            st = dict_add_field(fname, width, ttext.n ? ttext.p[0] : 'A');
        }
    }
    int nk = keys.n ? lst_count(keys) : 0;
    for (int i = 1; i <= nk && !st; i++) {
        std::string_view item = trim(sv(lst_field(keys, i)));
        if (item.empty()) continue;
        size_t lt = item.find('<');
        KeySegment seg[kKeySegmentsMax];
        int count = 0;
        // Keys are read like dictionary key lines; the '<' is optional here.
        st = parse_segments(lt == std::string_view::npos ? item : item.substr(lt + 1), seg, &count);
        if (st) fail(st, item);
        else if (count) st = dict_add_key(n, count, seg);
    }
    scr_release(m);
    if (st) return st;
    // Completes this structure and every one before it, then makes it the current file.
    dict_complete(n);
    sysv_set(sysv::CURFIL, static_cast<int16_t>(n));
    return 0;
}

IER filestruct(const ArgumentList& a) {
    StrRef name = arg_text(a, 0);
    // "RESTORE", in any case and with blanks around it, undoes the last mark and defines nothing.
    if (upper(trim(sv(name))) == "RESTORE") return dict_restore_mark();
    if (IER st = dict_mark()) return st;
    IER st = filestruct_define(name, arg_text(a, 1), arg_text(a, 2));
    // A structure that could not be defined whole is not left behind.
    if (st) dict_restore_mark();
    return st;
}

// ------------------------------------------------------------ ports

IER port_resolve(StrRef file, StrRef field, FieldRef* out) {
    int s = 0, f = 0;
    IER st = dict_resolve(file, field, &s, &f);
    if (st) return st;
    out->file = s;
    out->field = f;
    // The type comes from the field definition that dict_resolve found.
    out->type = get(s)->m.fields[static_cast<size_t>(f - 1)].type;
    return 0;
}

IER port_read(const FieldRef& f, StrRef* text) {
    StrRef v;
    IER st = dict_value(f.file, f.field, 1, &v);
    if (st) return st;
    *text = scr_copy(v);
    return sr_status(*text);
}

IER port_write(const FieldRef& f, StrRef text) { return dict_set(f.file, f.field, text); }

IER port_names(const FieldRef& f, StrRef* field, StrRef* file) {
    Structure* s = get(f.file);
    if (!s) return fail(ier::FILEOUTBOUND);
    if (f.field < 1 || f.field > static_cast<int>(s->m.fields.size())) return fail_at(ier::DATAOUTBOUND, f.file, f.field);
    *field = sr(s->m.fields[static_cast<size_t>(f.field - 1)].name);
    *file = str_num(static_cast<int16_t>(f.file));
    return sr_status(*file);
}

const FieldPort kFieldPort{port_resolve, port_read, port_write, port_names};

int open_marks() { return dict_marks(); }

void restore_marks(int count) {
    while (dict_marks() > std::max(count, 0)) dict_restore_mark();
}

// The start-up loads into an empty dictionary: its second try must not
// find the structures of a first one that failed half-way.
IER startup_load(StrRef prefix) {
    dict_clear();
    return dict_load(prefix);
}

}  // namespace

// ------------------------------------------------------------ building

IER dict_open(int cls, StrRef name, StrRef folder, int* number) {
    if (!sr_ok(name)) return sr_status(name);
    if (!sr_ok(folder)) return sr_status(folder);
    Dict& d = D();
    // The limit is checked before anything is added, so a refused open leaves the dictionary as it
    // was.
    if (d.s.size() >= static_cast<size_t>(kStructsMax)) return fail(ier::FILEOUTBOUND, sv(name));
    Structure s;
    s.m.cls = cls & 0xFF;
    s.m.name = names_as_written() ? std::string(sv(name)) : lower(sv(name));
    s.m.folder = std::string(sv(folder));
    s.m.stamp = ++d.stamps;
    d.s.push_back(std::move(s));
    // When the string table cannot take the new name, the structure is removed again and the names
    // are written once more without it.
    if (IER st = sync_names()) {
        d.s.pop_back();
        sync_names();
        return fail(st);
    }
    if (number) *number = static_cast<int>(d.s.size());
    return 0;
}

IER dict_add_field(StrRef name, int width, char type) {
    if (!sr_ok(name)) return sr_status(name);
    Dict& d = D();
    // Fields always go to the newest structure.
    if (d.s.empty() || d.s.size() >= static_cast<size_t>(kStructsMax) || d.fields >= kFieldsMax)
        return fail(ier::FILEOUTBOUND, sv(name));
    Structure& s = d.s.back();
    // The record width is a 16-bit count and a record half a string value.
    if (width < 0 || width > kFieldWidthMax || s.m.width + static_cast<size_t>(width) > kStrMax)
        return fail_at(ier::DATAOUTBOUND, static_cast<int>(d.s.size()), static_cast<int>(s.m.fields.size() + 1));
    Field f;
    f.name = std::string(sv(name));
    f.offset = static_cast<uint16_t>(s.m.width);
    f.width = static_cast<uint16_t>(width);
    // Example: after widths 4 and 6 the offsets are 0 and 4, the width is 10 and the buffer 20
    // bytes. Lower-case types become upper-case; a blank or NUL type becomes 'A'.
    f.type = (type >= 'a' && type <= 'z') ? static_cast<char>(type - 'a' + 'A') : (type == ' ' || !type) ? 'A' : type;
    s.m.fields.push_back(std::move(f));
    size_t old = s.m.width;
    s.m.width += static_cast<size_t>(width);
    resize_buffer(s, old);
    d.fields++;
    return 0;
}

IER dict_add_key(int structure, int segments, const KeySegment* seg) {
    Structure* s = get(structure);
    if (!s || segments < 1 || !seg) return fail(ier::BADINPUTDATA);
    Meta& m = s->m;
    // A default key is about to be cleared, so the limit does not apply then.
    if (m.keys.size() >= kKeysMax && !m.default_key) return fail(ier::FILEOUTBOUND);
    Key k;
    k.count = std::min(segments, kKeySegmentsMax);
    for (int i = 0; i < k.count; i++) {
        // A segment must lie in the record: its value is read from there.
        size_t end = static_cast<size_t>(seg[i].offset) + seg[i].length;
        int f = field_at(m, seg[i].offset);
        if (!f || end > m.width) {
            ScratchMark sm = scr_mark();
            fail(ier::INTERNALERROR, sv(fmt("(File:%i, Key segment:%i)", {structure, i + 1})));
            scr_release(sm);
            return ier::INTERNALERROR;
        }
        k.seg[i] = seg[i];
        k.field[i] = static_cast<uint16_t>(f);
    }
    // Only the structures before this one get their default keys now. Example: key lines for
    // structure 3 and then 2 give 2 a default key first, which the declared key for 2 then
    // replaces (see below).
    dict_complete(structure - 1);
    // A declared key takes the place of a default one given before it was
    // known: the declared keys come first, whatever order they arrive in.
    if (m.default_key) {
        m.keys.clear();
        m.default_key = false;
    }
    m.keys.push_back(k);
    return 0;
}

IER dict_add_relation(int structure, StrRef text) {
    if (!sr_ok(text)) return sr_status(text);
    Structure* s = get(structure);
    if (!s) return fail(ier::BADFILENUMBER);
    // Relations are joined with ':'; the length check includes that separator.
    if (!s->m.relations.empty()) s->m.relations += ':';
    if (s->m.relations.size() + text.n > kStrMax) return fail(ier::STRINGTOOLONG);
    s->m.relations.append(sv(text));
    return 0;
}

void dict_complete(int up_to) {
    Dict& d = D();
    // Structures 1 to up_to, bounded by the count; ones already completed or still without fields
    // are left as they are.
    int n = std::min(up_to, static_cast<int>(d.s.size()));
    for (int i = 0; i < n; i++) complete_one(d.s[static_cast<size_t>(i)].m);
}

StrRef dict_def_name(StrRef prefix, int kind) {
    if (!sr_ok(prefix)) return prefix;
    // Kinds 1 to 5 match the five names in kDefFiles.
    if (kind < 1 || kind > 5) return sr_err(ier::BADINPUTDATA);
    ScratchMark m = scr_mark();
    ScrBuild b;
    b.put(str_sub(prefix, 0, 2)).put(lst_field(kDefFiles, kind));
    return scr_keep(m, b.done());
}

IER dict_load(StrRef name) {
    if (!sr_ok(name)) return sr_status(name);
    // Only the first two characters are used as the prefix; a shorter name is refused.
    if (name.n < 2) return fail(ier::LOADSTRERROR, sv(name));
    LoadState ls;
    IER st = load_pair(sv(name).substr(0, 2), ls);
    // What was read stays open, complete, also when a later line failed.
    dict_complete(dict_count());
    return st;
}

void dict_clear() {
    Dict& d = D();
    // Marks go as well; stamps keep counting, so numbers used again get new stamps.
    d.s.clear();
    d.marks.clear();
    d.fields = 0;
    sync_names();
}

// ------------------------------------------------------------ reading

int dict_count() { return static_cast<int>(D().s.size()); }

int dict_find(StrRef name) {
    if (!sr_ok(name)) return 0;
    std::string want = names_as_written() ? std::string(sv(name)) : lower(sv(name));
    Dict& d = D();
    for (size_t i = 0; i < d.s.size(); i++)
        if (d.s[i].m.name == want) return static_cast<int>(i + 1);
    return 0;
}

StrRef dict_name(int structure) {
    Structure* s = get(structure);
    return s ? sr(s->m.name) : sr_empty();
}

StrRef dict_folder(int structure) {
    Structure* s = get(structure);
    return s ? sr(s->m.folder) : sr_empty();
}

StrRef dict_relations(int structure) {
    Structure* s = get(structure);
    return s ? sr(s->m.relations) : sr_empty();
}

int dict_class(int structure) {
    Structure* s = get(structure);
    return s ? s->m.cls : 0;
}

int dict_fields(int structure) {
    Structure* s = get(structure);
    return s ? static_cast<int>(s->m.fields.size()) : 0;
}

int dict_width(int structure) {
    Structure* s = get(structure);
    return s ? static_cast<int>(s->m.width) : 0;
}

int dict_keys(int structure) {
    Structure* s = get(structure);
    return s ? static_cast<int>(s->m.keys.size()) : 0;
}

unsigned dict_stamp(int structure) {
    Structure* s = get(structure);
    return s ? s->m.stamp : 0;
}

int dict_file_number(StrRef file_part) {
    if (!sr_ok(file_part)) return 0;
    std::string_view f = sv(file_part);
    int n = 0;
    // An empty text means the current file (CURFIL); a first byte below 'A' (such as a digit)
    // means a number, up to kStructsMax; anything else is a name. "3" gives 3 and "clients" is
    // looked up; 0 when no such structure exists.
    if (f.empty()) {
        n = sysv_get(sysv::CURFIL);
    } else if (static_cast<unsigned char>(f[0]) < 'A') {
        long v = 0;
        if (!parse_digits(f, kStructsMax, &v)) return 0;
        n = static_cast<int>(v);
    } else {
        n = dict_find(file_part);
    }
    return get(n) ? n : 0;
}

bool dict_field(int structure, int field, FieldInfo* out) {
    Structure* s = get(structure);
    if (!s || field < 1 || field > static_cast<int>(s->m.fields.size())) return false;
    const Field& f = s->m.fields[static_cast<size_t>(field - 1)];
    if (out) {
        out->number = field;
        out->offset = f.offset;
        out->width = f.width;
        out->type = f.type;
        out->name = sr(f.name);
    }
    return true;
}

int dict_field_find(int structure, StrRef name) {
    Structure* s = get(structure);
    if (!s || !sr_ok(name)) return -1;
    // The name is tried first, so a field named "2" wins over field number 2.
    int f = field_by_name(s->m, sv(name));
    if (f > 0) return f;
    long v = 0;
    if (parse_digits(sv(name), 65535, &v) && v >= 1 && v <= static_cast<long>(s->m.fields.size()))
        return static_cast<int>(v);
    return -1;
}

int dict_key(int structure, int key, KeySegment* seg) {
    Structure* s = get(structure);
    if (!s || key < 1 || key > static_cast<int>(s->m.keys.size())) return 0;
    const Key& k = s->m.keys[static_cast<size_t>(key - 1)];
    // When seg is given, it must hold kKeySegmentsMax entries.
    if (seg)
        for (int i = 0; i < k.count; i++) seg[i] = k.seg[i];
    return k.count;
}

int dict_key_field(int structure, int key, int segment) {
    Structure* s = get(structure);
    if (!s || key < 1 || key > static_cast<int>(s->m.keys.size())) return 0;
    const Key& k = s->m.keys[static_cast<size_t>(key - 1)];
    return (segment >= 1 && segment <= k.count) ? k.field[segment - 1] : 0;
}

// ------------------------------------------------------------ records

IER dict_value(int structure, int field, int buffer, StrRef* out) {
    Structure* s = get(structure);
    if (!s || field < 1 || field > static_cast<int>(s->m.fields.size()) || (buffer != 1 && buffer != 2))
        return fail_at(ier::DATAOUTBOUND, structure, field);
    const Field& f = s->m.fields[static_cast<size_t>(field - 1)];
    // Buffer 1 is the current record and 2 the saved copy; the result points into the buffer,
    // valid until the next resize.
    size_t at = (buffer == 2 ? s->m.width : 0) + f.offset;
    *out = sr(s->buf.data() + at, f.width);
    return 0;
}

IER dict_set(int structure, int field, StrRef text) {
    if (!sr_ok(text)) return sr_status(text);
    Structure* s = get(structure);
    if (!s) return fail_at(ier::BADFILENUMBER, structure, field);
    if (field < 1 || field > static_cast<int>(s->m.fields.size())) return fail_at(ier::DATAOUTBOUND, structure, field);
    const Field& f = s->m.fields[static_cast<size_t>(field - 1)];
    if (f.type == 'V') return 0;  // a void field stores nothing
    ScratchMark m = scr_mark();
    // Converts the text to the storage form of the field's type at the field's width.
    StrRef v = ft_storage(f.type, text, f.width);
    IER st = sr_status(v);
    if (st) {
        scr_release(m);
        return fail_at(st, structure, field);
    }
    // The storage form has the field's width; anything else is cut or
    // padded here so that no neighbour is ever touched.
    size_t n = std::min<size_t>(v.n, f.width);
    // Only this field's bytes change; the saved half is untouched.
    s->buf.replace(f.offset, n, v.p, n);
    if (n < f.width) s->buf.replace(f.offset + n, f.width - n, f.width - n, ' ');
    scr_release(m);
    return 0;
}

IER dict_key_value(int structure, int key, int buffer, StrRef* out) {
    Structure* s = get(structure);
    if (!s || key < 1 || key > static_cast<int>(s->m.keys.size()) || (buffer != 1 && buffer != 2)) {
        ScratchMark m = scr_mark();
        fail(ier::DATAOUTBOUND, sv(fmt("(File:%i, Key:%i)", {structure, key})));
        scr_release(m);
        return ier::DATAOUTBOUND;
    }
    const Key& k = s->m.keys[static_cast<size_t>(key - 1)];
    size_t base = buffer == 2 ? s->m.width : 0;
    ScrBuild b;
    // The key value is the segments' bytes joined: segments {0, 4} and {10, 2} give 6 bytes.
    for (int i = 0; i < k.count; i++) b.put(std::string_view(s->buf.data() + base + k.seg[i].offset, k.seg[i].length));
    *out = b.done();
    return sr_status(*out);
}

IER dict_set_key(int structure, int key, StrRef text) {
    if (!sr_ok(text)) return sr_status(text);
    Structure* s = get(structure);
    if (!s) return fail(ier::BADFILENUMBER);
    if (key < 1 || key > static_cast<int>(s->m.keys.size())) {
        ScratchMark m = scr_mark();
        fail(ier::DATAOUTBOUND, sv(fmt("(File:%i, Key:%i)", {structure, key})));
        scr_release(m);
        return ier::DATAOUTBOUND;
    }
    // The text is cut by the widths of the fields holding each segment, not by segment lengths.
    // Example: widths 4 and 2 with "ABCDEF" give "ABCD" and "EF"; with "AB" the second field is
    // set from an empty text.
    const Key k = s->m.keys[static_cast<size_t>(key - 1)];
    size_t at = 0;
    for (int i = 0; i < k.count; i++) {
        int fno = k.field[i];
        size_t w = s->m.fields[static_cast<size_t>(fno - 1)].width;
        StrRef piece = at < text.n ? sr(text.p + at, std::min(w, text.n - at)) : sr_empty();
        at += w;
        if (IER st = dict_set(structure, fno, piece)) return st;
    }
    return 0;
}

void dict_clear_record(int structure) {
    Structure* s = get(structure);
    // Both halves become blanks.
    if (s) s->buf.assign(s->buf.size(), ' ');
}

void dict_save_record(int structure) {
    Structure* s = get(structure);
    // The current record is copied over the saved half.
    if (s) s->buf.replace(s->m.width, s->m.width, s->buf, 0, s->m.width);
}

void dict_restore_record(int structure) {
    Structure* s = get(structure);
    // The saved copy is copied back over the current record.
    if (s) s->buf.replace(0, s->m.width, s->buf, s->m.width, s->m.width);
}

bool dict_record_changed(int structure) {
    Structure* s = get(structure);
    if (!s) return false;
    std::string_view b(s->buf);
    // Compares the current half with the saved half.
    return b.substr(0, s->m.width) != b.substr(s->m.width);
}

StrRef dict_record(int structure, int buffer) {
    Structure* s = get(structure);
    if (!s || (buffer != 1 && buffer != 2)) return sr_err(ier::DATAOUTBOUND);
    return sr(s->buf.data() + (buffer == 2 ? s->m.width : 0), s->m.width);
}

IER dict_put_record(int structure, StrRef record) {
    if (!sr_ok(record)) return sr_status(record);
    Structure* s = get(structure);
    if (!s) return fail(ier::BADFILENUMBER);
    if (record.n > s->m.width) return fail_at(ier::DATAOUTBOUND, structure, 0);
    // A shorter record is padded with blanks, a longer one is refused; the saved half is
    // untouched.
    s->buf.replace(0, record.n, record.p, record.n);
    s->buf.replace(record.n, s->m.width - record.n, s->m.width - record.n, ' ');
    return 0;
}

StrRef dict_file_name(int structure, int kind) {
    if (kind == 7) {
        // A file made here and now (mkstemp): no other process can take the
        // name between its choice and its use.
        ScratchMark m = scr_mark();
        StrRef t = temp_file_name(sr_empty());
        if (!sr_ok(t)) {
            scr_release(m);
            return sr_err(fail(ier::FileNotFound, "temporary file"));
        }
        // The temporary file's name goes on the auxiliary stack; if that fails, the file is
        // deleted at once so nothing is left behind.
        if (IER st = st_push(grp::StkAux, t)) {
            file_delete(t);
            scr_release(m);
            return sr_err(st);
        }
        return scr_keep(m, t);
    }
    Structure* s = get(structure);
    if (!s) return sr_err(ier::BADFILENUMBER);
    if (kind == 1) return scr_copy(sr(s->m.name));
    std::string_view name = s->m.name;
    // Under ShortNames the name is cut to 8 characters. Example: "clients" in folder "data" with
    // kind 2 gives "clients.FD" joined to "data".
    if (sysbit(CompatBit::ShortNames)) name = name.substr(0, std::min<size_t>(8, name.size()));
    int item = (kind == 3 && sysbit(CompatBit::NdxIndexes)) ? 4 : kind;
    ScratchMark m = scr_mark();
    ScrBuild b;
    b.put(name).put('.').put(lst_field(kFileKinds, item));
    StrRef base = b.done();
    StrRef full = s->m.folder.empty() ? base : path_join(sr(s->m.folder), base);
    return scr_keep(m, full);
}

IER dict_resolve(StrRef file_part, StrRef field_part, int* structure, int* field) {
    if (!sr_ok(file_part)) return sr_status(file_part);
    if (!sr_ok(field_part)) return sr_status(field_part);
    int s = dict_file_number(file_part);
    if (!s) return fail(ier::FILEOUTBOUND);
    // An empty field part, an unknown field or field 0 all give SINTAXERROR.
    int f = field_part.n ? dict_field_find(s, field_part) : -1;
    // The evaluator gives the detail ("Field:" and the reference).
    if (f < 1) return ier::SINTAXERROR;
    *structure = s;
    *field = f;
    return 0;
}

IER dict_mark() {
    Dict& d = D();
    // Marks copy only the definitions; their number is bounded by kDictMarksMax.
    if (d.marks.size() >= static_cast<size_t>(kDictMarksMax)) return fail(ier::DATAOUTBOUND, "FILESTRUCT");
    Mark mk;
    mk.metas.reserve(d.s.size());
    for (const Structure& s : d.s) mk.metas.push_back(s.m);
    mk.curfil = sysv_get(sysv::CURFIL);
    d.marks.push_back(std::move(mk));
    return 0;
}

IER dict_restore_mark() {
    Dict& d = D();
    if (d.marks.empty()) {
        // With no mark left, undoing clears the whole dictionary and sets CURFIL to 0.
        dict_clear();
        sysv_set(sysv::CURFIL, 0);
        return 0;
    }
    Mark mk = std::move(d.marks.back());
    d.marks.pop_back();
    restore_to(mk);
    return 0;
}

int dict_marks() { return static_cast<int>(D().marks.size()); }

IER dict_command(int code, const ArgumentList& args) {
    switch (code) {
    case kw::LOADSTRUCT:
        return dict_load(arg_text(args, 0));
    case kw::FILESTRUCT:
        return filestruct(args);
    default:
        // NotMine tells the caller that this layer does not handle the code.
        return ier::NotMine;
    }
}

namespace {
const PortFill kPorts[] = {
    {port::LoadDictionary, any_fn(startup_load)},
    {port::FieldResolve, any_fn(kFieldPort.resolve)},
    {port::FieldRead, any_fn(kFieldPort.read)},
    {port::FieldWrite, any_fn(kFieldPort.write)},
    {port::FieldNames, any_fn(kFieldPort.names)},
    {port::ScrOpenStructures, any_fn(open_marks)},
    {port::ScrRestoreStructures, any_fn(restore_marks)},
};
const CommandFill kCommands[] = {{cmdlevel::Data, dict_command}};
}  // namespace

// The layer requires core, expr and script, whose functions this file calls.
extern const Layer kLayerDict = {.name = "dict", .needs = "core,expr,script", .ports = kPorts, .commands = kCommands};

}  // namespace rt
