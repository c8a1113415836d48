// Balance lines of financial statements: AcFullBalance computes every line
// of the balance definition on the auxiliary stack into the accumulators
// _# (this period, and one year earlier 128 elements higher), with the
// line names in _ACUMX$; AcBLabel tests lines; the statement file is
// refreshed from its template.
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "apps/ledger/cofn.h"
#include "apps/ledger/cototals.h"
#include "platform/fs.h"
#include "runtime/core/env.h"
#include "runtime/core/list.h"
#include "runtime/core/log.h"
#include "runtime/core/msg.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/core/strtab.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fixed.h"
#include "runtime/expr/fnimpl.h"
#include "runtime/expr/ftype.h"
#include "runtime/expr/vars.h"

namespace rt {

namespace {

// Log target set by AcFullBalance for its run; each item with movement and each accumulator update
// becomes one line in it.
constexpr std::string_view kBalanceLog = "BALANCE_LOG.TXT";
// Only AcBLabel checks against it, for the previous-year element it derives from _LB.
constexpr int kAccLastElement = 256;  // _# holds elements 0..256
// Item kinds run from 1 to this value. An item such as "4000;7", or one whose kind is not a number
// (atoi gives 0), fails with BADINPUTDATA before any totals are read.
constexpr int kLineItemKinds = 6;

// Strips blanks only, not tabs. It upper-cases through unsigned char so that high bytes never
// reach toupper as negative values. It is the key of every case-insensitive name match here.
std::string upper_trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    std::string u(s);
    for (char& ch : u) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return u;
}

// Fields are copied out of scratch memory before the mark is released. An empty text gives no
// fields, whatever the list routines count for it.
std::vector<std::string> split(std::string_view text, char sep) {
    std::vector<std::string> out;
    ScratchMark m = scr_mark();
    int n = lst_count(sr(text), sep);
    for (int i = 1; i <= n; i++) out.emplace_back(sv(lst_field(sr(text), i, sep)));
    scr_release(m);
    if (text.empty()) out.clear();
    return out;
}

// Drops one pair of enclosing quotes only when both ends hold the same quote sign. "'abc" stays as
// it is, and so does " 'x'", because blanks are not trimmed.
std::string unquote(std::string s) {
    if (s.size() >= 2 && (s.front() == '\'' || s.front() == '"') && s.back() == s.front()) return s.substr(1, s.size() - 2);
    return s;
}

// The balance definition: the top item of the auxiliary stack.
std::string definition() { return std::string(sv(st_top(grp::StkAux))); }

// The value of a line name in the definition ("" when it has none).
std::string line_value(const std::string& def, std::string_view name) {
    // The first matching line wins. The value is everything after the first '=', untrimmed: for
    // "SALES = Sales,'70;2'" and the name "sales" it is " Sales,'70;2'".
    std::string want = upper_trim(name);
    for (const std::string& line : split(def, ':')) {
        size_t eq = line.find('=');
        if (eq != std::string::npos && upper_trim(line.substr(0, eq)) == want) return line.substr(eq + 1);
    }
    return "";
}

std::string var_text(const char* name) {
    Value v;
    if (var_read(sr(name), &v) || !v.is_text()) return "";
    return std::string(sv(v.text));
}

// A text element counts as 0, and *now receives the new sum for the log. A failure before the
// write leaves the element unchanged.
IER acc_add(int element, Num v, Num* now) {
    if (IER st = fn_acc_ready()) return st;
    Value cur;
    if (IER st = var_array_read(sr("_#("), &element, 1, &cur)) return st;
    Num sum = 0;
    if (IER st = num_add(cur.is_text() ? 0 : cur.num, v, &sum)) return st;
    *now = sum;
    return var_array_write(sr("_#("), &element, 1, Value::number(sum));
}

IER acc_get(int element, Num* out) {
    *out = 0;
    if (IER st = fn_acc_ready()) return st;
    Value cur;
    if (IER st = var_array_read(sr("_#("), &element, 1, &cur)) return st;
    *out = cur.is_text() ? 0 : cur.num;
    return 0;
}

std::string num_str(Num v) {
    ScratchMark m = scr_mark();
    std::string s(sv(num_plain(v, num_precis())));
    scr_release(m);
    return s;
}

// One pass over the balance lines from..to into the elements at offset.
IER balance_pass(const std::string& def, int32_t from, int32_t to, int selector, int offset) {
    // Read once and kept locally. Each lookup may append a name, and the copy is written back to
    // _ACUMX$ at once, so the second pass starts from the positions the first pass handed out.
    std::string names = var_text("_ACUMX$");
    for (const std::string& line : split(def, ':')) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string name = line.substr(0, eq);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        while (!name.empty() && name.front() == ' ') name.erase(0, 1);
        if (name.empty()) continue;
        // Looked up again by name, without case. Its second comma field, unquoted, is the item
        // list; a line with fewer fields has no items.
        std::string value = line_value(def, name);
        std::vector<std::string> fields = split(value, ',');
        std::string items = fields.size() >= 2 ? unquote(fields[1]) : "";
        Num b = 0;
        for (const std::string& item : split(items, ',')) {
            // Items are "account;kind": an empty account is skipped and a missing kind counts as
            // 1.
            std::vector<std::string> parts = split(item, ';');
            if (parts.empty() || parts[0].empty()) continue;
            int kind = parts.size() >= 2 ? std::atoi(parts[1].c_str()) : 1;
            CoTotals t;
            // co_balance_add folds the item's credit and debit for from..to into the line balance
            // b, according to the item's kind.
            IER st = kind >= 1 && kind <= kLineItemKinds ? co_totals(parts[0], from, to, "", selector, &t)
                                                         : IER(ier::BADINPUTDATA);
            if (!st) st = co_balance_add(kind, t.credit, t.debit, &b);
            // A failing item stops the whole call; elements already written for earlier lines keep
            // their values.
            if (st) return err_detail(st, "balance item " + item + " of line " + name);
            if (t.credit || t.debit) {
                char buf[160];
                snprintf(buf, sizeof buf, ";%-15s   %10s   %10s   %10s", item.c_str(), num_str(t.credit).c_str(),
                         num_str(t.debit).c_str(), num_str(b).c_str());
                log_text(std::string_view(buf), logcat::General);
            }
        }
        // A line that nets to zero gives neither its name nor its parents a position.
        if (b == 0) continue;
        // The line and each prefix ending before an underscore all receive b. For "A_B_C", the
        // elements of A_B_C, A_B and A all grow by the same amount.
        std::vector<std::string> chain{name};
        for (const std::string& p : co_parents(name)) chain.push_back(p);
        for (const std::string& n : chain) {
            int pos = 0;
            if (IER st = co_name_pos(&names, n, &pos)) return err_detail(st, "balance line " + n + ": no element left");
            if (IER st = var_assign(sr("_ACUMX$"), Value::of_text(sr(names)))) return st;
            Num now = 0;
            // Offset 0 writes this year at the name's position. kPrevYearOffset writes the
            // previous year at the same position shifted, so one position serves both years.
            if (IER st = acc_add(pos + offset, b, &now)) return st;
            char buf[160];
            snprintf(buf, sizeof buf, "'(%s)';_#(%d)=%s", n.c_str(), pos + offset, num_str(now).c_str());
            log_text(std::string_view(buf), logcat::General);
        }
    }
    return 0;
}

