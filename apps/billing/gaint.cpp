// IntegrityReport: a count-and-sum report of the current file by key
// prefix, kept in the data folder and compared with the one of the next
// run over the same range, so that a change to the figures shows.
#include "apps/billing/gaint.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "apps/billing/garun.h"
#include "platform/fs.h"
#include "runtime/core/env.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/data/rec.h"
#include "runtime/data/recscan.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fixed.h"
#include "runtime/expr/fnimpl.h"
#include "runtime/report/device.h"

namespace rt {
namespace {

// An invalid reference gives the empty text, so a failed lookup reads as an empty key or name
// rather than an error.
std::string text(StrRef s) { return sr_ok(s) ? std::string(sv(s)) : std::string(); }

// The column expression of a field, or "" for a field that is not summed.
std::string column_of(char type, const std::string& ref) {
    // Numeric field types are summed as they are; 'D' goes through FN#VALN with 'V', 'B' and 'C'
    // through FN#VALN, and any other type yields "" and gets no column.
    if (type == 'N' || type == 'L' || (type >= '1' && type <= '9')) return ref;
    if (type == 'D') return "FN#VALN(" + ref + ";'V')";
    if (type == 'B' || type == 'C') return "FN#VALN(" + ref + ")";
    return "";
}

// One run of consecutive rows that share a key prefix; sums holds one total per entry of
// Walk::cols, in the same order.
struct Group {
    std::string prefix;
    long long count = 0;
    std::vector<Num> sums;
};
struct Walk {
    int file = 0, key = 1, plen = 0;
    std::vector<std::string> cols;
    std::vector<Group> groups;
    IER st = 0;
};

// Called once per scanned row: it adds the row to the last group, or starts a new group when the
// prefix changed. With plen 2 and keys "AB1", "AB2", "CD1" this gives AB with count 2 and CD with
// count 1; a prefix that comes back after another one starts a second group.
IER each_row(int file, void* ctx) {
    Walk& w = *static_cast<Walk*>(ctx);
    ScratchMark m = scr_mark();
    StrRef k{};
    IER st = dict_key_value(file, w.key, 1, &k);
    // A prefix length beyond the key's length takes the whole key.
    std::string prefix = text(k).substr(0, static_cast<size_t>(w.plen));
    if (!st && (w.groups.empty() || w.groups.back().prefix != prefix)) {
        w.groups.push_back(Group{prefix, 0, std::vector<Num>(w.cols.size(), 0)});
    }
    if (!st) {
        Group& g = w.groups.back();
        g.count++;
        for (size_t i = 0; i < w.cols.size() && !st; i++) {
            Value v;
            st = ex_eval(sr(w.cols[i]), &v);
            if (ier_fails(st)) break;
            // A status that ier_fails does not flag is cleared, so the remaining columns are still
            // evaluated; a text result is counted but not summed.
            st = 0;
            if (!v.is_text()) g.sums[i] += v.num;
        }
    }
    scr_release(m);
    // Kept in the walk as well, so the caller still sees the failure whatever status the scan
    // itself returns.
    if (st) w.st = st;
    return st ? st : IER(0);
}

// Builds a header line, then one CR LF line per group with its prefix, count and sums; a sum whose
// text comes back empty is written as 0.
std::string report_text(const Walk& w) {
    std::string out = "key, count";
    for (const std::string& c : w.cols) out += "," + c;
    out += "\r\n";
    for (const Group& g : w.groups) {
        out += g.prefix + "," + std::to_string(g.count);
        for (Num n : g.sums) {
            ScratchMark m = scr_mark();
            std::string t = text(num_text(n, num_precis()));
            scr_release(m);
            out += "," + (t.empty() ? std::string("0") : t);
        }
        out += "\r\n";
    }
    return out;
}

std::vector<std::string> lines_of(const std::string& t) {
    std::vector<std::string> v;
    std::istringstream in(t);
    std::string l;
    while (std::getline(in, l)) {
        // Removes the CR of CR LF line ends, so saved and new reports compare the same way.
        if (!l.empty() && l.back() == '\r') l.pop_back();
        v.push_back(l);
    }
    return v;
}

// The target is renamed into place only after the temporary file was written and flushed without a
// stream error.
IER write_file(const std::string& os, const std::string& t) {
    std::string tmp = os + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f << t;
        f.flush();
        if (!f) return err_raise(ier::DISKWRITERROR, mod::DataFile, tmp);
    }
    if (std::rename(tmp.c_str(), os.c_str()) != 0) return err_raise(ier::DISKWRITERROR, mod::DataFile, os);
    return 0;
}

IER print(const std::string& t) {
    if (dev_depth() == 0) return 0;  // no device open: the files tell
    for (const std::string& l : lines_of(t))
        if (IER st = dev_top_write(l + "\r\n", true)) return st;
    return 0;
}

// Takes two key texts and two numbers. Its value is the status as a number, and only statuses from
// ier::TypeMismatch up also fail the call.
IER fn_integrity(const FnCall& c, Value* r) {
    if (c.argc != 4 || !fn_arg_is_text(c, 0) || !fn_arg_is_text(c, 1) || fn_arg_is_text(c, 2) ||
        fn_arg_is_text(c, 3))
        return ier::SINTAXERROR;
    IntegrityRange q;
    q.file = sysv_get(sysv::CURFIL);
    q.from = text(fn_arg_text(c, 0));
    q.to = text(fn_arg_text(c, 1));
    q.key = static_cast<int>(fn_arg_int(c, 2));
    q.prefix = static_cast<int>(fn_arg_int(c, 3));
    IntegrityOutcome out;
    IER st = ga_integrity_report(q, &out);
    *r = Value::number(num_from_int(st, num_precis()));
    return st >= ier::TypeMismatch ? st : IER(0);
}

}  // namespace

