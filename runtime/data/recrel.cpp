// Relations between files (FILEREL), the relational-update rules that run
// inside record writes, and the server-side update (RC_UPDATE).
#include "runtime/data/recrel.h"

#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/env.h"
#include "runtime/core/file.h"
#include "runtime/core/scratch.h"
#include "runtime/core/sysbits.h"
#include "runtime/core/status.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/data/rec.h"
#include "runtime/data/recsql.h"
#include "runtime/data/sql.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fixed.h"
#include "runtime/script/proc.h"

namespace rt {
namespace {

constexpr int kRuleFileSql = 4;   // "RELUPSQL.DAT" of the definition files
constexpr int kRuleFilePlain = 3; // "RELUP.DAT"
constexpr int kSetDepthMax = 32;
constexpr int kLastKeyPageUp = 23;
constexpr int kBrowseMovesMax = 1000000;  // a browse ends even on a file that keeps growing

std::string text_of(StrRef s) { return std::string(sv(s)); }

std::string_view trimmed(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r')) t.remove_suffix(1);
    return t;
}

bool blank(std::string_view t) { return t.find_first_not_of(' ') == std::string_view::npos; }


// ------------------------------------------------------------ rule files

// One rule line: the file and rule numbers of its first four columns.
struct RuleLine {
    int file = 0, rule = 0;
    std::string text;
};

// The rule file as read once; the structures' stamps tell when a file was
// opened again (a new dictionary), which reads the rule file again.
struct RuleStore {
    bool loaded = false;
    std::vector<unsigned> stamps;  // by file: the opening the rules were read for
    std::vector<RuleLine> lines;
};
RuleStore g_rules;

bool two_digits(std::string_view t, int* out) {
    if (t.size() != 2) return false;
    int v = 0;
    for (char ch : t) {
        if (ch == ' ') continue;
        if (ch < '0' || ch > '9') return false;
        v = v * 10 + (ch - '0');
    }
    *out = v;
    return true;
}

IER load_rules() {
    g_rules.lines.clear();
    g_rules.loaded = true;
    bool connected = sysbit(AuxBit::Connected);
    ScratchMark m = scr_mark();
    StrRef name = dict_def_name(env_prefix(), connected ? kRuleFileSql : kRuleFilePlain);
    StrRef found = sr_ok(name) ? env_find(name) : name;
    uint16_t h = sr_ok(found) && found.n ? f_open(found, fmode::ReadOnly | fmode::Quiet) : kBadHandle;
    scr_release(m);
    if (h == kBadHandle) return 0;  // no rules: nothing to run
    IER st = 0;
    for (;;) {
        ScratchMark lm = scr_mark();
        StrRef l = f_read_line(h);
        if (!sr_ok(l)) {
            IER rs = sr_status(l);
            scr_release(lm);
            if (rs != ier::DiskIO) st = rs;  // 130 is the end of the file
            break;
        }
        std::string_view line = sv(l);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        RuleLine r;
        if (line.size() > 4 && two_digits(line.substr(0, 2), &r.file) && two_digits(line.substr(2, 2), &r.rule)) {
            r.text = std::string(trimmed(line.substr(4)));
            if (!r.text.empty()) g_rules.lines.push_back(std::move(r));
        }
        scr_release(lm);
    }
    f_close(h);
    return st;
}

IER ensure_rules(int file) {
    if (g_rules.stamps.size() <= static_cast<size_t>(file)) g_rules.stamps.resize(static_cast<size_t>(file) + 1, 0);
    if (!g_rules.loaded || g_rules.stamps[static_cast<size_t>(file)] != dict_stamp(file)) {
        // Any structure opened anew may be another file under the number.
        if (g_rules.loaded && g_rules.stamps[static_cast<size_t>(file)] != 0) g_rules.loaded = false;
        if (!g_rules.loaded)
            if (IER st = load_rules()) return st;
        g_rules.stamps[static_cast<size_t>(file)] = dict_stamp(file);
    }
    return 0;
}

bool rule_wanted(int rule, std::string_view list) {
    if (rule == 0) return true;
    size_t pos = 0;
    while (pos <= list.size()) {
        size_t end = list.find_first_of(",;", pos);
        if (end == std::string_view::npos) end = list.size();
        std::string_view item = trimmed(list.substr(pos, end - pos));
        int n = 0;
        bool num = !item.empty();
        for (char ch : item) {
            if (ch < '0' || ch > '9') num = false;
            else n = n * 10 + (ch - '0');
            if (n > 99) num = false;
        }
        if (num && n == rule) return true;
        pos = end + 1;
    }
    return false;
}

// ------------------------------------------------------------ relations

// The relation entry "<target>R<relation>K<key>=<expression>" of the
// source's relation text (entries separated by ':' outside quotes and
// parentheses).
}  // namespace

IER rel_entry(int source, int target, int relation, int* key, std::string* expr) {
    std::string_view all = sv(dict_relations(source));
    std::string want = std::to_string(target) + "R" + std::to_string(relation) + "K";
    size_t pos = 0;
    while (pos < all.size()) {
        size_t end = pos;
        int depth = 0;
        char quote = 0;
        for (; end < all.size(); end++) {
            char ch = all[end];
            if (quote) {
                if (ch == quote) quote = 0;
            } else if (ch == '\'' || ch == '"') {
                quote = ch;
            } else if (ch == '(') {
                depth++;
            } else if (ch == ')') {
                depth--;
            } else if (ch == ':' && depth <= 0) {
                break;
            }
        }
        std::string_view item = trimmed(all.substr(pos, end - pos));
        if (item.substr(0, want.size()) == want) {
            std::string_view rest = item.substr(want.size());
            size_t eq = rest.find('=');
            int k = 0;
            bool ok = eq != std::string_view::npos && eq > 0;
            for (size_t i = 0; ok && i < eq; i++) {
                if (rest[i] < '0' || rest[i] > '9') ok = false;
                else k = k * 10 + (rest[i] - '0');
                if (k > 99) ok = false;
            }
            if (ok) {
                *key = k;
                *expr = std::string(rest.substr(eq + 1));
                return 0;
            }
        }
        pos = end + 1;
    }
    return err_raise(ier::BADINPUTDATA, mod::DataFile, "FILEREL: no relation " + want + " in " +
                                                           std::string(sv(dict_name(source))));
}

IER rel_key_value(int source, const std::string& expr, std::string* out) {
    int16_t cur = sysv_get(sysv::CURFIL);
    sysv_set(sysv::CURFIL, static_cast<int16_t>(source));
    ScratchMark m = scr_mark();
    StrRef v = ex_text(sr(expr));
    IER st = sr_ok(v) ? IER(0) : sr_status(v);
    if (!st) *out = text_of(v);
    scr_release(m);
    sysv_set(sysv::CURFIL, cur);
    return st;
}

namespace {

IER exec(const std::string& s, long long* rows = nullptr) {
    if (s.size() > kStrMax) return err_raise(ier::STROUTBOUND, mod::DataFile, "statement too long");
    return sql_exec(sr(s), kSqlChoose, rows);
}

// A query whose one row is not wanted, on a slot of its own; the slots
// and _SQLSTK as they were.
IER exec_aside(const std::string& s) {
    int16_t before = sysv_get(sysv::SQLSTK);
    int slot = sql_free_slot();
    if (slot < 0) return err_raise(ier::DATAOUTBOUND, mod::DataFile, "no free result slot");
    IER st = sql_exec(sr(s), slot);
    if (st == 0) sql_release(slot);
    sysv_set(sysv::SQLSTK, before);
    return st == ier::EndOfFile ? IER(0) : st;
}

// The blank record of `file` with a key value, as the column list and
// values of an INSERT; the record buffer is left as it was.
IER blank_row(int file, int key, const std::string& value, std::string* cols, std::string* vals) {
    std::string cur = text_of(dict_record(file, 1)), saved = text_of(dict_record(file, 2));
    dict_clear_record(file);
    IER st = dict_set_key(file, key, sr(value));
    cols->clear();
    vals->clear();
    int n = rec_stored_fields(file);
    for (int k = 1; k <= n && !st; k++) {
        FieldInfo fi;
        dict_field(file, k, &fi);
        std::string v;
        if ((st = rec_field_sql(file, k, 1, &v))) break;
        if (k > 1) {
            *cols += ',';
            *vals += ',';
        }
        *cols += sql_name(sv(fi.name));
        *vals += v;
    }
    dict_put_record(file, sr(saved));
    dict_save_record(file);
    dict_put_record(file, sr(cur));
    return st;
}

// Is the first operand of a list a field of `file` followed by '='?
bool is_set_form(int file, StrRef list) {
    ExToken tk;
    if (ex_scan(list, 0, &tk) || tk.paren) return false;
    if (tk.op != exop::Assign && tk.op != exop::Eq) return false;
    std::string_view name = trimmed(sv(tk.operand));
    size_t open = name.find('{');
    if (open == std::string_view::npos || open == 0 || name.back() != '}') return false;
    int f = 0, fld = 0;
    if (dict_resolve(sr(name.substr(open + 1, name.size() - open - 2)), sr(name.substr(0, open)), &f, &fld)) return false;
    return f == file;
}

// The SET list of a relation on the server: the expression form
// translated, or an expression whose text value is the list as SQL (rule
// files written for the server).
IER relation_set(int target, StrRef assignments, std::string* out) {
    if (is_set_form(target, assignments)) return rel_set_sql(target, assignments, out);
    ScratchMark m = scr_mark();
    Value v;
    IER st = ex_eval(assignments, &v);
    if (st >= 122 && st != ier::NullExpression) {
        scr_release(m);
        return st;
    }
    if (!v.is_text()) {
        scr_release(m);
        return err_raise(ier::BADINPUTDATA, mod::DataFile, "FILEREL: no SET list: " + text_of(assignments));
    }
    *out = text_of(v.text);
    scr_release(m);
    return 0;
}

// Step 3 of a relation during the rules: the related rows change on the
// server; a missing row is created first when the options ask for it.
IER relate_on_server(int target, int key, const std::string& value, int flags, StrRef assignments) {
    if (blank(sv(assignments))) return 0;
    std::string set, keycond;
    if (IER st = relation_set(target, assignments, &set)) return st;
    if (trimmed(set).empty()) return 0;
    if (IER st = rec_key_condition(target, key, sr(value), sqlop::Eq, &keycond)) return st;
    if (keycond.empty()) return 0;
    std::string table = sql_name(sv(dict_name(target)));
    std::string update = "UPDATE ONLY " + table + " SET " + set + " WHERE " + keycond + ";";
    long long rows = 0;
    if (IER st = exec(update, &rows)) return st;
    if (rows > 0 || !(flags & relopt::Create)) return 0;
    // Two instances may create the same row at once: the creation is
    // serialised by a lock that lasts to the end of the transaction (a key
    // that is not unique has no index to refuse the second row), and the
    // row is only inserted where none exists.
    std::string cols, vals;
    if (IER st = blank_row(target, key, value, &cols, &vals)) return st;
    std::string lock_key = std::string(sv(dict_name(target))) + '\x1f' + std::to_string(key) + '\x1f' + value;
    std::string lock_lit;
    if (IER st = sql_literal(lock_key, &lock_lit)) return st;
    if (IER st = exec_aside("SELECT pg_advisory_xact_lock(hashtext(" + lock_lit + "));")) return st;
    long long made = 0;
    if (IER st = exec("INSERT INTO " + table + " (" + cols + ") SELECT " + vals + " WHERE NOT EXISTS (SELECT 1 FROM ONLY " +
                          table + " WHERE " + keycond + ") ON CONFLICT DO NOTHING;",
                      &made))
        return st;
    if (made > 0) sysv_set(sysv::RELRES, relres::Created);
    return exec(update, &rows);
}

// Evaluates the assignments (they set fields of the target record).
IER assign(StrRef assignments) {
    if (blank(sv(assignments))) return 0;
    ScratchMark m = scr_mark();
    Value v;
    IER st = ex_eval(assignments, &v);
    scr_release(m);
    return st >= 128 || st == ier::UserCanceled ? st : IER(0);
}

IER browse(int target, int flags, StrRef assignments) {
    bool back = sysv_get(sysv::LASTKEY) == kLastKeyPageUp;
    IER st = 0;
    for (int i = 0; i < kBrowseMovesMax; i++) {
        st = rec_move(target, back ? mv::Prv : mv::Nxt);
        if (st || !(flags & relopt::Many)) break;
        IER c = ex_cond(assignments);
        if (c >= 122) {
            st = c;
            break;
        }
        if (c == 1) break;
    }
    sysv_set(sysv::RELRES, relres::Browsed);
    sysbit_clear(ScrBit::FieldLookup);
    return st;
}

// The first failure of a FILEREL while rules run: a rule gives a number,
// so the status of a relation inside it is kept here for the rule runner.
IER g_rule_failure = 0;
int g_rules_running = 0;

IER relate(int source, int target, int relation, int flags, StrRef assignments) {
    if (source < 1 || source > dict_count() || target < 1 || target > dict_count())
        return err_raise(ier::FILEOUTBOUND, mod::DataFile, "FILEREL");
    int key = 0;
    std::string expr, value;
    if (IER st = rel_entry(source, target, relation, &key, &expr)) return st;
    sysv_set(sysv::RELRES, relres::Read);
    if (IER st = rel_key_value(source, expr, &value)) return st;
    if (blank(value)) return 0;
    FileControl* c = rec_control(target);
    if (!c) return ier::FILEOUTBOUND;
    bool deleting = (flags & relopt::Delete) == relopt::Delete;
    if (sysbit(UpBit::RulesConnected) && !deleting) {
        if (c->mode & kModeReadOnly)
            return err_raise(ier::PermissionDenied, mod::DataFile, "read only: " + std::string(sv(dict_name(target))));
        return relate_on_server(target, key, value, flags, assignments);
    }

    int read_flags = 0;
    bool browse_on = sysbit(ScrBit::FieldLookup);
    if ((flags & relopt::GreaterEqual) && (browse_on || !blank(value))) read_flags |= rk::GreaterEqual;
    IER st = rec_read_key(target, key, sr(value), read_flags);
    if (st >= 128) return st;
    if (deleting) {
        // Only the record of the key itself: a neighbour found by a read
        // that came short (1) is never deleted.
        if (st != 0) return st;
        IER d = rec_write(rw::Delete, target, {}, {});
        if (d) return d;
        sysv_set(sysv::RELRES, relres::Deleted);
        return 0;
    }
    if (!(flags & relopt::Many)) {
        bool found = st == 0;
        bool missing = st == ier::KeyNotFound || st == ier::EndOfFile;
        if (found && !blank(sv(assignments))) {
            if (IER a = assign(assignments)) return a;
            IER w = rec_write(rw::Write, target, {}, {});
            if (w) return w;
            dict_save_record(target);
            c->status = 0;
        } else if (missing && (flags & relopt::Create)) {
            // A new record of its own: blank, with the key looked for, never
            // a copy of the neighbour a short read left in the buffer.
            dict_clear_record(target);
            if (IER k = dict_set_key(target, key, sr(value))) return k;
            if (IER a = assign(assignments)) return a;
            IER w = rec_write(rw::Insert, target, {}, {});
            if (w) return w;
            dict_save_record(target);
            c->status = 0;
            sysv_set(sysv::RELRES, relres::Created);
            return 0;
        }
    }
    if (st <= ier::EndOfFile && (flags & relopt::GreaterEqual) && browse_on) return browse(target, flags, assignments);
    return st;
}

// ------------------------------------------------------------ SET lists

IER set_expr(int file, std::string_view text, std::string* out, int depth);

IER untranslatable(std::string_view text);

bool names_field_of(int file, std::string_view name) {
    size_t open = name.find('{');
    if (open == std::string_view::npos || open == 0 || name.back() != '}') return false;
    int f = 0, fld = 0;
    return dict_resolve(sr(name.substr(open + 1, name.size() - open - 2)), sr(name.substr(0, open)), &f, &fld) == 0 &&
           f == file;
}

// True when a text refers to a field of `file` anywhere in it: a call's
// arguments have no SQL form, so such a call cannot become one value.
bool mentions(int file, StrRef text, int depth) {
    if (depth > kSetDepthMax) return true;
    size_t pos = 0;
    for (;;) {
        ExToken tk;
        if (ex_scan(text, pos, &tk)) return true;
        if (!tk.paren && names_field_of(file, trimmed(sv(tk.operand)))) return true;
        if (tk.paren && mentions(file, tk.inner, depth + 1)) return true;
        if (tk.op == kExEnd || tk.next <= pos) return false;
        pos = tk.next;
    }
}

IER set_operand(int file, const ExToken& tk, int sign, std::string* out, int depth) {
    std::string_view name = trimmed(sv(tk.operand));
    if (tk.paren && name.empty()) {
        std::string inner;
        if (IER st = set_expr(file, sv(tk.inner), &inner, depth + 1)) return st;
        *out = (sign < 0 ? "-(" : "(") + inner + ")";
        return 0;
    }
    size_t open = name.find('{');
    if (!tk.paren && open != std::string_view::npos && open > 0 && name.back() == '}') {
        int f = 0, fld = 0;
        if (dict_resolve(sr(name.substr(open + 1, name.size() - open - 2)), sr(name.substr(0, open)), &f, &fld) == 0 &&
            f == file) {
            FieldInfo fi;
            dict_field(f, fld, &fi);
            std::string col = sql_name(sv(fi.name));
            // A row created blank holds NULL where a total starts.
            if (sql_numeric_type(fi.type)) col = "COALESCE(" + col + ",0)";
            *out = (sign < 0 ? "-" : "") + col;
            return 0;
        }
    }
    if (tk.paren && mentions(file, tk.inner, depth)) return untranslatable(name);
    std::string whole = tk.paren ? std::string(name) + "(" + std::string(sv(tk.inner)) + ")" : std::string(name);
    ScratchMark m = scr_mark();
    Value v;
    IER st = ex_eval(sr(whole), &v);
    if (st >= 122 && st != ier::NullExpression) {
        scr_release(m);
        return st;
    }
    if (v.is_text()) {
        std::string t = text_of(v.text);
        if (t.empty()) {
            *out = "NULL";
        } else if (IER ls = sql_literal(t, out)) {
            scr_release(m);
            return ls;
        }
        if (sign < 0) *out = "-" + *out;
    } else {
        Num n = sign < 0 ? -v.num : v.num;
        *out = std::string(sv(num_plain(n, num_precis())));
    }
    scr_release(m);
    return 0;
}

std::string arith(int op) {
    switch (op) {
    case exop::Mul: return "*";
    case exop::Div: return "/";
    case exop::Add: return "+";
    case exop::Sub: return "-";
    default: return std::string();
    }
}

IER untranslatable(std::string_view text) {
    return err_raise(ier::BADINPUTDATA, mod::DataFile, "no SQL form: " + std::string(text));
}

// One expression of + - * / over operands; anything else has no SQL form.
IER set_expr(int file, std::string_view text, std::string* out, int depth) {
    if (depth > kSetDepthMax) return untranslatable(text);
    out->clear();
    StrRef t = sr(text);
    size_t pos = 0;
    int sign = 1;
    for (;;) {
        ExToken tk;
        if (IER st = ex_scan(t, pos, &tk)) return st;
        bool empty = trimmed(sv(tk.operand)).empty() && !tk.paren;
        if (empty && (tk.op == exop::Sub || tk.op == exop::Add)) {
            if (tk.op == exop::Sub) sign = -sign;
            pos = tk.next;
            continue;
        }
        if (empty) return untranslatable(text);
        std::string o;
        if (IER st = set_operand(file, tk, sign, &o, depth)) return st;
        sign = 1;
        *out += o;
        if (tk.op == kExEnd) return 0;
        std::string op = arith(tk.op);
        if (op.empty()) return untranslatable(text);
        *out += " " + op + " ";
        pos = tk.next;
    }
}

}  // namespace

// ------------------------------------------------------------ interfaces

IER rel_set_sql(int file, StrRef list, std::string* out) {
    out->clear();
    if (!sr_ok(list)) return sr_status(list);
    std::string_view all = sv(list);
    size_t pos = 0;
    // Items end at ',' or ';' outside quotes and parentheses, as the
    // evaluator reads them.
    while (pos < all.size()) {
        ExToken tk;
        if (IER st = ex_scan(list, pos, &tk)) return st;
        if (tk.paren || (tk.op != exop::Assign && tk.op != exop::Eq)) return untranslatable(all.substr(pos));
        std::string_view name = trimmed(sv(tk.operand));
        size_t open = name.find('{');
        int f = 0, fld = 0;
        if (open == std::string_view::npos || open == 0 || name.back() != '}' ||
            dict_resolve(sr(name.substr(open + 1, name.size() - open - 2)), sr(name.substr(0, open)), &f, &fld) ||
            f != file)
            return untranslatable(name);
        // The right side runs to the end of the item.
        size_t start = tk.next, end = start;
        for (;;) {
            ExToken r;
            if (IER st = ex_scan(list, end, &r)) return st;
            if (r.op == kExEnd) {
                end = all.size();
                break;
            }
            if (r.op == kExEndPart) {
                end = r.next;
                break;
            }
            end = r.next;
        }
        std::string_view rhs = all.substr(start, end - start);
        bool more = !rhs.empty() && (rhs.back() == ',' || rhs.back() == ';');
        if (more) rhs.remove_suffix(1);
        FieldInfo fi;
        dict_field(f, fld, &fi);
        std::string value;
        if (IER st = set_expr(file, rhs, &value, 0)) return st;
        if (!out->empty()) *out += ',';
        *out += sql_name(sv(fi.name)) + " = " + value;
        pos = end;
        if (!more) break;
    }
    if (out->empty()) return untranslatable(all);
    return 0;
}

IER rel_server_update(int file, int key, StrRef low, StrRef high, StrRef condition, StrRef list, bool translate,
                      long long* rows) {
    if (rows) *rows = 0;
    FileControl* c = rec_control(file);
    if (!c) return ier::FILEOUTBOUND;
    if (c->mode & kModeReadOnly)
        return err_raise(ier::PermissionDenied, mod::DataFile, "read only: " + std::string(sv(dict_name(file))));
    if (key <= 0) key = c->key;
    std::string set;
    if (translate) {
        if (IER st = rel_set_sql(file, list, &set)) return st;
    } else {
        set = text_of(list);
    }
    std::string cond, where;
    if (condition.n)
        if (IER st = rec_filter(condition, &cond)) return st;
    if (blank(sv(low)) && blank(sv(high))) where = cond;
    else if (IER st = rec_range(file, key, low, high, sqlop::Ge, sr(cond), &where)) return st;
    std::string s = "UPDATE ONLY " + sql_name(sv(dict_name(file))) + " SET " + set +
                    (where.empty() ? std::string() : " WHERE " + where) + ";";
    return exec(s, rows);
}

IER rel_rule_text(int file, StrRef rules, std::string* out) {
    out->clear();
    if (IER st = ensure_rules(file)) return st;
    for (const RuleLine& r : g_rules.lines) {
        if (r.file != file || !rule_wanted(r.rule, sv(rules))) continue;
        if (!out->empty()) *out += ';';
        *out += r.text;
    }
    return 0;
}

IER rel_rules(int file, StrRef rules, int sign) {
    if (!sysbit(UpBit::RelationalUpdate)) return 0;
    std::string text;
    if (IER st = rel_rule_text(file, rules, &text)) return st;
    if (text.empty()) return 0;
    bool server_before = sysbit(UpBit::RulesConnected);
    sysbit_set(UpBit::RulesConnected, sysbit(AuxBit::Connected));
    sysv_set(sysv::SGN, static_cast<int16_t>(sign));
    IER outer_failure = g_rule_failure;
    g_rule_failure = 0;
    g_rules_running++;
    ScratchMark m = scr_mark();
    Value v;
    IER st = ex_eval(sr(text), &v);
    scr_release(m);
    g_rules_running--;
    if (st == ier::NullExpression || st < 122) st = 0;
    if (!st) st = g_rule_failure;
    g_rule_failure = outer_failure;
    sysv_set(sysv::SGN, 0);
    sysbit_set(UpBit::RulesConnected, server_before);
    return st;
}

void rel_forget_rules() { g_rules = RuleStore{}; }

IER rel_relate(int source, int target, int relation, int flags, StrRef assignments) {
    IER st = relate(source, target, relation, flags, assignments);
    // Inside a rule the status is only the value of FILEREL: the runner
    // learns of a failure here.
    if (g_rules_running && st >= 128 && !g_rule_failure) g_rule_failure = st;
    return st;
}

IER rel_command(int code, const ArgumentList& a) {
    if (code != kw::RC_UPDATE) return ier::NotMine;
    int file = a.count >= 1 && !a.arg[0].is_text && a.arg[0].num ? a.arg[0].num : sysv_get(sysv::CURFIL);
    if (a.count >= 1 && a.arg[0].is_text && a.arg[0].text.n) file = dict_file_number(a.arg[0].text);
    long long rows = 0;
    return rel_server_update(file, arg_num(a, 1), arg_text(a, 2), arg_text(a, 3), arg_text(a, 4), arg_text(a, 5), true,
                             &rows);
}

bool rel_present(int file, StrRef rules) {
    if (!sysbit(UpBit::RelationalUpdate)) return false;
    std::string text;
    // A rule file that cannot be read is no reason to skip the write's
    // unit: the rules then report it.
    if (rel_rule_text(file, rules, &text)) return true;
    return !text.empty();
}



}  // namespace rt