// The statement file made again from its template: lines holding the
// marker are filled in, the others kept from the file as it stands.
// The template of a statement file: the file of that name in a folder of
// the documents path, else in the current folder, never the statement
// file itself.
std::string template_path(const std::string& base, const std::string& target) {
    std::vector<std::string> folders;
    ScratchMark m = scr_mark();
    StrRef path = env_get(env::DocPath);
    int n = lst_count(path);
    for (int k = 1; k <= n; k++) folders.emplace_back(sv(str_unquote(str_trim(lst_field(path, k)))));
    scr_release(m);
    folders.push_back(plat::current_folder());
    // Null when the statement file does not exist yet; then nothing compares equal, and the first
    // existing candidate is taken.
    char* real_target = realpath(target.c_str(), nullptr);
    std::string found;
    for (const std::string& f : folders) {
        if (f.empty()) continue;
        std::string cand = plat::os_path(f + "/" + base);
        if (!plat::file_exists(cand)) continue;
        char* real = realpath(cand.c_str(), nullptr);
        // Comparing resolved paths catches the statement file reached through another spelling or
        // a link, so a file is never its own template.
        bool same = real && real_target && std::string(real) == real_target;
        std::free(real);
        if (!same) {
            found = cand;
            break;
        }
    }
    std::free(real_target);
    return found;
}

