// Accumulations into work files, the work-file relation and the
// statistics steps.
#include "runtime/data/recacc.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/hooks.h"
#include "runtime/core/list.h"
#include "runtime/core/scratch.h"
#include "runtime/core/sysbits.h"
#include "runtime/core/status.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/data/rec.h"
#include "runtime/data/recrel.h"
#include "runtime/data/recscan.h"
#include "runtime/data/workfile.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fixed.h"
#include "runtime/script/proc.h"
#include "runtime/script/programs.h"

namespace rt {
namespace {

// Program parameters the steps read.
namespace prm {
// Passed to param_value as the parameter number; its second argument picks a part, so Limits parts
// 1 and 2 are the range bounds and Reset part 1 is the target file while part 2 is a reset
// expression.
enum : int { Cond = 74, Index = 94, Limits = 95, Reset = 97, Steps = 98, RdCond = 111, Struct = 116 };
}
// In option() these characters both start a name (with the text's start) and end its value;
// acc_filescan splits off its command word at the same set.
constexpr std::string_view kOptionEnds = ": &/";
constexpr std::string_view kPerform = "Perform";
constexpr int kMarkStructBits = 4;  // the dictionary's marks (at most 7) in the low bits of a run mark
constexpr int kMarkAccumBits = 2;  // then the accumulation's two bits of _UPSTAT

// An owned copy, so the text stays valid after scr_release of the mark it was built under.
std::string text_of(StrRef s) { return std::string(sv(s)); }

// Strips only spaces and tabs. The result views the argument's storage, so that storage must
// outlive it.
std::string_view trimmed(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return t;
}


// A named option of an option text: the name at the start or after one of
// ": &/", then ':' or '='; the value ends at the next of those characters.
bool option(std::string_view text, std::string_view name, std::string* value) {
    // Name matching is case-sensitive and the first qualifying match wins. Example: in "ACUM
    // FILE=CUST&INDEX:2", "INDEX" follows '&' and is followed by ':', giving "2". "FILE" inside
    // "PROFILE=" is skipped because 'O' is no separator.
    size_t at = 0;
    while ((at = text.find(name, at)) != std::string_view::npos) {
        size_t v = at + name.size();
        bool starts = at == 0 || kOptionEnds.find(text[at - 1]) != std::string_view::npos;
        if (starts && v < text.size() && (text[v] == '=' || text[v] == ':')) {
            size_t end = text.find_first_of(kOptionEnds, v + 1);
            *value = std::string(text.substr(v + 1, end == std::string_view::npos ? std::string_view::npos : end - v - 1));
            return true;
        }
        // Searching resumes past this occurrence, so a name that fails the checks is never looked
        // at twice.
        at = v;
    }
    return false;
}

// Accepts unsigned digits only. A blank text, any other character or a value above 32767 gives
// def. Example: "12a" and "40000" both give def. Checking the limit after each digit keeps v far
// from int overflow.
int number_of(const std::string& t, int def) {
    std::string_view s = trimmed(t);
    if (s.empty()) return def;
    int v = 0;
    for (char ch : s) {
        if (ch < '0' || ch > '9') return def;
        v = v * 10 + (ch - '0');
        if (v > 32767) return def;
    }
    return v;
}

// The value of an expression as text ("" for an empty one).
IER value_text(const std::string& expr, std::string* out) {
    out->clear();
    if (trimmed(expr).empty()) return 0;
    ScratchMark m = scr_mark();
    StrRef v = ex_text(sr(expr));
    IER st = sr_ok(v) ? IER(0) : sr_status(v);
    if (!st) *out = text_of(v);
    scr_release(m);
    return st;
}

// Work files opened by accumulations, in the order they were opened: a
// run going back to its mark closes those opened after it.
std::vector<int> g_opened;

// A file that is already open counts as success but is not recorded again, so acc_run_restore
// never closes a work file it did not open. A failed open is not recorded either.
IER open_work(int file) {
    if (wf_is_open(file)) return 0;
    IER st = wf_open(file, 0);
    if (st == ier::EndOfFile) st = 0;  // an empty work file
    if (!st) g_opened.push_back(file);
    return st;
}

// Every entry of the file leaves the list before it is closed, so a later acc_run_restore does not
// close it a second time. The file is closed even when it is not in the list.
IER close_work(int file) {
    g_opened.erase(std::remove(g_opened.begin(), g_opened.end(), file), g_opened.end());
    return wf_close(file);
}

// ------------------------------------------------------------ ACUM, EXPSET

struct Accum {
    int target = 0;
    std::string expr, record_cond, cancel_cond;
    bool expset = false;
    long long visited = 0;
};

// Per-row callback for scan_batch. EXPSET only runs expr as an effect and never reaches the cancel
// check. ACUM, when record_cond holds, evaluates expr as a condition on a cleared target buffer.
// When it yields 1, key 1 of the target is looked up in the work file. A found record is
// rewritten, otherwise the buffer is inserted. Statuses below 122 from the expressions are
// dropped.
IER accumulate_row(int, void* ctx) {
    Accum& a = *static_cast<Accum*>(ctx);
    a.visited++;
    if (a.expset) {
        IER st = ex_effect(sr(a.expr));
        return st >= 122 ? st : IER(0);
    }
    IER rc = ex_cond(sr(a.record_cond));
    if (rc >= 122) return rc;
    if (rc == 1) {
        dict_clear_record(a.target);
        IER yes = ex_cond(sr(a.expr));
        if (yes >= 122) return yes;
        if (yes == 1) {
            ScratchMark m = scr_mark();
            StrRef k{};
            IER st = dict_key_value(a.target, 1, 1, &k);
            // The key is copied before the scratch release, which would otherwise invalidate k.
            std::string key = st ? std::string() : text_of(k);
            scr_release(m);
            if (st) return st;
            st = wf_find(a.target, 1, sr(key), 0);
            if (st == 0) {
                // The stored record takes the expression once more.
                IER again = ex_effect(sr(a.expr));
                if (again >= 122) return again;
                st = wf_write(a.target);
            } else if (st == ier::KeyNotFound || st == ier::EndOfFile) {
                st = wf_insert(a.target);
            }
            // Status 6 from the write or insert is let through as success, as are find results
            // other than found, KeyNotFound and EndOfFile.
            if (st >= 122 || (st && st != 6)) return st;
        }
    }
    // Cancellation is checked only while a non-blank cancel condition evaluates to 0. The port
    // pump lets a pending cancel request be seen.
    if (!trimmed(a.cancel_cond).empty()) {
        IER c = ex_cond(sr(a.cancel_cond));
        if (c >= 122) return c;
        if (c == 0) {
            script_ports().pump();
            if (script_ports().cancel_requested()) return ier::UserCanceled;
        }
    }
    return 0;
}

IER scan_source(int source, int key, const std::string& from, const std::string& to, StrRef scan_cond, Accum* a) {
    IER st = scan_batch(source, key, sr(from), sr(to), scan_cond, accumulate_row, a);
    // The scan running off its range is a normal end, not a failure.
    return st == ier::EndOfFile ? IER(0) : st;
}

// _SGN is 1 during the scan and its previous value returns before the scan status is checked, so a
// failed scan restores it too. The Accumulating bit stays set here, and callers decide its final
// state. Afterwards the work file is moved to its top. Having no record there gives
// kStatusNoRecords, which every caller in this file turns into 0.
IER acum(int source, int key, const std::string& from, const std::string& to, StrRef scan_cond, Accum* a) {
    if (IER st = open_work(a->target)) return st;
    sysbit_set(UpBit::Accumulating);
    int16_t sign = sysv_get(sysv::SGN);
    sysv_set(sysv::SGN, 1);
    IER st = scan_source(source, key, from, to, scan_cond, a);
    sysv_set(sysv::SGN, sign);
    if (st) return st;
    st = wf_move(a->target, mv::Top);
    return st == ier::EndOfFile || st == ier::KeyNotFound ? IER(kStatusNoRecords) : st;
}

// ------------------------------------------------------------ steps

// The step "Perform <source>,<rule>;<rule>..." of a statistics run.
IER perform_step(int target, std::string_view args, StrRef params) {
    args = trimmed(args);
    size_t comma = args.find(',');
    int source = dict_file_number(sr(trimmed(args.substr(0, comma))));
    if (source < 1 || source > dict_count()) return err_raise(ier::FILEOUTBOUND, mod::DataFile, std::string(args));
    std::string rules = comma == std::string_view::npos ? std::string() : std::string(args.substr(comma + 1));
    std::replace(rules.begin(), rules.end(), ';', ',');
    std::string expr;
    if (IER st = rel_rule_text(source, sr(rules), &expr)) return st;
    if (expr.empty()) return err_raise(ier::BADINPUTDATA, mod::DataFile, "No RELOPT defined");

    // The parameters are read with section 1 set to the source's name, and the saved sections are
    // put back whether or not that set worked. A failed set is reported ahead of a failed restore.
    // A missing or non-numeric Index gives key 0.
    ScratchMark m = scr_mark();
    int key = number_of(text_of(param_value(prm::Index, 0, params)), 0);
    StrRef saved = sections_save();
    std::string keep_sections = text_of(saved);
    IER st = sections_set(1, dict_name(source));
    std::string lim1, lim2, rd_cond, cond;
    if (!st) {
        lim1 = text_of(param_value(prm::Limits, 1, params));
        lim2 = text_of(param_value(prm::Limits, 2, params));
        rd_cond = text_of(param_value(prm::RdCond, 0, params));
        cond = text_of(param_value(prm::Cond, 0, params));
    }
    IER rs = sections_restore(sr(keep_sections));
    scr_release(m);
    if (st) return st;
    if (rs) return rs;

    std::string from, to;
    if (IER e = value_text(lim1, &from)) return e;
    if (IER e = value_text(lim2, &to)) return e;
    FileControl* c = rec_control(source);
    if (!c) return ier::FILEOUTBOUND;
    // A source closed by the selection in force is opened for the step
    // (read and write), and closed again afterwards.
    uint8_t mode = c->mode;
    // The control is looked up again before the mode is restored. Restoring is skipped when the
    // source no longer has one.
    if (mode == 0) c->mode = 1;
    Accum a;
    a.target = target;
    a.expr = expr;
    a.record_cond = cond;
    IER as = acum(source, key, from, to, sr(rd_cond), &a);
    c = rec_control(source);
    if (c) c->mode = mode;
    return as == kStatusNoRecords ? IER(0) : as;
}

}  // namespace

// ------------------------------------------------------------ interfaces

IER acc_filescan(StrRef options, StrRef scan_cond, StrRef expr, StrRef record_cond, StrRef cancel_cond) {
    std::string opts = text_of(options);
    std::string_view t = trimmed(opts);
    std::string_view word = t.substr(0, t.find_first_of(" :&/"));
    std::string w(word);
    for (char& ch : w) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    int target = sysv_get(sysv::CURFIL);
    std::string v;
    int virt = option(t, "VIRTUAL", &v) ? number_of(v, 0) : 0;
    bool virtual_before = sysbit(UpBit::WorkFileOnly);
    bool accumulating = sysbit(UpBit::Accumulating);
    if (virt & 1) sysbit_set(UpBit::WorkFileOnly);
    IER st = 0;
    if (virt >= 2) st = open_work(target);
    // The unknown-word error is raised only if the VIRTUAL open did not already fail.
    bool known = w == "ACUM" || w == "EXPSET" || w == "CLOSE";
    if (!st && !known) st = err_raise(ier::BADINPUTDATA, mod::DataFile, "FILESCAN: " + opts);
    if (!st && w == "CLOSE") {
        st = close_work(target);
        accumulating = false;
    } else if (!st) {
        int source = option(t, "FILE", &v) ? dict_file_number(sr(trimmed(v))) : target;
        FileControl* c = rec_control(source);
        if (!c) {
            st = ier::FILEOUTBOUND;
        } else {
            int key = option(t, "INDEX", &v) ? number_of(v, c->key) : c->key;
            std::string from, to;
            if (option(t, "FROM", &v)) st = value_text(v, &from);
            if (!st && option(t, "TO", &v)) st = value_text(v, &to);
            Accum a;
            a.target = target;
            a.expr = text_of(expr);
            a.record_cond = text_of(record_cond);
            a.cancel_cond = text_of(cancel_cond);
            if (!st && w == "EXPSET") {
                a.expset = true;
                st = scan_source(source, key, from, to, scan_cond, &a);
            } else if (!st) {
                st = acum(source, key, from, to, scan_cond, &a);
                if (!ier_is_error(st)) accumulating = true;  // on until CLOSE
            }
        }
    }
    // VIRTUAL lasts for the command only.
    sysbit_set(UpBit::WorkFileOnly, virtual_before);
    sysbit_set(UpBit::Accumulating, accumulating);
    // STAT keeps kStatusNoRecords, while the caller gets 0 for it.
    sysv_set(sysv::STAT, static_cast<int16_t>(st));
    return st == kStatusNoRecords ? IER(0) : st;
}

// The relation entry supplies the target key and the expression whose value is looked up. The find
// adds Clear and drops InsertMissing, so a missing record is inserted only below. If the record is
// missing, the value is not blank and the mode is not work-file only, the table's record is read.
// When it is found, it is prepared by the Reset part-2 expression, or without one by emptying
// fields whose names start with "TMP". Otherwise the buffer is cleared and gets the key value.
IER acc_work_relation(int source, int target, int relation, int flags, StrRef assignments) {
    if (source < 1 || source > dict_count() || target < 1 || target > dict_count())
        return err_raise(ier::FILEOUTBOUND, mod::DataFile, "FILEREL");
    int key = 0;
    std::string expr, value;
    if (IER st = rel_entry(source, target, relation, &key, &expr)) return st;
    if (IER st = rel_key_value(source, expr, &value)) return st;
    if (!wf_is_open(target))
        if (IER st = open_work(target)) return st;
    IER st = wf_find(target, key, sr(value), (flags & ~wf::InsertMissing) | wf::Clear);
    bool blank = value.find_first_not_of(' ') == std::string::npos;
    if ((st == ier::KeyNotFound || st == ier::EndOfFile) && !sysbit(UpBit::WorkFileOnly) && !blank) {
        // The table's record, prepared for the work file.
        int16_t stk = sysv_get(sysv::SQLSTK);
        IER rs = rec_read_key(target, key, sr(value), 0);
        sysv_set(sysv::SQLSTK, stk);
        if (rs >= 128) return rs;
        if (rs == 0) {
            ScratchMark m = scr_mark();
            std::string reset = text_of(param_value(prm::Reset, 2, sr_empty()));
            scr_release(m);
            if (!trimmed(reset).empty()) {
                IER e = ex_effect(sr(reset));
                if (e >= 122) return e;
            } else {
                for (int k = 1; k <= dict_fields(target); k++) {
                    FieldInfo fi;
                    if (dict_field(target, k, &fi) && sv(fi.name).substr(0, 3) == "TMP") dict_set(target, k, sr_empty());
                }
            }
        } else {
            dict_clear_record(target);
            dict_set_key(target, key, sr(value));
        }
    }
    // Both a blank key value and work-file-only mode skip the table and insert the buffer as the
    // find left it. RELRES then reports a created record.
    if (st == ier::KeyNotFound || st == ier::EndOfFile) {
        IER in = wf_insert(target);
        if (in && in != 6) return in;
        sysv_set(sysv::RELRES, relres::Created);
    }
    if (assignments.n) {
        IER e = ex_effect(assignments);
        if (e >= 122) return e;
    }
    return wf_write(target);
}

// When Reset part 1 is no valid file number, FILESTRUCT defines a structure from the first three
// fields of Struct. The new structure is taken as the last one and its dictionary mark is restored
// at the end. CURFIL points at the target during the run and is put back afterwards.
IER acc_stat_steps(StrRef params) {
    ScratchMark m = scr_mark();
    std::string p = text_of(params);
    int target = number_of(text_of(param_value(prm::Reset, 1, sr(p))), 0);
    std::string steps = text_of(param_value(prm::Steps, 0, sr(p)));
    std::string structure = text_of(param_value(prm::Struct, 0, sr(p)));
    scr_release(m);
    int16_t current = sysv_get(sysv::CURFIL);
    bool defined = false;
    IER st = 0;
    if (target < 1 || target > dict_count()) {
        // The structure the program describes: name, fields, keys.
        ScratchMark sm = scr_mark();
        ArgumentList b;
        b.count = 3;
        for (int i = 0; i < 3; i++) b.arg[i] = Argument{true, 0, 0, lst_field(sr(structure), i + 1)};
        st = cmd_dispatch(kw::FILESTRUCT, b);
        scr_release(sm);
        if (!st) {
            defined = true;
            target = dict_count();
        }
    }
    if (!st) {
        sysv_set(sysv::CURFIL, static_cast<int16_t>(target));
        sysbit_set(UpBit::Accumulating);
        st = open_work(target);
    }
    int start = 1;
    // prog_run_list runs items from start and stops at a Perform item with UndefWarning and that
    // item's position. Any other status ends the loop and becomes the result, as does a warning
    // without a position.
    while (!st) {
        int position = 0;
        st = prog_run_list(sr(steps), start, sr(kPerform), &position);
        if (st != ier::UndefWarning || position <= 0) break;
        // A Perform step: the record-step runner runs it here.
        ScratchMark im = scr_mark();
        std::string item = text_of(lst_field(sr(steps), position));
        scr_release(im);
        std::string_view rest = trimmed(item);
        // std::min keeps substr in range for an item shorter than "Perform". The rest views item,
        // which outlives it.
        std::string args(trimmed(rest.substr(std::min(rest.size(), kPerform.size()))));
        start = position + 1;
        // The comma before the rule numbers also separates run strings:
        // an item of rule numbers alone after a Perform step is its rules.
        ScratchMark nm = scr_mark();
        std::string next(trimmed(sv(lst_field(sr(steps), start))));
        scr_release(nm);
        // Example: items "Perform Orders" then "3;5" give args "Orders,3;5", and the run resumes
        // after "3;5".
        if (args.find(',') == std::string::npos && !next.empty() &&
            next.find_first_not_of("0123456789; ") == std::string::npos) {
            args += "," + next;
            start++;
        }
        st = perform_step(target, args, sr(p));
    }
    // The work file is closed even after a failure, but its close status counts only when
    // everything before succeeded.
    IER cs = close_work(target);
    if (!st) st = cs;
    sysbit_clear(UpBit::Accumulating);
    sysv_set(sysv::CURFIL, current);
    if (defined) dict_restore_mark();
    return st;
}

// Argument order for FILESCAN: options, scan condition, expression, record condition, cancel
// condition.
IER acc_command(int code, const ArgumentList& a) {
    switch (code) {
    case kw::FILESCAN:
        return acc_filescan(arg_text(a, 0), arg_text(a, 1), arg_text(a, 2), arg_text(a, 3), arg_text(a, 4));
    case kw::STATSTEPS:
        return acc_stat_steps(arg_text(a, 0));
    default:
        return ier::NotMine;
    }
}

// Example: 3 dictionary marks, Accumulating on, WorkFileOnly off and 2 opened work files give 3 |
// 1<<4 | 2<<6 = 147.
int acc_run_mark() {
    int accum = (sysbit(UpBit::Accumulating) ? 1 : 0) | (sysbit(UpBit::WorkFileOnly) ? 2 : 0);
    return dict_marks() | (accum << kMarkStructBits) |
           (static_cast<int>(g_opened.size()) << (kMarkStructBits + kMarkAccumBits));
}

// From 147: 147 & 15 = 3 marks, (147 >> 4) & 3 = 1, 147 >> 6 = 2 files kept. Later work files
// close newest first, with their statuses ignored. Then both bits are reset and dictionary marks
// are popped down to the saved count.
void acc_run_restore(int mark) {
    int structures = mark & ((1 << kMarkStructBits) - 1);
    int accum = (mark >> kMarkStructBits) & ((1 << kMarkAccumBits) - 1);
    size_t opened = static_cast<size_t>(mark >> (kMarkStructBits + kMarkAccumBits));
    while (g_opened.size() > opened) {
        int f = g_opened.back();
        g_opened.pop_back();
        wf_close(f);
    }
    sysbit_set(UpBit::Accumulating, accum & 1);
    sysbit_set(UpBit::WorkFileOnly, accum & 2);
    while (dict_marks() > structures) dict_restore_mark();
}


}  // namespace rt
