// The run of a transfer: exports, imports (record by record, or by COPY
// into a temporary table and one INSERT ... SELECT), self updates,
// deletions, counts, copies into another table and the server-side update.
#include <fcntl.h>
#include <libpq-fe.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/fs.h"
#include "runtime/core/hooks.h"
#include "runtime/core/list.h"
#include "runtime/core/fmt.h"
#include "runtime/core/log.h"
#include "runtime/core/msg.h"
#include "runtime/core/msgbox.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/core/strtab.h"
#include "runtime/core/sysbits.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/data/rec.h"
#include "runtime/data/recrel.h"
#include "runtime/data/recscan.h"
#include "runtime/data/recsql.h"
#include "runtime/data/sql.h"
#include "runtime/data/sqlimpl.h"
#include "runtime/data/trans.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fixed.h"
#include "runtime/expr/ftype.h"

namespace rt {
namespace {

constexpr char kEsc = 27;
constexpr IER kDuplicate = ier::DataAlreadyExist;
constexpr std::string_view kCrLf = "\r\n";

std::string text_of(StrRef s) { return std::string(sv(s)); }
std::string trim(std::string_view t) {
    size_t b = t.find_first_not_of(' '), e = t.find_last_not_of(' ');
    return b == std::string_view::npos ? std::string() : std::string(t.substr(b, e - b + 1));
}

// _UPSTAT bits 1 (relational updates) and 16 (a transfer runs) as they
// were when the run began, put back on every way out.
struct UpstatGuard {
    bool rel = sysbit(UpBit::RelationalUpdate);
    bool transfer = sysbit(UpBit::Transfer);
    ~UpstatGuard() {
        sysbit_set(UpBit::RelationalUpdate, rel);
        sysbit_set(UpBit::Transfer, transfer);
    }
};

// One run's state.
struct Run {
    const TrDef* def = nullptr;
    int mode = 0;
    int options = 0;
    int file = 0;
    int key = 1;       // scan key (INDEX$)
    int cri = 1;       // look-up key (UNICCRI$)
    std::string low, high;  // ACBOUND$ values; empty: no bound
    std::string rules;      // rule numbers for the writes ("" none)
    bool rules_on = false;
    char delim = ',';
    TrResult* res = nullptr;
    IER first_error = 0;
    std::string out;        // export text
    TrRecordFn each = nullptr;
    void* ctx = nullptr;
    std::unordered_set<std::string> written;  // self update: keys written
    // Refusals by record position, sorted into the log at the end.
    std::vector<std::pair<long long, std::string>> refusals;
};

void note_error(Run* r, IER st) {
    if (ier_is_error(st) && st != kDuplicate && !r->first_error) r->first_error = st;
}

void refuse(Run* r, long long seq, IER st, const std::string& key, const std::string& why) {
    r->refusals.emplace_back(seq, std::to_string(st) + " " + key + ": " + why);
    note_error(r, st);
}

std::string key_text(int file, int key) {
    ScratchMark m = scr_mark();
    StrRef v{};
    std::string out = dict_key_value(file, key, 1, &v) ? std::string() : trim(sv(v));
    scr_release(m);
    return out;
}

std::string param(const Run& r, int n) { return r.def->p[n]; }

// An expression's text value; its status when it fails.
IER eval_text(const std::string& e, std::string* out) {
    ScratchMark m = scr_mark();
    Value v;
    IER st = ex_eval(sr(e), &v);
    if (st == ier::NullExpression) st = 0, out->clear();
    else if (!ier_fails(st)) {
        StrRef t = v.is_text() ? v.text : num_text(v.num, num_precis());
        *out = text_of(t);
        st = 0;
    }
    scr_release(m);
    return st;
}

IER effect(const std::string& e) {
    if (e.empty()) return 0;
    ScratchMark m = scr_mark();
    IER st = ex_effect(sr(e));
    scr_release(m);
    return st;
}

// 1 true, 0 false, or the status that stopped the condition.
IER condition(const std::string& e) {
    if (e.empty()) return 1;
    ScratchMark m = scr_mark();
    IER st = ex_cond(sr(e));
    scr_release(m);
    return st;
}

bool numeric_field(char type) { return ft_is_numeric(type); }

// A number as a person or another program wrote it, by the rules of a
// number field: blanks, a sign, digits, and '.' and ',' of which the last
// one standing alone is the decimal point when both appear (otherwise a
// ',' is the decimal point and repeated '.' are thousands). Anything else
// is no number: false.
bool clean_number(std::string_view in, std::string* out) {
    std::string t = trim(in);
    out->clear();
    if (t.empty()) return true;
    size_t dot = t.rfind('.'), comma = t.rfind(',');
    char decimal = 0;
    if (dot != std::string::npos && comma != std::string::npos) decimal = dot > comma ? '.' : ',';
    else if (comma != std::string::npos) decimal = std::count(t.begin(), t.end(), ',') == 1 ? ',' : 0;
    else if (dot != std::string::npos) decimal = std::count(t.begin(), t.end(), '.') == 1 ? '.' : 0;
    bool digit = false;
    for (size_t i = 0; i < t.size(); i++) {
        char c = t[i];
        if (c >= '0' && c <= '9') *out += c, digit = true;
        else if ((c == '-' || c == '+') && out->empty()) *out += c;
        else if (c == decimal) *out += '.';
        else if (c == '.' || c == ',') continue;  // thousands
        else return false;
    }
    return digit;
}

// Checks and converts the numbers and dates of the current record: a field
// that holds no value of its type refuses the record (163, field named).
IER check_record(int file, std::string* why) {
    int n = rec_stored_fields(file);
    for (int k = 1; k <= n; k++) {
        FieldInfo fi;
        dict_field(file, k, &fi);
        ScratchMark m = scr_mark();
        StrRef v{};
        if (IER st = dict_value(file, k, 1, &v)) {
            scr_release(m);
            return st;
        }
        std::string raw = text_of(v);
        scr_release(m);
        std::string_view plain;
        if (numeric_field(fi.type)) {
            if (!sql_plain(fi.type, raw, &plain)) continue;
            std::string num;
            if (!clean_number(raw, &num)) {
                *why = "not a number: " + text_of(fi.name);
                return ier::BADINPUTDATA;
            }
            if (IER st = dict_set(file, k, sr(num))) {
                *why = "does not fit: " + text_of(fi.name);
                return st;
            }
        } else if (fi.type == 'D') {
            std::string t = trim(raw);
            bool ok = t.empty() || (t.size() == 8 && t.find_first_not_of("0123456789") == std::string::npos &&
                                    dt_valid(std::atoi(t.c_str())));
            if (!ok) {
                *why = "not a date: " + text_of(fi.name);
                return ier::BADINPUTDATA;
            }
        }
    }
    return 0;
}

// ------------------------------------------------------------ external items

// One item of STRUCT$: an optional width, then the target.
struct Item {
    int width = 0;
    std::string target;
    int field = 0;  // the field of this structure the target names, 0 for an expression
};

IER parse_struct(const Run& r, std::vector<Item>* items) {
    items->clear();
    std::string s = param(r, trp::Struct);
    if (s.empty()) return 0;
    ScratchMark m = scr_mark();
    LstWalk w(sr(s));
    StrRef f{};
    IER st = 0;
    while (!st && w.next(&f)) {
        Item it;
        std::string t = trim(sv(f));
        size_t semi = t.find(';');
        if (semi != std::string::npos && semi < 4) {
            it.width = ex_int(sr(t.substr(0, semi)));
            t = trim(t.substr(semi + 1));
        }
        it.target = t;
        if (t.find('=') == std::string::npos) {
            size_t brace = t.find('{');
            std::string fname = brace == std::string::npos ? t : t.substr(0, brace);
            std::string fpart;
            if (brace != std::string::npos) fpart = t.substr(brace + 1, t.find('}', brace) - brace - 1);
            int structure = 0, field = 0;
            if (dict_resolve(sr(fpart), sr(fname), &structure, &field) == 0 && structure == r.file) it.field = field;
        }
        if (!it.width && it.field) {
            FieldInfo fi;
            dict_field(r.file, it.field, &fi);
            it.width = fi.width;
        }
        items->push_back(it);
    }
    scr_release(m);
    return st;
}

// A delimited value: numbers as they stand, texts in double quotes with an
// inner double quote doubled, or (for SQL) the connection's own literal.
IER put_delimited(const Run& r, char type, std::string_view raw, std::string* out) {
    std::string_view v;
    if (IER st = sql_plain(type, raw, &v)) return st;
    if (numeric_field(type)) {
        *out += v;
        return 0;
    }
    if (r.mode & trm::IsSql) {
        std::string lit;
        if (IER st = sql_literal(v, &lit)) return st;
        *out += lit;
        return 0;
    }
    *out += tr_quote_delimited(v);
    return 0;
}

// The external text of the current record.
IER record_text(Run* r, const std::vector<Item>& items, std::string* out) {
    out->clear();
    bool delimited = r->mode & trm::Delimited;
    ScratchMark m = scr_mark();
    IER st = 0;
    if (items.empty()) {
        if (delimited) {
            int n = rec_stored_fields(r->file);
            for (int k = 1; k <= n && !st; k++) {
                FieldInfo fi;
                dict_field(r->file, k, &fi);
                StrRef v{};
                if ((st = dict_value(r->file, k, 1, &v))) break;
                if (k > 1) *out += r->delim;
                st = put_delimited(*r, fi.type, sv(v), out);
            }
        } else {
            *out = text_of(dict_record(r->file, 1));
        }
    } else {
        for (size_t i = 0; i < items.size() && !st; i++) {
            const Item& it = items[i];
            std::string v;
            char type = 'A';
            if (it.field) {
                FieldInfo fi;
                dict_field(r->file, it.field, &fi);
                StrRef raw{};
                if ((st = dict_value(r->file, it.field, 1, &raw))) break;
                v = text_of(raw);
                type = fi.type;
            } else if ((st = eval_text(it.target, &v))) {
                break;
            }
            if (delimited) {
                if (i) *out += r->delim;
                st = put_delimited(*r, type, v, out);
            } else {
                v.resize(static_cast<size_t>(std::max(it.width, 0)), ' ');
                *out += v;
            }
        }
    }
    scr_release(m);
    if (!st && !delimited) {
        int size = std::atoi(param(*r, trp::BuffSize).c_str());
        if (size > 0) out->resize(static_cast<size_t>(size), ' ');
    }
    return st;
}

// Fills the current record from one external record.
IER fill_record(Run* r, const std::vector<Item>& items, std::string_view rec, std::string* why) {
    dict_clear_record(r->file);
    bool delimited = r->mode & trm::Delimited;
    std::vector<std::string> values;
    if (delimited) {
        values = tr_split_delimited(rec, r->delim);
    } else if (!items.empty()) {
        size_t at = 0;
        for (const Item& it : items) {
            size_t w = static_cast<size_t>(std::max(it.width, 0));
            values.emplace_back(at < rec.size() ? rec.substr(at, std::min(w, rec.size() - at)) : std::string_view());
            at += w;
        }
    } else {
        std::string whole(rec);
        whole.resize(static_cast<size_t>(dict_width(r->file)), ' ');
        if (IER st = dict_put_record(r->file, sr(whole))) return st;
        return check_record(r->file, why);
    }
    auto set_field = [&](int field, const std::string& v) -> IER {
        FieldInfo fi;
        dict_field(r->file, field, &fi);
        std::string val = v;
        if (numeric_field(fi.type) && !clean_number(v, &val)) {
            *why = "not a number: " + text_of(fi.name);
            return ier::BADINPUTDATA;
        }
        ScratchMark m = scr_mark();
        IER st = dict_set(r->file, field, sr(val));
        scr_release(m);
        if (st) *why = "does not fit: " + text_of(fi.name);
        return st;
    };
    if (items.empty()) {
        int n = rec_stored_fields(r->file);
        for (int k = 1; k <= n && k <= static_cast<int>(values.size()); k++)
            if (IER st = set_field(k, values[static_cast<size_t>(k - 1)])) return st;
    } else {
        for (size_t i = 0; i < items.size() && i < values.size(); i++) {
            const Item& it = items[i];
            if (it.field) {
                if (IER st = set_field(it.field, values[i])) return st;
            } else {
                // An expression target reads its value from the result stack.
                ScratchMark m = scr_mark();
                st_push(grp::StkResults, sr(values[i]));
                IER st = effect(it.target);
                st_pop(grp::StkResults);
                scr_release(m);
                if (ier_fails(st)) {
                    *why = "expression failed: " + it.target;
                    return st;
                }
            }
        }
    }
    return check_record(r->file, why);
}

// ------------------------------------------------------------ SQL helpers

IER exec_single(const std::string& s, long long* rows);
// A statement whose rows nobody reads: sent on the connection without a
// result slot, so that no slot a scan holds is touched.
IER exec(const std::string& s, long long* rows = nullptr) { return exec_single(s, rows); }

IER count_rows(const std::string& s, long long* n) {
    *n = 0;
    int16_t before = sysv_get(sysv::SQLSTK);
    ScratchMark m = scr_mark();
    IER st = sql_exec(sr(s));
    if (!st) {
        int slot = sql_current();
        *n = std::atoll(std::string(sv(sql_value(0, 0, slot))).c_str());
        sql_release(slot);
    }
    scr_release(m);
    sysv_set(sysv::SQLSTK, before);
    return st == ier::EndOfFile ? 0 : st;
}

std::string table_of(int file) { return sql_name(sv(dict_name(file))); }

// The stored fields' column list.
std::string column_list(int file, const std::string& prefix = "") {
    std::string cols;
    int n = rec_stored_fields(file);
    for (int k = 1; k <= n; k++) {
        FieldInfo fi;
        dict_field(file, k, &fi);
        if (k > 1) cols += ',';
        cols += prefix + sql_name(sv(fi.name));
    }
    return cols;
}

// The look-up key's fields compared as the record layer compares a key
// (an empty value stands for NULL), written so that the server can hash it.
std::string key_expr(int file, int key, const std::string& alias) {
    KeySegment seg[kKeySegmentsMax];
    int n = dict_key(file, key, seg);
    std::string out;
    for (int i = 1; i <= n; i++) {
        int field = dict_key_field(file, key, i);
        FieldInfo fi;
        if (!dict_field(file, field, &fi)) continue;
        std::string col = alias + "." + sql_name(sv(fi.name));
        if (!out.empty()) out += ',';
        if (fi.type == 'D' || fi.type == 'F') out += col;
        else if (sql_numeric_type(fi.type)) out += "COALESCE(" + col + ",0)";
        else out += "COALESCE(" + col + ",'')";
    }
    return "(" + out + ")";
}

// ------------------------------------------------------------ files

IER os_error(IER st, const std::string& path) {
    return err_raise(st, mod::Streams, path + ": " + std::strerror(errno));
}

bool is_stream_name(const std::string& n, std::string_view what) {
    return n.size() == what.size() && std::equal(n.begin(), n.end(), what.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

IER write_all(int fd, std::string_view data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t w = ::write(fd, data.data() + done, data.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return ier::DISKWRITERROR;
        done += static_cast<size_t>(w);
    }
    return 0;
}

// Writes the export: standard streams as they are; a file appended to
// (APPEND) or replaced whole by temporary file and rename.
IER write_target(const Run& r, const std::string& target) {
    if (is_stream_name(target, "stdout")) return write_all(1, r.out);
    if (is_stream_name(target, "stderr")) return write_all(2, r.out);
    std::string path = plat::os_path(target);
    if (r.mode & trm::Append) {
        int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
        if (fd < 0) return os_error(ier::DISKOPENERROR, target);
        IER st = write_all(fd, r.out);
        if (::close(fd) != 0 && !st) st = ier::DISKWRITERROR;
        return st ? os_error(st, target) : 0;
    }
    std::string tmp = path + ".XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return os_error(ier::DISKOPENERROR, target);
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    IER st = write_all(fd, r.out);
    if (!st && ::fsync(fd) != 0) st = ier::DISKWRITERROR;
    if (::close(fd) != 0 && !st) st = ier::DISKWRITERROR;
    if (!st && ::rename(tmp.c_str(), path.c_str()) != 0) st = ier::DISKWRITERROR;
    if (st) {
        ::unlink(tmp.c_str());
        return os_error(st, target);
    }
    return 0;
}

// Reads the whole source, read only: a missing file (never created
// here), a directory or a terminal as standard input give 164.
IER read_source(const std::string& source, std::string* data) {
    data->clear();
    int fd = -1;
    bool own = false;
    if (is_stream_name(source, "stdin") || is_stream_name(source, "pipe")) {
        if (::isatty(0)) return err_raise(ier::FileNotFound, mod::Streams, "standard input is a terminal");
        fd = 0;
    } else {
        fd = ::open(plat::os_path(source).c_str(), O_RDONLY);
        if (fd < 0) return os_error(ier::FileNotFound, source);
        struct stat st{};
        if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            ::close(fd);
            return err_raise(ier::FileNotFound, mod::Streams, source + ": not a file");
        }
        own = true;
    }
    char buf[64 * 1024];
    IER st = 0;
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            st = os_error(ier::DISKREADERROR, source);
            break;
        }
        if (n == 0) break;
        data->append(buf, static_cast<size_t>(n));
    }
    if (own) ::close(fd);
    return st;
}

// The external records of the source: fixed-width records (relative), or
// lines ending in CR LF or LF; a list's header line is left out.
IER split_records(const Run& r, const std::string& data, std::vector<std::string_view>* recs) {
    recs->clear();
    bool lines = r.mode & (trm::Stream | trm::Delimited);
    if (!lines) {
        int size = std::atoi(param(r, trp::BuffSize).c_str());
        if (size <= 0) size = dict_width(r.file);
        if (size <= 0 || size > kTrRecordMax) return err_raise(ier::DATAOUTBOUND, mod::Streams, "record length");
        size_t at = 0;
        while (at < data.size()) {
            if (data.size() - at < static_cast<size_t>(size)) {
                // What is left after the last whole record may only be
                // line ends or an end-of-file mark.
                if (data.find_first_not_of("\r\n\x1a", at) != std::string::npos)
                    return err_raise(ier::FileIO, mod::Streams, "short record at the end of the file");
                break;
            }
            recs->emplace_back(data.data() + at, static_cast<size_t>(size));
            at += static_cast<size_t>(size);
        }
        return 0;
    }
    size_t at = 0;
    while (at < data.size()) {
        size_t nl = data.find('\n', at);
        size_t end = nl == std::string::npos ? data.size() : nl;
        size_t len = end - at;
        if (len && data[at + len - 1] == '\r') len--;
        recs->emplace_back(data.data() + at, len);
        at = nl == std::string::npos ? data.size() : nl + 1;
    }
    if ((r.mode & trm::HumanRead) && !recs->empty()) recs->erase(recs->begin());
    return 0;
}

// ------------------------------------------------------------ export

IER header(Run* r) {
    std::string h = param(*r, trp::Header);
    if (h.empty() && (r->mode & trm::HumanRead)) {
        int n = rec_stored_fields(r->file);
        for (int k = 1; k <= n; k++) {
            FieldInfo fi;
            dict_field(r->file, k, &fi);
            if (k > 1) h += (r->mode & trm::Delimited) ? std::string(1, r->delim) : std::string(" ");
            h += text_of(fi.name);
        }
    }
    if (h.empty()) return 0;
    r->out += h;
    if (r->mode & (trm::Stream | trm::Delimited)) r->out += kCrLf;
    return 0;
}

IER export_row(int, void* p) {
    Run* r = static_cast<Run*>(p);
    IER c = condition(param(*r, trp::Cond));
    if (ier_stops(c)) return c;
    if (c == 0) return 0;
    IER st = effect(param(*r, trp::WrExp));
    if (ier_fails(st)) return st;
    std::vector<Item> items;
    if ((st = parse_struct(*r, &items))) return st;
    std::string text;
    if ((st = record_text(r, items, &text))) return st;
    if ((r->mode & trm::IsSql) && (r->mode & trm::Stream) && r->each) {
        if ((st = r->each(r->ctx, sr(text)))) return st;
    } else if (r->mode & trm::IsSql) {
        std::string values;
        int n = rec_stored_fields(r->file);
        for (int k = 1; k <= n; k++) {
            std::string v;
            if ((st = rec_field_sql(r->file, k, 1, &v))) return st;
            values += (k > 1 ? "," : "") + v;
        }
        if ((st = exec("INSERT INTO " + sql_name(param(*r, trp::SqlTable)) + " (" + column_list(r->file) +
                       ") VALUES (" + values + ");")))
            return st;
    } else {
        r->out += text;
        if (r->mode & (trm::Stream | trm::Delimited)) r->out += kCrLf;
    }
    r->res->count++;
    return 0;
}

IER scan_all(Run* r, ScanRowFn fn) {
    IER st = scan_batch(r->file, r->key, sr(r->low), sr(r->high), sr_empty(), fn, r);
    return st == ier::EndOfFile ? 0 : st;
}

// SQLTABLE$ names a table of schema public by its exact name.
IER check_sql_table(const std::string& name) {
    if (name.empty() || name.size() > 63 || name.find('\0') != std::string::npos)
        return err_raise(ier::BADINPUTDATA, mod::Streams, "SQLTABLE$: " + name);
    std::string lit;
    if (IER st = sql_literal(name, &lit)) return st;
    long long n = 0;
    if (IER st = count_rows("SELECT COUNT(*) FROM pg_catalog.pg_tables WHERE schemaname = 'public' AND tablename = " +
                                lit + ";",
                            &n))
        return st;
    if (n != 1) return err_raise(ier::BADINPUTDATA, mod::Streams, "SQLTABLE$ names no table: " + name);
    return 0;
}

IER run_export(Run* r) {
    std::string target = param(*r, trp::TarPath);
    bool to_sql = r->mode & trm::IsSql;
    if (to_sql && !(r->mode & trm::Stream))
        if (IER st = check_sql_table(param(*r, trp::SqlTable))) return st;
    if (!to_sql && target.empty()) return ier::UserCanceled;
    if (!to_sql)
        if (IER st = header(r)) return st;
    IER st = scan_all(r, export_row);
    if (!st && !to_sql) st = write_target(*r, target);
    return st;
}

// ------------------------------------------------------------ import

// One accepted record of pass 1.
struct Accepted {
    long long seq;
    std::string record;
    std::string key;
};

bool in_bounds(const Run& r) {
    if (r.low.empty() && r.high.empty()) return true;
    std::string k = key_text(r.file, r.key);
    if (!r.low.empty() && k < trim(r.low)) return false;
    if (!r.high.empty() && k > trim(r.high)) return false;
    return true;
}

// The insert of the record path: a refusal by any unique index comes back
// as no row, never as an error that would end an open transaction.
IER insert_one(Run* r) {
    std::string values;
    int n = rec_stored_fields(r->file);
    for (int k = 1; k <= n; k++) {
        std::string v;
        if (IER st = rec_field_sql(r->file, k, 1, &v)) return st;
        values += (k > 1 ? "," : "") + v;
    }
    int16_t before = sysv_get(sysv::SQLSTK);
    ScratchMark m = scr_mark();
    IER st = sql_exec(sr("INSERT INTO " + table_of(r->file) + " (" + column_list(r->file) + ") VALUES (" + values +
                         ") ON CONFLICT DO NOTHING RETURNING 1;"));
    if (!st) sql_release(sql_current());
    scr_release(m);
    sysv_set(sysv::SQLSTK, before);
    return st == ier::EndOfFile ? kDuplicate : st;
}

bool stops_run(const Run& r, IER st) {
    if (!ier_is_error(st) || st == kDuplicate) return false;
    if (st == ier::SQLERROR && (r.mode & trm::BatchMode)) return false;
    return true;
}

IER pass2_records(Run* r, std::vector<Accepted>& acc) {
    for (Accepted& a : acc) {
        ScratchMark m = scr_mark();
        dict_put_record(r->file, sr(a.record));
        IER st = 0;
        if (r->mode & trm::Overwrite) {
            StrRef kv{};
            dict_key_value(r->file, r->cri, 1, &kv);
            std::string keyval = text_of(kv);
            st = rec_read_key(r->file, r->cri, sr(keyval), 0);
            if (st) {
                st = st == ier::KeyNotFound ? IER(ier::INTERNALERROR) : st;
                refuse(r, a.seq, st, a.key, "not found for OVERWRITE");
                scr_release(m);
                return st;
            }
            // The row as read is the saved copy; the imported record the
            // current one: only the columns that differ are written.
            dict_put_record(r->file, sr(a.record));
            std::string merge = param(*r, trp::Merge);
            if (!merge.empty()) {
                ScratchMark mm = scr_mark();
                LstWalk w(sr(merge));
                StrRef item{};
                while (!st && w.next(&item)) {
                    IER e = effect(text_of(item));
                    if (ier_fails(e)) {
                        refuse(r, a.seq, e, a.key, "MERGE$ item failed: " + text_of(item));
                        st = e;
                    }
                }
                scr_release(mm);
                if (st) {
                    scr_release(m);
                    if (stops_run(*r, st)) return st;
                    continue;
                }
            }
            int op = rw::Write | (r->rules_on ? rw::NewRules | rw::OldRules : rw::NoRules);
            if (FileControl* c = rec_control(r->file)) c->status = 0;
            st = rec_write(op, r->file, sr(r->rules), {});
        } else {
            bool own = r->rules_on;
            if (own && (st = rec_begin())) return st;
            if (!st) st = insert_one(r);
            if (!st && r->rules_on) st = rel_rules(r->file, sr(r->rules), 1);
            if (own) st = rec_end(st);
        }
        scr_release(m);
        if (st == 0) {
            r->res->count++;
            continue;
        }
        refuse(r, a.seq, st, a.key, st == kDuplicate ? "duplicate key" : "not written");
        if (stops_run(*r, st)) return st;
    }
    return 0;
}

// COPY text format of one value: \N for NULL, backslash, tab and line ends
// escaped.
void copy_value(std::string_view v, bool null, std::string* out) {
    if (null) {
        *out += "\\N";
        return;
    }
    for (char c : v) {
        switch (c) {
        case '\\': *out += "\\\\"; break;
        case '\t': *out += "\\t"; break;
        case '\n': *out += "\\n"; break;
        case '\r': *out += "\\r"; break;
        default: *out += c;
        }
    }
}

IER copy_fail(PGconn* c, const std::string& statement) {
    std::string msg = PQerrorMessage(c);
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    IER st = err_raise(ier::SQLERROR, mod::SQLEXEC, msg);
    sql_log(sr(statement), st);
    return st;
}

// The accepted records into the temporary table, by COPY.
IER copy_in(Run* r, const std::string& tmp, const std::vector<Accepted>& acc) {
    PGconn* c = sql_current_conn();
    if (!c) return err_raise(ier::SQLERROR, mod::SQLEXEC, "no database connection");
    std::string statement = "COPY " + tmp + " (tr_seq," + column_list(r->file) + ") FROM STDIN;";
    PGresult* res = PQexec(c, statement.c_str());
    bool ok = res && PQresultStatus(res) == PGRES_COPY_IN;
    PQclear(res);
    if (!ok) {
        while (PGresult* rest = PQgetResult(c)) PQclear(rest);
        return copy_fail(c, statement);
    }
    int n = rec_stored_fields(r->file);
    std::vector<FieldInfo> fields(static_cast<size_t>(n));
    for (int k = 1; k <= n; k++) dict_field(r->file, k, &fields[static_cast<size_t>(k - 1)]);
    std::string buf;
    buf.reserve(kTrCopyChunk + 4096);
    bool sent = true;
    for (const Accepted& a : acc) {
        buf += std::to_string(a.seq);
        for (const FieldInfo& fi : fields) {
            buf += '\t';
            std::string_view raw(a.record.data() + fi.offset,
                                 std::min<size_t>(static_cast<size_t>(fi.width), a.record.size() - fi.offset));
            std::string_view v;
            sql_plain(fi.type, raw, &v);  // checked in pass 1
            copy_value(v, v.empty(), &buf);
        }
        buf += '\n';
        if (buf.size() >= kTrCopyChunk) {
            if (PQputCopyData(c, buf.data(), static_cast<int>(buf.size())) != 1) {
                sent = false;
                break;
            }
            buf.clear();
        }
    }
    if (sent && !buf.empty() && PQputCopyData(c, buf.data(), static_cast<int>(buf.size())) != 1) sent = false;
    if (PQputCopyEnd(c, sent ? nullptr : "transfer stopped") != 1) sent = false;
    IER st = 0;
    while (PGresult* rr = PQgetResult(c)) {
        if (PQresultStatus(rr) != PGRES_COMMAND_OK && !st)
            st = err_raise(ier::SQLERROR, mod::SQLEXEC, std::string(PQresultErrorMessage(rr)));
        PQclear(rr);
    }
    if (!sent && !st) st = copy_fail(c, statement);
    else sql_log(sr(statement), st);
    return st;
}

// Refused records named by position in a query's first column.
IER collect_refused(Run* r, const std::string& s, const std::vector<Accepted>& acc, const std::string& why) {
    int16_t before = sysv_get(sysv::SQLSTK);
    ScratchMark m = scr_mark();
    IER st = sql_exec(sr(s));
    if (!st) {
        int slot = sql_current();
        int rows = sql_rows(slot);
        for (int i = 0; i < rows; i++) {
            long long seq = std::atoll(std::string(sv(sql_value(i, 0, slot))).c_str());
            auto it = std::lower_bound(acc.begin(), acc.end(), seq,
                                       [](const Accepted& a, long long s) { return a.seq < s; });
            refuse(r, seq, kDuplicate, it != acc.end() && it->seq == seq ? it->key : std::string(), why);
        }
        sql_release(slot);
    }
    scr_release(m);
    sysv_set(sysv::SQLSTK, before);
    return st == ier::EndOfFile ? 0 : st;
}

// A planner setting for the rest of the transaction; its value before in
// *before (so that it can be put back).
IER set_local(const std::string& name, const std::string& value, std::string* before) {
    int16_t stk = sysv_get(sysv::SQLSTK);
    ScratchMark m = scr_mark();
    IER st = sql_exec(sr("SELECT current_setting('" + name + "'), set_config('" + name + "', '" + value + "', true);"));
    if (!st) {
        int slot = sql_current();
        if (before) *before = text_of(sql_value(0, 0, slot));
        sql_release(slot);
    }
    scr_release(m);
    sysv_set(sysv::SQLSTK, stk);
    return st == ier::EndOfFile ? 0 : st;
}

// The fast second pass: COPY into a temporary table of this session; the
// keys that exist already taken out (as pass 1 skips them); then one
// INSERT ... SELECT. A plain insert first: a speculative insertion for
// every row costs more than the rare file that a unique index refuses in
// part. When one does, the insert runs again in the order of the file with
// ON CONFLICT DO NOTHING (a later record with a key met before is refused,
// as the record path's insert is), and the refused records are those whose
// key the table lacks, or whose key row this transaction wrote from another
// record (the first equal one in the file).
//
// The joins are hash joins on the key: the temporary table has no
// statistics and the target's may be stale, and a nested loop over a
// table of many rows would take the square of their number.
IER pass2_copy(Run* r, const std::vector<Accepted>& acc) {
    static unsigned serial = 0;
    std::string tmp = sql_name("tr_import_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
    std::string t = table_of(r->file);
    std::string cols = column_list(r->file);
    std::string xk = key_expr(r->file, r->cri, "x"), tk = key_expr(r->file, r->cri, "t");
    std::string nestloop;
    IER st = set_local("enable_nestloop", "off", &nestloop);
    if (!st)
        st = exec("CREATE TEMP TABLE " + tmp + " AS SELECT 0::bigint AS tr_seq, " + cols + " FROM " + t +
                  " WITH NO DATA;");
    if (!st) st = copy_in(r, tmp, acc);
    if (!st)
        st = exec("DELETE FROM " + tmp + " x USING " + t + " t WHERE " + tk + " = " + xk + ";");
    long long inserted = 0;
    std::string insert = "INSERT INTO " + t + " (" + cols + ") SELECT " + cols + " FROM " + tmp;
    bool refusals = false;  // a unique index refused some
    if (!st) st = exec("SAVEPOINT tr_plain;");
    if (!st) {
        IER origin = 0;
        int module = 0;
        err_origin_get(&origin, &module);
        st = exec(insert + ";", &inserted);
        if (st == kDuplicate) {
            // Expected: the refusal is no error of the run.
            if (!origin) {
                err_origin(2, mod::None, 0);
                err_detail_clear();
            }
            // The second insert runs in the transaction itself, so that its
            // rows carry the transaction's own id for the search below.
            st = exec("ROLLBACK TO SAVEPOINT tr_plain;");
            if (!st) st = exec("RELEASE SAVEPOINT tr_plain;");
            inserted = 0;
            refusals = true;
            if (!st) st = exec(insert + " ORDER BY tr_seq ON CONFLICT DO NOTHING;", &inserted);
        } else if (!st) {
            st = exec("RELEASE SAVEPOINT tr_plain;");
        }
    }
    if (!st && refusals) {
        std::string xrow = "ROW(" + column_list(r->file, "x.") + ")::text",
                    trow = "ROW(" + column_list(r->file, "t.") + ")::text";
        st = collect_refused(r,
                             "SELECT tr_seq FROM (SELECT x.tr_seq, t.ctid IS NULL AS missing, "
                             "t.xmin = pg_current_xact_id()::xid AS mine, " + xrow + " = " + trow + " AS same, "
                             "min(CASE WHEN " + xrow + " = " + trow + " THEN x.tr_seq END) OVER (PARTITION BY " + xk +
                                 ") AS first_same FROM " + tmp + " x LEFT JOIN " + t + " t ON " + tk + " = " + xk +
                                 ") s WHERE missing OR (mine AND NOT (same AND tr_seq = first_same)) ORDER BY tr_seq;",
                             acc, "duplicate key");
    }
    IER drop = exec("DROP TABLE IF EXISTS " + tmp + ";");
    if (!st) st = drop;
    if (!nestloop.empty()) {
        IER back = set_local("enable_nestloop", nestloop, nullptr);
        if (!st) st = back;
    }
    if (!st) r->res->count += inserted;
    return st;
}

// Whether the import may take the COPY path: no per-record work after
// pass 1 (rules, OVERWRITE, MERGE$, the application's second pass, an
// own look-up expression).
bool copy_allowed(const Run& r) {
    if (r.options & tro::RecordPath) return false;
    if (r.mode & trm::Overwrite) return false;
    if (r.rules_on) return false;
    if (!param(r, trp::Merge).empty() || !param(r, trp::UnicKey).empty()) return false;
    if (hk_get(hook::ImportPass2)) return false;
    return true;
}

IER key_exists(const Run& r, const std::string& keyval, bool* exists) {
    std::string cond;
    if (IER st = rec_key_condition(r.file, r.cri, sr(keyval), sqlop::Eq, &cond)) return st;
    long long n = 0;
    if (IER st = count_rows("SELECT COUNT(*) FROM " + table_of(r.file) + " WHERE " + cond + ";", &n)) return st;
    *exists = n > 0;
    return 0;
}

// The application's second pass: the accepted records in a private file.
IER pass2_hook(Run* r, const std::vector<Accepted>& acc) {
    std::string path = plat::make_temp_file(".TMP");
    if (path.empty()) return err_raise(ier::DISKOPENERROR, mod::Streams, "import file");
    std::string data;
    for (const Accepted& a : acc) data += a.record;
    IER st = plat::rewrite_file(path, data) == 0 ? IER(0) : err_raise(ier::DISKWRITERROR, mod::Streams, path);
    if (!st) {
        st = hk_get_as<IER(int, StrRef, int)>(hook::ImportPass2)(r->file, sr(path), r->mode);
        if (!ier_is_error(st)) r->res->count += static_cast<long long>(acc.size());
    }
    plat::remove_file(path);
    return st;
}

IER run_import(Run* r) {
    std::string source = param(*r, trp::TarPath);
    if (source.empty()) return ier::UserCanceled;
    if (r->mode & trm::IsSql) return ier::FEATUREREMOVED;
    std::string data;
    if (IER st = read_source(source, &data)) return st;
    std::vector<std::string_view> recs;
    if (IER st = split_records(*r, data, &recs)) return st;
    std::vector<Item> items;
    if (IER st = parse_struct(*r, &items)) return st;
    bool fast = copy_allowed(*r);
    r->res->fast = fast;
    bool reset = r->mode & trm::RelationalReset;
    bool txn = reset || fast;
    if (txn)
        if (IER st = rec_begin()) return st;
    IER st = 0;
    if (reset) st = exec("DELETE FROM ONLY " + table_of(r->file) + ";");
    // Pass 1: every record read, checked, filtered and looked up.
    std::vector<Accepted> acc;
    std::string unickey = param(*r, trp::UnicKey);
    for (size_t i = 0; i < recs.size() && !st; i++) {
        long long seq = static_cast<long long>(i) + 1;
        std::string_view rec = recs[i];
        if (!rec.empty() && rec[0] == kEsc) break;
        if (rec.empty() && (r->mode & (trm::Stream | trm::Delimited))) continue;
        std::string why;
        IER f = fill_record(r, items, rec, &why);
        if (f) {
            refuse(r, seq, f, key_text(r->file, r->cri), why);
            if (!ier_is_error(f)) st = f;
            continue;
        }
        IER c = condition(param(*r, trp::Cond));
        if (ier_stops(c)) {
            st = c;
            break;
        }
        if (c == 0 || !in_bounds(*r)) continue;
        IER w = effect(param(*r, trp::WrExp));
        if (ier_fails(w)) {
            st = w;
            break;
        }
        std::string key = key_text(r->file, r->cri);
        if (!fast) {
            std::string keyval;
            if (!unickey.empty()) {
                if ((st = eval_text(unickey, &keyval))) break;
            } else {
                ScratchMark m = scr_mark();
                StrRef kv{};
                dict_key_value(r->file, r->cri, 1, &kv);
                keyval = text_of(kv);
                scr_release(m);
            }
            bool exists = false;
            if ((st = key_exists(*r, keyval, &exists))) break;
            // Existing keys are left alone (5); with OVERWRITE, new ones (9).
            if (exists != bool(r->mode & trm::Overwrite)) continue;
        }
        acc.push_back(Accepted{seq, text_of(dict_record(r->file, 1)), key});
    }
    if (!st && !acc.empty()) {
        if (hk_get(hook::ImportPass2)) st = pass2_hook(r, acc);
        else if (fast) st = pass2_copy(r, acc);
        else st = pass2_records(r, acc);
    }
    note_error(r, st);
    if (txn) {
        // Only a reset is one unit with its inserts: a failure takes the
        // emptied table back with it.
        IER end = rec_end(reset ? r->first_error : (ier_is_error(st) ? st : IER(0)));
        if (!st) st = end;
    }
    return st;
}

// ------------------------------------------------------------ in place

IER self_row(int file, void* p) {
    Run* r = static_cast<Run*>(p);
    // A row whose key an earlier write of this run gave it is not visited
    // again: an expression that raises the key would otherwise meet the row
    // once more further on, without end.
    std::string k = key_text(file, 1);
    if (r->written.count(k)) return 0;
    IER c = condition(param(*r, trp::Cond));
    if (ier_stops(c)) return c;
    if (c == 0) return 0;
    IER st = effect(param(*r, trp::WrExp));
    if (ier_fails(st)) return st;
    if (r->mode & trm::Deleting) {
        st = rec_write(rw::Delete | (r->rules_on ? rw::OldRules : rw::NoRules), file, sr(r->rules), {});
    } else {
        if (!dict_record_changed(file)) return 0;
        st = rec_write(rw::Write | (r->rules_on ? rw::NewRules | rw::OldRules : rw::NoRules), file, sr(r->rules), {});
        if (!st) r->written.insert(key_text(file, 1));
    }
    if (ier_is_error(st)) return st;
    if (!st) r->res->count++;
    return 0;
}

IER range_where(const Run& r, std::string* where) {
    std::string cond;
    std::string c = param(r, trp::Cond);
    if (!c.empty())
        if (IER st = rec_filter(sr(c), &cond)) return st;
    if (r.low.empty() && r.high.empty()) {
        *where = cond;
        return 0;
    }
    return rec_range(r.file, r.key, sr(r.low), sr(r.high), sqlop::Ge, sr(cond), where);
}

IER run_count(Run* r) {
    std::string where;
    if (IER st = range_where(*r, &where)) return st;
    long long n = 0;
    if (IER st = count_rows("SELECT COUNT(*) FROM " + table_of(r->file) + (where.empty() ? "" : " WHERE " + where) + ";",
                            &n))
        return st;
    r->res->count = n;
    ScratchMark m = scr_mark();
    std::string count = std::to_string(n), name = text_of(dict_name(r->file));
    StrRef text = fmt(sv(msg(101)), {std::string_view(count), std::string_view(name)});
    log_text(text);
    if (!(r->mode & trm::BatchMode)) msg_box(text, sr_empty(), 0);
    scr_release(m);
    return 0;
}

// One statement only: the extended protocol refuses a text that holds a
// second one, whatever a ';' inside WREXP$ tries.
IER exec_single(const std::string& s, long long* rows) {
    PGconn* c = sql_current_conn();
    if (!c) return err_raise(ier::SQLERROR, mod::SQLEXEC, "no database connection");
    PGresult* res = PQexecParams(c, s.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
    ExecStatusType k = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    IER st = 0;
    if (k == PGRES_COMMAND_OK || k == PGRES_TUPLES_OK) {
        if (rows) *rows = std::atoll(PQcmdTuples(res));
    } else {
        std::string msg = res ? PQresultErrorMessage(res) : PQerrorMessage(c);
        while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
        const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
        bool unique = state && std::string_view(state) == "23505";
        st = err_raise(unique ? kDuplicate : ier::SQLERROR, mod::SQLEXEC, msg);
    }
    PQclear(res);
    sql_log(sr(s), st);
    return st;
}

IER run_server_update(Run* r) {
    std::string set = param(*r, trp::WrExp);
    if (set.empty()) return err_raise(ier::BADINPUTDATA, mod::Streams, "WREXP$ is empty");
    std::string where;
    if (IER st = range_where(*r, &where)) return st;
    std::string w = where.empty() ? "" : " WHERE " + where;
    long long n = 0;
    if (IER st = count_rows("SELECT COUNT(*) FROM " + table_of(r->file) + w + ";", &n)) return st;
    if (!(r->options & tro::NoAsk) && !(r->mode & trm::BatchMode)) {
        ScratchMark m = scr_mark();
        std::string count = std::to_string(n);
        bool yes = confirm(fmt("%s records. Proceed?", {std::string_view(count)}));
        scr_release(m);
        if (!yes) return ier::UserCanceled;
    }
    long long rows = 0;
    IER st = exec_single("UPDATE ONLY " + table_of(r->file) + " SET " + set + w, &rows);
    if (!st) r->res->count = rows;
    return st;
}

void set_counters(long long n) {
    sysv_set(sysv::COUNT, static_cast<int16_t>(static_cast<uint16_t>(n & 0xFFFF)));
    sysv_set(sysv::HCOUNT, static_cast<int16_t>(static_cast<uint16_t>((n >> 16) & 0xFFFF)));
}

char field_delimiter(const TrDef& def) {
    const std::string& d = def.p[trp::FlDelim];
    if (d.empty()) return ',';
    if (d.size() == 1) return d[0];
    std::string v;
    if (eval_text(d, &v) || v.empty()) return ',';
    return v[0];
}

}  // namespace

// Splits a delimited line: a field that begins with a double quote (after
// blanks) is unquoted, a doubled quote inside it made single.
std::vector<std::string> tr_split_delimited(std::string_view line, char delim) {
    std::vector<std::string> out;
    size_t i = 0;
    for (;;) {
        std::string f;
        size_t j = i;
        while (j < line.size() && line[j] == ' ') j++;
        if (j < line.size() && line[j] == '"') {
            j++;
            for (; j < line.size(); j++) {
                if (line[j] == '"') {
                    if (j + 1 < line.size() && line[j + 1] == '"') {
                        f += '"';
                        j++;
                    } else {
                        j++;
                        break;
                    }
                } else {
                    f += line[j];
                }
            }
            while (j < line.size() && line[j] != delim) j++;
        } else {
            j = i;
            while (j < line.size() && line[j] != delim) f += line[j++];
        }
        out.push_back(f);
        if (j >= line.size()) break;
        i = j + 1;
    }
    return out;
}

std::string tr_quote_delimited(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

IER tr_run(const TrDef& def, int mode, int options, TrResult* out, TrRecordFn each, void* ctx) {
    TrResult local;
    TrResult* res = out ? out : &local;
    *res = TrResult{};
    set_counters(0);
    UpstatGuard guard;
    Run r;
    r.def = &def;
    r.mode = mode;
    r.options = options;
    r.res = res;
    r.each = each;
    r.ctx = ctx;
    const std::string& f = def.p[trp::File];
    {
        ScratchMark m = scr_mark();
        r.file = f.empty() ? sysv_get(sysv::CURFIL) : dict_file_number(sr(f));
        scr_release(m);
    }
    if (r.file <= 0 || r.file > dict_count()) return err_raise(ier::BADINPUTDATA, mod::Streams, "FILE");
    if (!rec_control(r.file)) return ier::FILEOUTBOUND;
    // The definition's expressions read the transferred file as the current one.
    struct CurrentFile {
        int16_t saved = sysv_get(sysv::CURFIL);
        ~CurrentFile() { sysv_set(sysv::CURFIL, saved); }
    } current;
    sysv_set(sysv::CURFIL, static_cast<int16_t>(r.file));
    r.key = def.p[trp::Index].empty() ? 1 : std::atoi(def.p[trp::Index].c_str());
    r.cri = def.p[trp::UnicCri].empty() ? 1 : std::atoi(def.p[trp::UnicCri].c_str());
    if (r.key < 1 || r.key > dict_keys(r.file)) r.key = 1;
    if (r.cri < 1 || r.cri > dict_keys(r.file)) r.cri = 1;
    r.delim = field_delimiter(def);
    if (mode & trm::UsrUpdate) return ier::FEATUREREMOVED;
    // Relational updates are off for imports and exports unless the
    // definition names the rules to run.
    std::string trig = def.p[trp::Trigger];
    bool disabled = trig.empty() || trig == "DISABLE";
    if ((mode & (trm::Update | trm::ExternFile)) && disabled) sysbit_clear(UpBit::RelationalUpdate);
    r.rules = trig == "DISABLE" ? std::string() : trig;
    r.rules_on = sysbit(UpBit::RelationalUpdate) && rel_present(r.file, sr(r.rules));
    if (!def.p[trp::Set].empty()) {
        IER st = effect(def.p[trp::Set]);
        if (ier_is_error(st)) return st;
    }
    const std::string& bounds = def.p[trp::AcBound];
    if (!bounds.empty()) {
        ScratchMark m = scr_mark();
        std::string a = text_of(lst_field(sr(bounds), 1)), b = text_of(lst_field(sr(bounds), 2));
        scr_release(m);
        IER st = a.empty() ? IER(0) : eval_text(a, &r.low);
        if (!st && !b.empty()) st = eval_text(b, &r.high);
        if (st) return st;
    }
    int kind = mode & (trm::Import | trm::ExternFile | trm::Deleting | trm::ExternIndexed | trm::IsSql);
    IER st = 0;
    if ((mode & (trm::Import | trm::ExternFile | trm::IsSql | trm::Deleting)) == (trm::Import | trm::IsSql)) {
        st = run_server_update(&r);
    } else if (mode & trm::IndexChk) {
        st = run_count(&r);
    } else {
        log_text(std::string_view("FileTransLow Begin"), logcat::RecordActions);
        sysbit_set(UpBit::Transfer);
        if (mode & trm::ExternIndexed) st = ier::FEATUREREMOVED;
        else if (kind == trm::Import || kind == trm::Deleting) st = scan_all(&r, self_row);
        else if (kind == (trm::Import | trm::ExternFile) || kind == (trm::Import | trm::ExternFile | trm::Deleting))
            st = run_import(&r);
        else if (kind == (trm::Import | trm::ExternFile | trm::IsSql)) st = ier::FEATUREREMOVED;
        else if (kind == trm::ExternFile || kind == (trm::ExternFile | trm::Deleting) ||
                 kind == (trm::ExternFile | trm::IsSql))
            st = run_export(&r);
        else st = err_raise(ier::BADINPUTDATA, mod::Streams, "transfer mode " + std::to_string(mode));
        log_text(std::string_view("FileTransLow Update"), logcat::RecordActions);
        sysbit_clear(UpBit::Transfer);
        log_text(std::string_view("FileTransLow Ends"), logcat::RecordActions);
    }
    std::stable_sort(r.refusals.begin(), r.refusals.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [seq, line] : r.refusals) {
        res->log.push_back(line);
        ScratchMark m = scr_mark();
        log_line(sr(line));
        scr_release(m);
    }
    res->refused = static_cast<long long>(r.refusals.size());
    set_counters(res->count);
    if (!st) st = r.first_error;
    if (!st && res->count == 0 && !(mode & trm::IndexChk)) st = ier::OutOfData;
    return st;
}

}  // namespace rt