IER refresh_file(const std::string& file, const std::string& marker) {
    std::string target = plat::os_path(file);
    // Without a '/', npos + 1 wraps to 0 and the whole path becomes the base name.
    std::string base = target.substr(target.find_last_of('/') + 1);
    std::string tpl_path = template_path(base, target);
    FILE* tpl = tpl_path.empty() ? nullptr : std::fopen(tpl_path.c_str(), "rb");
    if (!tpl) return err_detail(ier::FileIO, "no template for the statement file " + file);
    // Splits on LF and drops one CR before it. A last line with no terminator is kept only if it
    // is non-empty.
    auto read_lines = [](FILE* f) {
        std::vector<std::string> lines;
        std::string cur;
        int ch;
        while ((ch = std::fgetc(f)) != EOF) {
            if (ch == '\n') {
                if (!cur.empty() && cur.back() == '\r') cur.pop_back();
                lines.push_back(cur);
                cur.clear();
            } else {
                cur += static_cast<char>(ch);
            }
        }
        if (!cur.empty()) lines.push_back(cur);
        return lines;
    };
    std::vector<std::string> tl = read_lines(tpl);
    std::fclose(tpl);
    std::vector<std::string> old;
    if (FILE* f = std::fopen(target.c_str(), "rb")) {
        old = read_lines(f);
        std::fclose(f);
    }
    std::string data;
    // The result has the template's line count, and old lines are matched by index only. A 12-line
    // file under a 10-line template therefore loses its last two lines.
    for (size_t i = 0; i < tl.size(); i++) {
        if (!marker.empty() && tl[i].find(marker) != std::string::npos) {
            ScratchMark k = scr_mark();
            // The template line is expanded, not the old one. A failing status returns before
            // anything is written.
            StrRef filled = ex_brackets(sr(tl[i]), brk::Plain);
            IER st = sr_status(filled);
            std::string line(sv(filled));
            scr_release(k);
            if (st) return st;
            data += line;
        } else {
            data += i < old.size() ? old[i] : tl[i];
        }
        data += "\r\n";
    }
    // A temporary file in the same folder renamed over the old one: the
    // statement file is never lost half-way.
    if (plat::rewrite_file(target, data) != 0) return err_detail(ier::FileIO, "statement file " + target);
    return 0;
}

}  // namespace

// "A_B_C" gives "A_B" then "A", and "A__B" gives "A_" then "A". An underscore at the start stops
// the cutting, so "_X" has no parents.
std::vector<std::string> co_parents(std::string_view name) {
    std::vector<std::string> out;
    std::string n(name);
    for (size_t cut = n.rfind('_'); cut != std::string::npos && cut > 0; cut = n.rfind('_')) {
        n.resize(cut);
        out.push_back(n);
    }
    return out;
}

