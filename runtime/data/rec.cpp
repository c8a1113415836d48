// Moves, reads and writes of records on SQL tables, transactions and
// cursors. The statement texts come from recsql.cpp.
#include "runtime/data/rec.h"

#include <bitset>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/assembly.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/sysbits.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/data/recsql.h"
#include "runtime/data/sql.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fixed.h"
#include "runtime/script/proc.h"

namespace rt {
namespace {

constexpr IER kBadKey = 5;
constexpr IER kConcurrentChange = 7;
constexpr IER kNothingWritten = 127;
constexpr IER kNewRecord = 3;
constexpr std::string_view kBufferOnly[] = {"NUL", "NULL", "OTHER", "AVOID"};
// Every read of rows takes the row's version along, after its columns; every
// write of a row hands the new version back.
constexpr std::string_view kSelectRows = "SELECT *,ctid,xmin FROM ";
constexpr std::string_view kReturning = " RETURNING ctid,xmin;";

std::vector<FileControl> g_fc;
// The open transaction: how many begins it has had without their end, and
// the first failure inside it (which makes its outermost end a ROLLBACK).
struct Txn {
    int depth = 0;
    IER failed = 0;
};
Txn g_txn;
std::bitset<kCursorsMax> g_cursors;
RelUpdateFn g_rel = nullptr;
RelPresentFn g_rel_present = nullptr;

void doom(IER st) {
    if (sysbit(AuxBit::Transaction) && g_txn.depth > 0 && !g_txn.failed) g_txn.failed = st;
}

IER run(const std::string& s, int slot = kSqlChoose, long long* rows = nullptr) {
    if (s.size() > kStrMax) return err_raise(ier::STROUTBOUND, mod::DataFile, "statement too long");
    return sql_exec(sr(s), slot, rows);
}

std::string table(int file) { return sql_name(sv(dict_name(file))); }
std::string text_of(StrRef s) { return std::string(sv(s)); }

void release_held(FileControl* c) {
    sql_release_result(c->held);
    c->held = Handle{};
    c->held_row = 0;
}

void release_batches(FileControl* c) {
    sql_release_result(c->batch);
    sql_release_result(c->batch_prev);
    c->batch = c->batch_prev = Handle{};
}

// The fields of a key with a value cut into their widths (only the fields
// the value reaches); names are views into the dictionary.
struct KeyParts {
    int n = 0;
    SqlField f[kKeySegmentsMax];
    int field[kKeySegmentsMax] = {};
    std::string value;  // owns what f[].text points into
};

IER key_parts(int file, int key, std::string_view value, KeyParts* out) {
    KeySegment seg[kKeySegmentsMax];
    int n = dict_key(file, key, seg);
    if (n <= 0) return err_raise(ier::BADINPUTDATA, mod::DataFile, "no such key");
    out->value.assign(value);
    size_t off = 0;
    out->n = 0;
    for (int i = 0; i < n && off < out->value.size(); i++) {
        FieldInfo fi;
        int fno = dict_key_field(file, key, i + 1);
        if (!dict_field(file, fno, &fi)) return ier::INTERNALERROR;
        size_t len = std::min<size_t>(seg[i].length, out->value.size() - off);
        out->f[out->n] = SqlField{sv(fi.name), fi.type, std::string_view(out->value).substr(off, len)};
        out->field[out->n] = fno;
        out->n++;
        off += seg[i].length;
    }
    return 0;
}

std::string key_text(int file, int key, int buffer) {
    ScratchMark m = scr_mark();
    StrRef k{};
    std::string out;
    if (dict_key_value(file, key, buffer, &k) == 0) out = text_of(k);
    scr_release(m);
    return out;
}

bool blank(std::string_view t) { return t.find_first_not_of(' ') == std::string_view::npos; }

// A statement whose first value is a count, on a slot of its own; the
// slots and _SQLSTK are left as they were.
IER count_query(const std::string& s, long long* count) {
    *count = 0;
    int16_t before = sysv_get(sysv::SQLSTK);
    int slot = sql_free_slot();
    if (slot < 0) return err_raise(ier::DATAOUTBOUND, mod::DataFile, "no free result slot");
    IER st = run(s, slot);
    if (!st) {
        StrRef v = sql_value(0, 0, slot);
        *count = std::atoll(text_of(v).c_str());
        sql_release(slot);
    }
    sysv_set(sysv::SQLSTK, before);
    return st == ier::EndOfFile ? IER(0) : st;
}

// Where the version columns of a result stand; the row's own columns are
// those before them.
struct RowShape {
    int data = 0, ctid = -1, xmin = -1;
};
RowShape row_shape(int slot) {
    RowShape r;
    r.data = sql_columns(slot);
    sql_rows(slot);  // the slot becomes current for the look-ups by name
    r.ctid = sql_column(sr("ctid"));
    r.xmin = sql_column(sr("xmin"));
    if (r.ctid >= 0 && r.ctid < r.data) r.data = r.ctid;
    return r;
}

void forget_version(FileControl* c) {
    c->row_ctid.clear();
    c->row_xmin.clear();
    c->row_record.clear();
}

// The version of a row of a result, kept for the record text in half
// `buffer` of the record.
void remember_version(int file, FileControl* c, int slot, int row, int buffer) {
    RowShape r = row_shape(slot);
    if (r.ctid < 0 || r.xmin < 0) {
        forget_version(c);
        return;
    }
    c->row_ctid = text_of(sql_value(row, r.ctid, slot));
    c->row_xmin = text_of(sql_value(row, r.xmin, slot));
    c->row_record = text_of(dict_record(file, buffer));
}

// True when the saved copy is the record whose row version is known.
bool versioned(int file, const FileControl* c) {
    return !c->row_xmin.empty() && !c->row_ctid.empty() && c->row_record == sv(dict_record(file, 2));
}

// True when a row of a result is the very row version the saved copy was
// read as.
bool row_is_version(const FileControl* c, int slot, int row) {
    RowShape r = row_shape(slot);
    return r.ctid >= 0 && r.xmin >= 0 && sv(sql_value(row, r.ctid, slot)) == c->row_ctid &&
           sv(sql_value(row, r.xmin, slot)) == c->row_xmin;
}

// Moves a row of a result into both halves of the record. Dates lose their
// hyphens; texts longer than their field are cut to it.
IER load_row(int file, int slot, int row) {
    int n = rec_stored_fields(file);
    RowShape shape = row_shape(slot);
    int cols = shape.data;
    ScratchMark m = scr_mark();
    for (int k = 1; k <= n && k <= cols; k++) {
        FieldInfo fi;
        dict_field(file, k, &fi);
        std::string v = text_of(sql_value(row, k - 1, slot));
        if (fi.type == 'D' && v.size() == 10 && v[4] == '-' && v[7] == '-') v = v.substr(0, 4) + v.substr(5, 2) + v.substr(8, 2);
        if (!sql_numeric_type(fi.type) && v.size() > static_cast<size_t>(fi.width)) v.resize(static_cast<size_t>(fi.width));
        IER st = dict_set(file, k, sr(v));
        scr_release(m);
        if (st) return st;
    }
    dict_save_record(file);
    if (FileControl* c = rec_control(file)) remember_version(file, c, slot, row, 2);
    return 0;
}

// Runs a write that hands the version of its row back (kReturning) on a
// slot of its own when one is free; the version is kept for the record as
// it stands in half 1. 2 when no row was written; _SQLSTK as before.
IER write_row(int file, FileControl* c, const std::string& s) {
    int16_t before = sysv_get(sysv::SQLSTK);
    int slot = sql_free_slot();
    IER st = run(s, slot < 0 ? kSqlChoose : slot);
    if (!st) {
        int got = sql_current();
        if (got >= 0) {
            remember_version(file, c, got, 0, 1);
            sql_release(got);
        }
    }
    sysv_set(sysv::SQLSTK, before);
    return st;
}

// Both halves of a record as they were.
struct RecordCopy {
    std::string cur, saved;
    explicit RecordCopy(int file) : cur(text_of(dict_record(file, 1))), saved(text_of(dict_record(file, 2))) {}
    void put_back(int file) const {
        dict_put_record(file, sr(saved));
        dict_save_record(file);
        dict_put_record(file, sr(cur));
    }
};

// True when a row equals the saved copy in every stored field, as the row
// would stand in the record.
bool row_equals_saved(int file, int slot, int row) {
    RecordCopy keep(file);
    int n = rec_stored_fields(file);
    bool same = true;
    int cols = row_shape(slot).data;
    ScratchMark m = scr_mark();
    for (int k = 1; k <= n && k <= cols && same; k++) {
        FieldInfo fi;
        dict_field(file, k, &fi);
        std::string v = text_of(sql_value(row, k - 1, slot));
        if (fi.type == 'D' && v.size() == 10 && v[4] == '-' && v[7] == '-') v = v.substr(0, 4) + v.substr(5, 2) + v.substr(8, 2);
        if (!sql_numeric_type(fi.type) && v.size() > static_cast<size_t>(fi.width)) v.resize(static_cast<size_t>(fi.width));
        if (dict_set(file, k, sr(v))) same = false;
        StrRef a{}, b{};
        if (same && (dict_value(file, k, 1, &a) || dict_value(file, k, 2, &b) || sv(a) != sv(b))) same = false;
        scr_release(m);
    }
    keep.put_back(file);
    return same;
}

// Move step 6: a key value that several rows share is read whole into a
// held result, and the record comes from its first row (last backwards);
// with `keep`, from the row just read (found by its version), so that a
// row chosen by a condition stays the record and NXT goes on from its
// place in the group.
IER read_group(int file, FileControl* c, bool back, bool keep) {
    std::string kv = key_text(file, c->key, 1);
    std::string cond;
    if (IER st = rec_key_condition(file, c->key, sr(kv), sqlop::Eq, &cond)) return st;
    if (cond.empty()) return 0;
    long long n = 0;
    if (count_query("SELECT COUNT (*) FROM " + table(file) + " WHERE " + cond + ";", &n))
        return err_raise(ier::INTERNALERROR, mod::DataFile, "sqlMultiRead: key=" + kv);
    if (n <= 1) return 0;
    std::string found_ctid = keep ? c->row_ctid : std::string(), found_xmin = c->row_xmin;
    int slot = sql_free_slot();
    IER st = slot < 0 ? IER(ier::DATAOUTBOUND)
                      : run(std::string(kSelectRows) + table(file) + " WHERE " + cond + " ORDER BY " +
                                rec_key_order(file, c->key, false) + ";",
                            slot);
    if (st) return err_raise(ier::INTERNALERROR, mod::DataFile, "sqlMultiRead: key=" + kv);
    c->held = sql_result(slot);
    int rows = sql_rows(slot);
    c->held_row = back ? rows - 1 : 0;
    if (!found_ctid.empty()) {
        RowShape r = row_shape(slot);
        for (int i = 0; i < rows && r.ctid >= 0 && r.xmin >= 0; i++) {
            if (sv(sql_value(i, r.ctid, slot)) == found_ctid && sv(sql_value(i, r.xmin, slot)) == found_xmin) {
                c->held_row = i;
                break;
            }
        }
    }
    return load_row(file, slot, c->held_row);
}

// A statement of one row into the record; then the group of its key.
IER read_one(int file, FileControl* c, const std::string& where, const std::string& order, bool back,
             IER none, bool keep = false) {
    std::string s = std::string(kSelectRows) + table(file) + (where.empty() ? "" : " WHERE " + where) + " ORDER BY " +
                    order + " LIMIT 1;";
    IER st = run(s);
    if (st == ier::EndOfFile) {
        dict_clear_record(file);
        forget_version(c);
        return c->status = none;
    }
    if (st) return st;
    if ((st = load_row(file, sql_current(), 0))) return st;
    if ((st = read_group(file, c, back, keep))) return st;
    return c->status = 0;
}

// A failure inside an open transaction dooms it: the server has refused
// the rest of it already, and the outermost end must roll it back.
IER fail_txn(IER st) {
    if (ier_is_error(st)) doom(st);
    return st;
}

IER read_only(int file) {
    return err_raise(ier::PermissionDenied, mod::DataFile, "read only: " + std::string(sv(dict_name(file))));
}

int free_cursor() {
    for (int i = 0; i < kCursorsMax; i++)
        if (!g_cursors.test(static_cast<size_t>(i))) return i;
    return -1;
}

// One of several rows sharing a key: found under a FOR UPDATE cursor as
// the row version the saved copy was read as (without a known version, the
// row equal to the saved copy), then updated (set) or deleted (set empty).
// 7 when no row is that row any more.
IER cursor_change(int file, FileControl* c, const std::string& keycond, const std::string& set) {
    bool by_version = versioned(file, c);
    int n = free_cursor();
    if (n < 0) return err_raise(ier::DATAOUTBOUND, mod::DataFile, "too many cursors");
    IER st = rec_begin();
    if (st) return st;
    std::string name = "curs_" + std::to_string(n);
    g_cursors.set(static_cast<size_t>(n));
    st = run("DECLARE " + name + " CURSOR FOR " + std::string(kSelectRows) + table(file) + " WHERE " + keycond + " ORDER BY " +
             rec_key_order(file, 1, false) + " FOR UPDATE;");
    bool declared = st == 0;
    if (!st) {
        std::string dir = "FIRST";
        for (;;) {
            st = run("FETCH " + dir + " FROM \"" + name + "\";");
            if (st == ier::EndOfFile) {
                st = kConcurrentChange;
                break;
            }
            if (st) break;
            int at = sql_current();
            if (by_version ? row_is_version(c, at, 0) : row_equals_saved(file, at, 0)) break;
            dir = "NEXT";
        }
    }
    if (!st) {
        st = set.empty() ? run("DELETE FROM " + table(file) + " WHERE CURRENT OF " + name + ";")
                         : write_row(file, c, "UPDATE " + table(file) + " SET " + set + " WHERE CURRENT OF " + name +
                                                  std::string(kReturning));
    }
    if (declared && !ier_is_error(st)) {
        IER cs = run("CLOSE " + name + ";");
        if (!st) st = cs;
    }
    g_cursors.reset(static_cast<size_t>(n));
    return rec_end(st);
}

bool is_key1_field(int file, int field) {
    KeySegment seg[kKeySegmentsMax];
    int n = dict_key(file, 1, seg);
    for (int i = 1; i <= n; i++)
        if (dict_key_field(file, 1, i) == field) return true;
    return false;
}

IER run_rules(int file, StrRef rules, int sign, bool old_values) {
    if (!g_rel) return 0;
    RecordCopy keep(file);
    if (old_values) dict_restore_record(file);
    sysv_set(sysv::SGN, static_cast<int16_t>(sign));
    IER st = g_rel(file, rules, sign);
    if (old_values) keep.put_back(file);
    return st;
}

}  // namespace

// ------------------------------------------------------------ control

FileControl* rec_control(int file) {
    if (file < 1 || file > dict_count()) {
        err_raise(ier::FILEOUTBOUND, mod::DataFile, "DataFileCtrl");
        return nullptr;
    }
    if (g_fc.size() <= static_cast<size_t>(file)) g_fc.resize(static_cast<size_t>(kStructsMax) + 1);
    FileControl& c = g_fc[static_cast<size_t>(file)];
    if (c.stamp != dict_stamp(file)) {
        release_held(&c);
        release_batches(&c);
        c = FileControl{};
        c.stamp = dict_stamp(file);
    }
    return &c;
}

IER rec_open(int file) {
    FileControl* c = rec_control(file);
    if (!c) return ier::FILEOUTBOUND;
    release_held(c);
    release_batches(c);
    unsigned stamp = c->stamp;
    *c = FileControl{};
    c->stamp = stamp;
    return 0;
}

void rec_reset_all() {
    for (FileControl& c : g_fc) {
        release_held(&c);
        release_batches(&c);
    }
    g_fc.clear();
    g_cursors.reset();
}

// ------------------------------------------------------------ text

int rec_stored_fields(int file) {
    int n = dict_fields(file);
    while (n > 0) {
        FieldInfo fi;
        dict_field(file, n, &fi);
        std::string_view name = sv(fi.name);
        bool only_buffer = false;
        for (std::string_view b : kBufferOnly) {
            if (name.size() != b.size()) continue;
            bool same = true;
            for (size_t i = 0; i < b.size() && same; i++) same = std::toupper(static_cast<unsigned char>(name[i])) == b[i];
            only_buffer = only_buffer || same;
        }
        if (!only_buffer) break;
        n--;
    }
    return n;
}

IER rec_key_condition(int file, int key, StrRef value, int op, std::string* out) {
    KeyParts p;
    if (IER st = key_parts(file, key, sv(value), &p)) return st;
    return sql_key_condition(p.f, p.n, op, out);
}

IER rec_range(int file, int key, StrRef start, StrRef bound, int op, StrRef extra, std::string* out) {
    KeyParts a, b;
    if (IER st = key_parts(file, key, sv(start), &a)) return st;
    if (IER st = key_parts(file, key, sv(bound), &b)) return st;
    return sql_range_condition(a.f, a.n, b.f, b.n, op, sv(extra), out);
}

std::string rec_key_order(int file, int key, bool descending) {
    std::string_view names[kKeySegmentsMax];
    int n = 0;
    KeySegment seg[kKeySegmentsMax];
    int segs = dict_key(file, key, seg);
    for (int i = 1; i <= segs; i++) {
        FieldInfo fi;
        if (dict_field(file, dict_key_field(file, key, i), &fi)) names[n++] = sv(fi.name);
    }
    if (segs == 1 && dict_key_field(file, key, 1) == 1) {
        // The first field alone does not order the rows that share it.
        n = 0;
        for (int k = 1; k <= 3 && k <= rec_stored_fields(file); k++) {
            FieldInfo fi;
            dict_field(file, k, &fi);
            names[n++] = sv(fi.name);
        }
    }
    return sql_key_order(names, n, descending, sysbit(SysCompatBit::PlainKeyOrder));
}

IER rec_field_sql(int file, int field, int buffer, std::string* out, bool* is_null) {
    StrRef v{};
    if (IER st = dict_value(file, field, buffer, &v)) return st;
    FieldInfo fi;
    dict_field(file, field, &fi);
    IER st = sql_render(fi.type, sv(v), out, is_null);
    if (st) {
        // The field is named, so that the person knows which value to mend.
        std::string name(sv(fi.name));
        ScratchMark m = scr_mark();
        if (st == ier::BADINPUTDATA) err_raise(st, mod::DataFile, "not a number: " + name);
        else if (st == ier::STRINGTOOLONG) err_raise(st, mod::DataFile, "value too long for a statement once quoted: " + name);
        else err_raise(st, mod::DataFile, "value not written: " + name);
        scr_release(m);
    }
    return st;
}

IER rec_row_condition(int file, int buffer, std::string* out) {
    out->clear();
    int n = rec_stored_fields(file);
    for (int k = 1; k <= n; k++) {
        FieldInfo fi;
        StrRef v{};
        dict_field(file, k, &fi);
        if (IER st = dict_value(file, k, buffer, &v)) return st;
        std::string c;
        if (IER st = sql_compare(SqlField{sv(fi.name), fi.type, sv(v)}, sqlop::Eq, &c)) return st;
        *out = sql_join(*out, c);
    }
    return 0;
}

// ------------------------------------------------------------ moves

IER rec_move(int file, int bits, StrRef extra, StrRef bound) {
    FileControl* c = rec_control(file);
    if (!c) return ier::FILEOUTBOUND;
    if (bits & mv::Clear) {
        release_held(c);
        dict_clear_record(file);
        forget_version(c);
        return c->status = kNewRecord;
    }
    if ((bits & mv::Relative) && (bits & mv::Back) && c->status == ier::EndOfFile) bits = mv::Bot;
    bool back = bits & mv::Back;
    if (bits & mv::End) release_held(c);
    if (!hnd_none(c->held) && !sql_result_live(c->held)) {
        c->held = Handle{};  // the slot went with its connection
    }
    if (!hnd_none(c->held) && (bits & mv::Relative)) {
        int r = c->held_row + (back ? -1 : 1);
        if (r >= 0 && r < sql_rows(c->held.index)) {
            c->held_row = r;
            if (IER st = load_row(file, c->held.index, r)) return st;
            return c->status = 0;
        }
        release_held(c);
    }
    release_held(c);
    std::string cond;
    if (extra.n)
        if (IER st = rec_filter(extra, &cond)) return st;
    std::string where;
    if (bits & mv::End) {
        where = cond;
        return read_one(file, c, where, rec_key_order(file, c->key, !back), !back, ier::EndOfFile);
    }
    std::string kv = key_text(file, c->key, 1);
    if (bits & mv::Relative) {
        if (IER st = rec_range(file, c->key, sr(kv), bound, back ? sqlop::Lt : sqlop::Gt, sr(cond), &where))
            return st;
        return read_one(file, c, where, rec_key_order(file, c->key, back), back,
                        back ? IER(ier::KeyNotFound) : IER(ier::EndOfFile));
    }
    int op = back ? ((bits & mv::Equal) ? sqlop::Le : sqlop::Eq) : ((bits & mv::Equal) ? sqlop::Ge : sqlop::Eq);
    if (IER st = rec_key_condition(file, c->key, sr(kv), op, &where)) return st;
    where = sql_join(where, cond.empty() ? cond : "(" + cond + ")");
    return read_one(file, c, where, rec_key_order(file, c->key, back), back, ier::EndOfFile);
}

IER rec_read_key(int file, int key, StrRef value, int options) {
    FileControl* c = rec_control(file);
    if (!c) return ier::FILEOUTBOUND;
    if (key < 1 || key > dict_keys(file)) return err_raise(ier::BADINPUTDATA, mod::DataFile, "no such key");
    c->key = static_cast<int16_t>(key);
    release_held(c);
    bool ge = options & rk::GreaterEqual;
    std::string_view v = sv(value);
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    std::string where;
    if (v.empty() && !ge) return c->status = ier::EndOfFile;
    if (!v.empty())
        if (IER st = rec_key_condition(file, key, value, ge ? sqlop::Ge : sqlop::Eq, &where)) return st;
    IER st = read_one(file, c, where, rec_key_order(file, key, false), false, ier::EndOfFile);
    if (st == ier::EndOfFile && (options & rk::Fill)) {
        dict_set_key(file, key, value);
        return st;
    }
    if (st) return st;
    std::string got = key_text(file, key, 1);
    if (got.compare(0, v.size(), v) != 0) return c->status = ier::KeyNotFound;
    return 0;
}

IER rec_find_where(int file, StrRef condition) {
    FileControl* c = rec_control(file);
    if (!c) return ier::FILEOUTBOUND;
    release_held(c);
    std::string where;
    if (IER st = rec_filter(condition, &where)) return st;
    return read_one(file, c, where, rec_key_order(file, c->key, false), false, ier::EndOfFile, true);
}

// ------------------------------------------------------------ writes

IER rec_insert(int file) {
    FileControl* c = rec_control(file);
    if (!c) return ier::FILEOUTBOUND;
    std::string values;
    int n = rec_stored_fields(file);
    for (int k = 1; k <= n; k++) {
        std::string v;
        if (IER st = rec_field_sql(file, k, 1, &v)) return st;
        if (k > 1) values += ',';
        values += v;
    }
    return fail_txn(write_row(file, c, "INSERT INTO " + table(file) + " VALUES (" + values + ")" + std::string(kReturning)));
}

IER rec_update(int file) {
    FileControl* c = rec_control(file);
    if (!c) return ier::FILEOUTBOUND;
    if (!dict_record_changed(file)) return 0;
    bool by_version = versioned(file, c);
    int n = rec_stored_fields(file);
    std::string set, rest;
    for (int k = 1; k <= n; k++) {
        StrRef a{}, b{};
        if (IER st = dict_value(file, k, 1, &a)) return st;
        if (IER st = dict_value(file, k, 2, &b)) return st;
        FieldInfo fi;
        dict_field(file, k, &fi);
        if (sv(a) != sv(b)) {
            std::string v;
            if (IER st = rec_field_sql(file, k, 1, &v)) return st;
            if (!set.empty()) set += ',';
            set += sql_name(sv(fi.name)) + " = " + v;
        }
        if (!by_version && !is_key1_field(file, k)) {
            // A saved copy that was not read here has no version: the row
            // must still hold what the copy holds.
            std::string cmp;
            if (IER st = sql_compare(SqlField{sv(fi.name), fi.type, sv(b)}, sqlop::Eq, &cmp)) return st;
            rest = sql_join(rest, cmp);
        }
    }
    if (set.empty()) return 0;  // only fields of the buffer changed
    std::string keycond;
    if (IER st = rec_key_condition(file, 1, sr(key_text(file, 1, 2)), sqlop::Eq, &keycond)) return st;
    long long count = 0;
    if (IER st = count_query("SELECT COUNT (*) FROM " + table(file) + " WHERE " + keycond + ";", &count))
        return fail_txn(st);
    if (count > 1) return cursor_change(file, c, keycond, set);
    // The row must still be the version that was read: a row someone else
    // changed in the meantime is not overwritten (7).
    if (by_version) {
        std::string xmin;
        if (IER st = sql_literal(c->row_xmin, &xmin)) return st;
        rest = "xmin = " + xmin;
    }
    IER st = write_row(file, c,
                       "UPDATE ONLY " + table(file) + " SET " + set + " WHERE " + sql_join(keycond, rest) +
                           std::string(kReturning));
    if (st == ier::EndOfFile) return kConcurrentChange;
    return fail_txn(st);
}

IER rec_delete(int file, bool check) {
    FileControl* c = rec_control(file);
    if (!c) return ier::FILEOUTBOUND;
    std::string keycond;
    if (IER st = rec_key_condition(file, 1, sr(key_text(file, 1, 2)), sqlop::Eq, &keycond)) return st;
    if (keycond.empty()) return kBadKey;
    long long count = 0;
    if (IER st = count_query("SELECT COUNT (*) FROM " + table(file) + " WHERE " + keycond + ";", &count))
        return fail_txn(st);
    if (check && !sysbit(UpBit::Transfer) && count != 1)
        return err_raise(ier::INDEXCMDERROR, mod::DataFile, "delete: rows " + std::to_string(count));
    if (count > 1) return cursor_change(file, c, keycond, std::string());
    return fail_txn(run("DELETE FROM ONLY " + table(file) + " WHERE " + keycond + ";"));
}

IER rec_begin() {
    if (g_txn.depth > 0 && sysbit(AuxBit::Transaction)) {
        g_txn.depth++;
        return 0;
    }
    g_txn = Txn{};
    IER st = run("START TRANSACTION;");
    if (!st) {
        sysbit_set(AuxBit::Transaction);
        g_txn.depth = 1;
    }
    return st;
}

IER rec_end(IER s) {
    if (g_txn.depth <= 0 || !sysbit(AuxBit::Transaction)) {
        g_txn = Txn{};
        return s;
    }
    // What failed leaves nothing behind: a failure at any depth dooms the
    // whole unit, and only the outermost end sends the ROLLBACK, so that an
    // inner end never commits (or ends) what its caller still builds on.
    if (s >= kBadKey && !g_txn.failed) g_txn.failed = s;
    if (--g_txn.depth > 0) return s;
    IER failed = g_txn.failed;
    IER st = run(failed ? "ROLLBACK;" : "COMMIT;");
    sysbit_clear(AuxBit::Transaction);
    g_txn = Txn{};
    if (s) return s;
    return failed ? failed : st;
}

int rec_depth() { return sysbit(AuxBit::Transaction) ? g_txn.depth : 0; }

IER rec_write(int op, int file, StrRef rules, StrRef test) {
    FileControl* c = rec_control(file);
    if (!c) return ier::FILEOUTBOUND;
    // A file selected read-only is never written: not even a statement goes.
    if (c->mode & kModeReadOnly) return read_only(file);
    int kind = op & 0x0700;
    bool current = c->status <= 1;
    if (kind == rw::Delete && !current) return kBadKey;
    // A write without a current record inserts only what was filled in:
    // an untouched record (after a find that found nothing) is no row.
    bool inserting = kind == rw::Insert || (kind == rw::Write && !current && dict_record_changed(file));
    bool skip = false;
    if ((op & rw::KeyTests) && kind != rw::Delete && (kind & 0x0100)) {
        std::string k1 = key_text(file, 1, 1);
        if (blank(k1)) {
            skip = true;
        } else if (test.n) {
            ScratchMark m = scr_mark();
            StrRef now = ex_text(test);
            std::string a = text_of(now);
            bool ok = sr_ok(now);
            RecordCopy keep(file);
            dict_clear_record(file);
            StrRef empty = ex_text(test);
            ok = ok && sr_ok(empty);
            skip = ok && a == sv(empty);
            keep.put_back(file);
            scr_release(m);
        }
        if (!skip && inserting && !sysbit(UpBit::InsertOverKey)) {
            std::string keycond;
            if (IER st = rec_key_condition(file, 1, sr(k1), sqlop::Eq, &keycond)) return fail_txn(st);
            long long n = 0;
            if (IER st = count_query("SELECT COUNT (*) FROM " + table(file) + " WHERE " + keycond + ";", &n))
                return fail_txn(st);
            if (n > 0) {
                doom(kBadKey);
                return kBadKey;
            }
        }
    }
    if (skip) return 0;
    bool changed = dict_record_changed(file);
    bool rules_on = g_rel && !(op & rw::NoRules) && (!g_rel_present || g_rel_present(file, rules));
    bool own = false;
    IER st = 0;
    if (rules_on) {
        // The record and what its rules change are one unit.
        if ((st = rec_begin())) return st;
        own = true;
    }
    if (inserting && (kind & 0x0100)) st = rec_insert(file);
    else if (kind == rw::Write && changed) st = rec_update(file);
    else if (kind == rw::Delete) st = rec_delete(file, false);
    bool wrote = inserting || kind == rw::Delete || (kind == rw::Write && changed) || kind == rw::OldRules;
    if (!st && rules_on && wrote && (op & rw::OldRules) && !inserting) st = run_rules(file, rules, -1, true);
    if (!st && rules_on && wrote && (op & rw::NewRules)) st = run_rules(file, rules, 1, false);
    if (own) return rec_end(st);
    if (st >= kBadKey) doom(st);
    return st;
}

IER rec_delete_group(int file, int key, StrRef value, int options) {
    FileControl* c = rec_control(file);
    if (!c) return ier::FILEOUTBOUND;
    if (c->mode & kModeReadOnly) return read_only(file);
    std::string cond;
    if (IER st = rec_key_condition(file, key, value, sqlop::Eq, &cond)) return st;
    // An empty value covers no field: it would remove every row.
    if (cond.empty()) return kBadKey;
    release_held(c);
    IER st = rec_begin();
    if (st) return st;
    int slot = sql_free_slot();
    if (slot < 0) st = err_raise(ier::DATAOUTBOUND, mod::DataFile, "no free result slot");
    else st = run(std::string(kSelectRows) + table(file) + " WHERE " + cond + " ORDER BY " + rec_key_order(file, key, false) + ";", slot);
    bool rows = st == 0;
    if (st == ier::EndOfFile) st = 0;
    if (rows && (options & 2)) {
        st = kConcurrentChange;  // rows exist: the caller only asked
        sql_release(slot);
        rows = false;
    }
    if (rows) {
        c->held = sql_result(slot);
        bool rules_on = g_rel && (!g_rel_present || g_rel_present(file, {}));
        for (int r = sql_rows(slot) - 1; r >= 0 && !st && rules_on; r--) {
            if ((st = load_row(file, slot, r))) break;
            st = run_rules(file, {}, -1, true);
        }
        release_held(c);
        if (!st) st = run("DELETE FROM ONLY " + table(file) + " WHERE " + cond + ";");
    }
    // A failure (or the mere answer that rows exist) ends this begin here;
    // kept open after success, the caller's end pairs with it.
    if (st >= kBadKey) return rec_end(st);
    if ((options & 0xFF) == 0 || (options & 1)) return rec_end(st);
    return st;
}

IER rec_lock_key(int file, int key, StrRef value, std::string* xmin) {
    xmin->clear();
    std::string cond;
    if (IER st = rec_key_condition(file, key, value, sqlop::Eq, &cond)) return st;
    if (cond.empty()) return kBadKey;
    int16_t before = sysv_get(sysv::SQLSTK);
    int slot = sql_free_slot();
    if (slot < 0) return err_raise(ier::DATAOUTBOUND, mod::DataFile, "no free result slot");
    IER st = run("SELECT xmin FROM ONLY " + table(file) + " WHERE " + cond + " ORDER BY " + rec_key_order(file, key, false) +
                     " FOR UPDATE;",
                 slot);
    if (!st) {
        *xmin = text_of(sql_value(0, 0, slot));
        sql_release(slot);
    }
    sysv_set(sysv::SQLSTK, before);
    if (st == ier::EndOfFile) return 0;
    return fail_txn(st);
}

IER rec_delete_all(StrRef table_name) {
    return fail_txn(run("DELETE FROM ONLY " + sql_name(sv(table_name)) + ";"));
}

IER rec_count(int file, StrRef where, long long* count) {
    *count = 0;
    if (!rec_control(file)) return ier::FILEOUTBOUND;
    std::string cond;
    if (where.n)
        if (IER st = rec_filter(where, &cond)) return st;
    std::string s = "SELECT COUNT (*) FROM " + table(file) + " " + (cond.empty() ? "" : "WHERE " + cond);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return count_query(s + ";", count);
}

// ------------------------------------------------------------ operation words

namespace {
constexpr std::string_view kActions = "NEW,TOP,PRV,RLD,NXT,BOT,FND,SVE,INS,DEL,LST,NLS,BLS,IMP,MDE,DDE,PRN,TSL";
constexpr int kWords[] = {0,      0x0F01, 0x0F24, 0x0F16, 0x0000, 0x0F12, 0x0F20, 0x0040, 0x0F00, 0x0D00,
                          0x0642, 0x0042, 0x00FF, 0x0046, 0x00FF, 0x00FF, 0x00FF, 0x00FF, 0x00FF};
constexpr int kActionCount = 18;
}  // namespace

int rec_action_code(StrRef word) {
    std::string w(sv(word));
    while (!w.empty() && w.back() == ' ') w.pop_back();
    while (!w.empty() && w.front() == ' ') w.erase(0, 1);
    for (char& ch : w) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (w == "NEXT") w = "NXT";
    else if (w == "PREVIOUS") w = "PRV";
    else if (w == "BOTTOM") w = "BOT";
    if (w.size() != 3) return 0;
    for (int i = 0; i < kActionCount; i++)
        if (kActions.substr(static_cast<size_t>(i) * 4, 3) == w) return i + 1;
    return 0;
}

int rec_action_word(int code) { return code >= 1 && code <= kActionCount ? kWords[code] : 0x00FF; }

IER rec_operation(int file, int word) {
    FileControl* c = rec_control(file);
    if (!c) return ier::FILEOUTBOUND;
    if (word == 0) return c->status;
    int hi = (word >> 8) & 0xFF, lo = word & 0xFF;
    if (word == 0x00FF) return 0;
    if (hi & 7) {
        int kind = hi & 7;
        bool changed = dict_record_changed(file);
        IER st = 0;
        bool wrote = false;
        if (kind != 7 || changed) {
            st = rec_write((kind << 8) | ((hi & 8) ? rw::KeyTests : 0), file, {}, {});
            wrote = true;
        }
        if (ier_is_error(st)) return st;
        if (st >= kBadKey) {
            // The user's edit stays when the row changed under it (7);
            // otherwise the record is cleared or read again.
            if (st != kConcurrentChange) {
                if (lo & mv::Clear) dict_clear_record(file);
                else rec_read_key(file, c->key, sr(key_text(file, c->key, 1)), 0);
            }
            return st;
        }
        if (wrote && kind != 6) {
            dict_save_record(file);
            c->status = 0;
        }
    }
    if (lo == 0) return 0;
    return rec_move(file, lo);
}

IER rec_action(int file, int code) {
    int word = rec_action_word(code);
    if (word == 0x00FF) return rec_control(file) ? IER(0) : IER(ier::FILEOUTBOUND);
    return rec_operation(file, word);
}

// ------------------------------------------------------------ batches

IER rec_batch(int file, int key, StrRef start, StrRef bound, int limit, int op, StrRef condition) {
    FileControl* c = rec_control(file);
    if (!c) return ier::FILEOUTBOUND;
    if (key <= 0) key = c->key;
    std::string cond, where;
    if (condition.n)
        if (IER st = rec_filter(condition, &cond)) return st;
    if (IER st = rec_range(file, key, start, bound, op, sr(cond), &where)) return st;
    int slot = sql_free_slot();
    if (slot < 0) return err_raise(ier::DATAOUTBOUND, mod::DataFile, "no free result slot");
    std::string s = std::string(kSelectRows) + table(file) + (where.empty() ? "" : " WHERE " + where) + " ORDER BY " +
                    rec_key_order(file, key, op == sqlop::Lt) +
                    (limit > 0 ? " LIMIT " + std::to_string(limit) : std::string()) + ";";
    IER st = run(s, slot);
    c->batch_status = st;
    if (st) return st;
    // One live batch per file: the one before is done with once the next
    // is here, so that any number of files can be scanned at once.
    release_batches(c);
    c->batch = sql_result(slot);
    c->batch_row = 0;
    return 0;
}

namespace {
bool batch_held(const FileControl* c) { return c && sql_result_live(c->batch); }
}  // namespace

int rec_batch_rows(int file) {
    FileControl* c = rec_control(file);
    return batch_held(c) ? sql_rows(c->batch.index) : 0;
}

StrRef rec_batch_value(int file, int row, int field) {
    FileControl* c = rec_control(file);
    if (!batch_held(c) || field < 1) return sr_empty();
    return sql_value(row, field - 1, c->batch.index);
}

IER rec_batch_load(int file, int row) {
    FileControl* c = rec_control(file);
    if (!c) return ier::FILEOUTBOUND;
    if (!batch_held(c) || row < 0 || row >= sql_rows(c->batch.index)) return ier::EndOfFile;
    c->batch_row = row;
    if (IER st = load_row(file, c->batch.index, row)) return st;
    return c->status = 0;
}

void rec_batch_release(int file) {
    if (FileControl* c = rec_control(file)) release_batches(c);
}

// ------------------------------------------------------------ record loop

IER rec_loop(int file, StrRef start, StrRef record_cond, StrRef write_exp, StrRef end_cond, StrRef rules,
             RecLoopFn each, void* ctx, int* written) {
    *written = 0;
    if (file && !rec_control(file)) return ier::FILEOUTBOUND;
    IER go = ex_cond(start);
    if (go != 1) return ier_is_error(go) ? go : IER(0);
    IER st = 0;
    for (;;) {
        st = 0;
        IER rc = ex_cond(record_cond);
        if (ier_stops(rc)) {
            st = rc;
        } else if (rc == 1) {
            Value w;
            ScratchMark m = scr_mark();
            IER e = ex_eval(write_exp, &w);
            long long v = e == ier::NullExpression ? 1 : w.is_text() ? 0 : num_int_part(w.num, num_precis());
            scr_release(m);
            if (ier_fails(e)) {
                st = e;
            } else if (!file) {
                if (v < 128) {
                    ++*written;
                    if (each) st = each(ctx);
                } else {
                    st = static_cast<IER>(v);
                }
            } else if (v == 1) {
                st = rec_write(rw::Insert, file, rules, {});
                if (!st) {
                    ++*written;
                    if (each) st = each(ctx);
                }
            } else if (v == 0) {
                st = kNothingWritten;
            } else if (v >= 128) {
                st = static_cast<IER>(v);
            }
        }
        if (!ier_stops(st) && script_ports().cancel_requested && script_ports().cancel_requested()) st = ier::UserCanceled;
        if (ier_stops(st)) break;
        IER ec = ex_cond(end_cond);
        if (ier_stops(ec)) {
            st = ec;
            break;
        }
        if (ec != 0) break;
    }
    return ier_is_error(st) ? st : IER(0);
}

void rec_set_rel_update(RelUpdateFn f, RelPresentFn present) {
    g_rel = f;
    g_rel_present = present;
}

AnyFn rec_rel_port_access(int p, int op, AnyFn f) {
    if (p == port::RelUpdate) return port_field(g_rel, nullptr, op, f);
    if (p == port::RelPresent) return port_field(g_rel_present, nullptr, op, f);
    return nullptr;
}

}  // namespace rt