IER ga_integrity_report(const IntegrityRange& q, IntegrityOutcome* out) {
    *out = IntegrityOutcome{};
    int nf = dict_fields(q.file);
    if (nf <= 0) return err_raise(ier::FILEOUTBOUND, mod::DataFile, "IntegrityReport: no current file");
    if (q.key < 1 || q.key > dict_keys(q.file) || q.prefix < 1)
        return err_raise(ier::SINTAXERROR, mod::DataFile, "IntegrityReport: key or prefix");
    Walk w;
    w.file = q.file;
    w.key = q.key;
    w.plen = q.prefix;
    ScratchMark m = scr_mark();
    std::string fname = text(dict_name(q.file));
    for (int i = 1; i <= nf; i++) {
        FieldInfo fi;
        if (!dict_field(q.file, i, &fi)) continue;
        // The column reference names the file explicitly, e.g. AMOUNT{3}.
        std::string col = column_of(fi.type, text(fi.name) + "{" + std::to_string(q.file) + "}");
        if (!col.empty()) w.cols.push_back(col);
    }
    IER st = scan_batch(q.file, q.key, sr(q.from), sr(q.to), sr_empty(), each_row, &w);
    scr_release(m);
    // Running off the end of the range is the normal finish of the scan.
    if (st == ier::EndOfFile) st = 0;
    if (!st && w.st) st = w.st;
    if (st) return st;
    if (w.groups.empty()) return ier::OutOfData;
    out->report = report_text(w);
    // Names from key data: one harmless component each.
    std::string temp = plat::win_env("TEMP");
    if (temp.empty()) temp = "/tmp";
    // With file INV and prefixes AB to CD, the new report is INV_AB_CD.new in TEMP and the saved
    // one is INVABCD in the data folder.
    out->new_file = temp + "/" + ga_safe_component(fname + "_" + w.groups.front().prefix + "_" +
                                                   w.groups.back().prefix + ".new");
    m = scr_mark();
    std::string data = plat::os_path(text(env_folder(folder::Data)));
    scr_release(m);
    if (data.empty()) data = ".";
    out->saved_file =
        data + "/" + ga_safe_component(fname + w.groups.front().prefix + w.groups.back().prefix);
    // The new report is written before any comparison, so it is kept whatever follows.
    if ((st = write_file(out->new_file, out->report))) return st;
    std::ifstream in(out->saved_file, std::ios::binary);
    if (!in) {
        out->first = true;
        if ((st = write_file(out->saved_file, out->report))) return st;
        return print(out->report);
    }
    std::stringstream old;
    old << in.rdbuf();
    std::vector<std::string> a = lines_of(old.str()), b = lines_of(out->report);
    // Lines are compared by position, with a missing line taken as "", so one inserted group marks
    // every later line as changed.
    for (size_t i = 0; i < std::max(a.size(), b.size()); i++) {
        std::string was = i < a.size() ? a[i] : "", now = i < b.size() ? b[i] : "";
        if (was == now) continue;
        out->differences += "- " + was + "\r\n+ " + now + "\r\n";
    }
    // The saved report is rewritten only when none existed; a report with differences leaves it
    // unchanged too.
    if (out->differences.empty()) return ier::UndefWarning;
    return print(out->differences);
}

IER ga_integrity_register() { return fn_register(sr("IntegrityReport"), fn_integrity); }

}  // namespace rt