IER co_name_pos(std::string* names, std::string_view name, int* pos) {
    std::string want = upper_trim(name);
    std::vector<std::string> list = split(*names, ',');
    int i = 0;
    for (; i < static_cast<int>(list.size()); i++)
        if (upper_trim(list[static_cast<size_t>(i)]) == want) break;
    // Position 129 on would reach the previous year's first element.
    if (i >= kPrevYearOffset) return ier::DIMSTRUCERROR;
    // Names are matched without case but appended in the spelling given. A new name takes the old
    // list size as its index. The limit is tested first, so this function never takes the list
    // past kPrevYearOffset names.
    if (i == static_cast<int>(list.size())) *names += (names->empty() ? "" : ",") + std::string(name);
    *pos = i;
    return 0;
}

// With the names "SALES,COST", "_#('SALES')-_#('COST')" becomes "_#(0)-_#(1)". Names in _#('...')
// references get positions first. The replacement then needs the list's exact spelling, and it
// replaces the quoted name wherever it stands.
IER co_postcalc_text(std::string* names, std::string_view text, std::string* out) {
    std::string t(text);
    const std::string ref = "_#('";
    for (size_t at = t.find(ref); at != std::string::npos; at = t.find(ref, at + ref.size())) {
        size_t end = t.find('\'', at + ref.size());
        if (end == std::string::npos) break;
        int pos = 0;
        if (IER st = co_name_pos(names, t.substr(at + ref.size(), end - at - ref.size()), &pos)) return st;
    }
    std::vector<std::string> list = split(*names, ',');
    // From the last name to the first, so that "A" does not eat into "'A_B'".
    for (int i = static_cast<int>(list.size()) - 1; i >= 0; i--) {
        std::string q = "'" + list[static_cast<size_t>(i)] + "'", num = std::to_string(i);
        for (size_t at = t.find(q); at != std::string::npos; at = t.find(q, at + num.size())) t.replace(at, q.size(), num);
    }
    *out = t;
    return 0;
}

// AcFullBalance(from; to [; selector [; file [; marker [; post-calculation]]]])
IER co_fn_full_balance(const FnCall& c, Value* r) {
    // The selector and the post-calculation number are read through num, so a text value there
    // silently becomes the default.
    if (!fn_count_ok(c, 2, 6)) return ier::SINTAXERROR;
    for (int i : {0, 1, 3, 4})
        if (fn_arg_present(c, i) && !fn_arg_is_text(c, i)) return ier::SINTAXERROR;
    auto arg = [&](int i) { return fn_arg_present(c, i) ? std::string(sv(fn_arg_text(c, i))) : std::string(); };
    auto num = [&](int i, long long def) { return fn_arg_present(c, i) && !fn_arg_is_text(c, i) ? fn_arg_int(c, i, def) : def; };
    int32_t from = 0, to = 0;
    if (IER st = co_date(arg(0), &from)) return st;
    if (IER st = co_date(arg(1), &to)) return st;
    long long sel = num(2, kSelOrdinary);
    int selector = sel == -1 ? kSelAll : static_cast<int>(sel);
    long long post = num(5, 0);
    {
        ScratchMark m = scr_mark();
        log_set_file(sr(kBalanceLog));
        scr_release(m);
    }
    Value v;
    // Evaluated for its effect before the name list is emptied; a non-zero status ends the call.
    if (IER st = ex_eval(sr("_#('CLS')"), &v)) return st;
    // Positions restart at 0, in the order in which lines first get a non-zero value.
    if (IER st = var_assign(sr("_ACUMX$"), Value::of_text(sr_empty()))) return st;
    std::string def = definition();
    if (IER st = balance_pass(def, from, to, selector, 0)) return st;
    int32_t pf = 0, pt = 0;
    // Both bounds move by -1 in dt_arith's unit 4, for the second pass.
    if (IER st = dt_arith(from, -1, 4, &pf)) return st;
    if (IER st = dt_arith(to, -1, 4, &pt)) return st;
    if (IER st = balance_pass(def, pf, pt, selector, kPrevYearOffset)) return st;
    *r = Value::number(num_from_int(1, num_precis()));
    if (post != 0) {
        // Post-calculation 3, for example, reads POSTCLC3$. An unset or empty text skips the step,
        // and only an error status of the expression stops the call.
        std::string name = "POSTCLC" + std::to_string(post) + "$";
        std::string text = var_text(name.c_str());
        if (!text.empty()) {
            std::string names = var_text("_ACUMX$"), expr;
            if (IER st = co_postcalc_text(&names, text, &expr)) return st;
            // Stored before evaluation, so every substituted index already belongs to a name.
            if (IER st = var_assign(sr("_ACUMX$"), Value::of_text(sr(names)))) return st;
            ScratchMark m = scr_mark();
            Value pv;
            IER st = ex_eval(sr(expr), &pv);
            scr_release(m);
            if (ier_is_error(st)) return st;
        }
    }
    std::string file = arg(3);
    while (!file.empty() && file.back() == ' ') file.pop_back();
    if (!file.empty())
        if (IER st = refresh_file(file, arg(4))) return st;
    return 0;
}

// AcBLabel(name) or AcBLabel(name; operator; name)
IER co_fn_blabel(const FnCall& c, Value* r) {
    if (c.argc != 1 && c.argc != 3) return ier::SINTAXERROR;
    for (int i = 0; i < c.argc; i++)
        if (!fn_arg_is_text(c, i)) return ier::SINTAXERROR;
    Value lb;
    long long prev_off = kPrevYearOffset;
    // A numeric _LB replaces the previous-year offset for this call; a text value or a failed read
    // keeps kPrevYearOffset.
    if (var_read(sr("_LB"), &lb) == 0 && !lb.is_text()) prev_off = num_int_part(lb.num, num_precis());
    std::string names = var_text("_ACUMX$");
    // A name with no position gives 0 for both years, without error. The previous-year element is
    // the position plus the offset, checked against 0..kAccLastElement: _LB at -200 and position 5
    // give -195, which fails with DATAOUTBOUND.
    auto values = [&](std::string_view name, Num* cur, Num* prev) -> IER {
        *cur = *prev = 0;
        std::string want = upper_trim(name);
        std::vector<std::string> list = split(names, ',');
        for (size_t i = 0; i < list.size(); i++) {
            if (upper_trim(list[i]) != want) continue;
            if (IER st = acc_get(static_cast<int>(i), cur)) return st;
            long long e = static_cast<long long>(i) + prev_off;
            if (e < 0 || e > kAccLastElement) return ier::DATAOUTBOUND;
            return acc_get(static_cast<int>(e), prev);
        }
        return 0;
    };
    std::string a(sv(fn_arg_text(c, 0)));
    Num ac = 0, ap = 0;
    if (IER st = values(a, &ac, &ap)) return st;
    bool yes = false;
    if (c.argc == 1) {
        // True when either year is non-zero. _LTEXT$ gets the unquoted first field of the name's
        // definition line, or "" when there is no such line.
        yes = ac != 0 || ap != 0;
        std::vector<std::string> f = split(line_value(definition(), a), ',');
        std::string desc = f.empty() ? "" : unquote(f[0]);
        if (IER st = var_assign(sr("_LTEXT$"), Value::of_text(sr(desc)))) return st;
    } else {
        std::string op = upper_trim(sv(fn_arg_text(c, 1)));
        Num bc = 0, bp = 0;
        if (IER st = values(sv(fn_arg_text(c, 2)), &bc, &bp)) return st;
        // True when the comparison holds for either year. Both names are read first, so a read
        // failure is reported ahead of a bad operator.
        if (op == ">=")
            yes = ac >= bc || ap >= bp;
        else if (op == "<")
            yes = ac < bc || ap < bp;
        else
            return ier::SINTAXERROR;
    }
    *r = Value::number(num_from_int(yes ? 1 : 0, num_precis()));
    return 0;
}

}  // namespace rt
