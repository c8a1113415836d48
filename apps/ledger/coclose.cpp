// The year closing, its undo, the regeneration of balances and the
// renumbering of entries.
//
// Each action is one transaction. A closing that fails or is cancelled at
// any step rolls back every line it wrote, so running it again never
// doubles them; FAPE$ is stored only once the commit has succeeded. The
// journal lines are written through the entries file with the file's
// relational-update rules, so the period totals and the accounts move
// with them inside the same transaction, and deleting a line runs the
// same rules with the sign -1.
#include "apps/ledger/coclose.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "apps/ledger/cofn.h"
#include "apps/ledger/cototals.h"
#include "runtime/core/env.h"
#include "runtime/core/file.h"
#include "runtime/core/list.h"
#include "runtime/core/msg.h"
#include "runtime/core/msgbox.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/core/strtab.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/appstart.h"
#include "runtime/data/dict.h"
#include "runtime/data/rec.h"
#include "runtime/data/recrel.h"
#include "runtime/data/recscan.h"
#include "runtime/data/recsql.h"
#include "runtime/data/sql.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fixed.h"
#include "runtime/expr/ftype.h"
#include "runtime/expr/vars.h"
#include "runtime/script/programs.h"
#include "runtime/ui/progress.h"
#include "runtime/ui/screen.h"
#include "runtime/ui/sevent.h"

namespace rt {

// Listed in step order, Amor to Regen; the closing selects section k before running step k.
const std::string_view kCcCloseSections = "AMOR,STOCK,TAX,LOWI,RESET,CLOSE,OPEN,REGEN";
// cc_undo selects UNCLOSE and UNOPEN for its two deletes, then installs kCcRegenSections for the
// rebuild.
const std::string_view kCcUndoSections = "UNCLOSE,UNOPEN,REGEN";
// regen_in selects RESETBAL, REGENBAL and FITACC as sections 1 to 3.
const std::string_view kCcRegenSections = "RESETBAL,REGENBAL,FITACC";
// Deleted and created empty at the start of every closing.
const std::string_view kCcCloseLog = "CLOSEYEAR.LOG";

namespace {

// Program parameters by number.
namespace prm {
// Numbers passed to param_value to read one parameter of the program text.
enum : int { Set = 12, Open = 13, RelOpt = 22, Cond = 74, Index = 94, RdExp = 108, WrExp = 109, RdCond = 111,
             Struct = 116 };
}
// Messages.
constexpr int kMsgCancelled = 6, kMsgNotDefined = 10, kMsgInProgress = 16;

// Field k is the condition that switches step k on. _CIER guards both Reset and Close, and the
// constant 1 keeps step 8 always on.
constexpr std::string_view kStepSwitches = "_AMOR,_EXIS,_TASA,_PEGA,_CIER,_CIER,_APER,1";
// The leading empty field lets step k take field k + 1, so step 1 runs COAMORT.PRC; steps 4 to 8
// take no field.
constexpr std::string_view kStepProcedures = ",COAMORT.PRC,COSTOCK.PRC,COTAXES.PRC";
// %s becomes 2 or 4, and both files of the pair are read into one definition.
constexpr std::string_view kBalanceFiles = "COBAL%s1.DAT,COBAL%s2.DAT";
// Indexed by the step number minus one. Each line begins with CR LF, so it starts a new line in
// the log.
const char* const kStepLines[kCcSteps] = {
    "\r\nStep#1. Amortization %s", "\r\nStep#2. Stocks %s",         "\r\nStep#3. Taxes %s",
    "\r\nStep#4. Loss & Profits %s", "\r\nStep#5. Reset Accounts %s", "\r\nStep#6. Close Year %s",
    "\r\nStep#7. Open Year %s",     "\r\nStep#8. Set account balances %s"};
enum Step : int { Amor = 1, Stock, Tax, Lowi, Reset, Close, Open, Regen };
// Each step's share of the bar. Every pass of the step loop adds it once, whether the step ran,
// was switched off or came after a failure.
constexpr long kTicksPerStep = 1000;
// A 17th file in OPEN$ stops cc_renumber with DATAOUTBOUND.
constexpr int kRenumberLockFiles = 16;  // files of an OPEN$ list

// ---- small helpers

std::string text_of(StrRef s) { return sr_ok(s) ? std::string(sv(s)) : std::string(); }
// Drops trailing blanks and NULs, but only leading blanks.
std::string trim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    return s;
}
std::string msg_text(int code) {
    ScratchMark m = scr_mark();
    std::string s = text_of(msg(code));
    scr_release(m);
    return s;
}
// Falls back to "Error #" and the number when the status has no text.
std::string status_words(IER st) {
    ScratchMark m = scr_mark();
    std::string s = text_of(status_text(st));
    scr_release(m);
    return s.empty() ? "Error #" + std::to_string(st) : s;
}
// Zero-padded to eight digits: 1231 gives "00001231".
std::string date_text(int32_t d) {
    char b[16];
    snprintf(b, sizeof b, "%08d", static_cast<int>(d));
    return b;
}
std::string num_str(Num v) {
    ScratchMark m = scr_mark();
    std::string s = text_of(num_plain(v, num_precis()));
    scr_release(m);
    return s.empty() ? "0" : s;
}
// Numbers come back rendered by num_str, so callers can read numeric variables as text; a failed
// read gives "".
std::string var_text(const char* name) {
    Value v;
    if (var_read(sr(name), &v)) return "";
    if (v.is_text()) return std::string(sv(v.text));
    return num_str(v.num);
}
IER set_var_text(const char* name, const std::string& s) { return var_assign(sr(name), Value::of_text(sr(s))); }
IER set_var_num(const char* name, Num v) { return var_assign(sr(name), Value::number(v)); }

IER date_var(const char* name, int32_t* out) {
    if (IER st = co_date(trim(var_text(name)), out)) return err_detail(st, std::string(name) + " holds no date");
    return 0;
}
// Dates are yyyymmdd integers. month_first replaces the two day digits with 01, and month_last
// replaces them with the month's length from dt_month_len.
int32_t month_first(int32_t d) { return d / 100 * 100 + 1; }
int32_t month_last(int32_t d) { return d / 100 * 100 + dt_month_len(d / 10000, d / 100 % 100); }

std::string table_of(int file) { return sql_name(sv(dict_name(file))); }
// The field text up to its first '{', or all of it when there is none.
std::string field_name(int pos) {
    std::string_view f = co_field(pos);
    return std::string(f.substr(0, f.find('{')));
}

// The parameters of one program text, with the sections of the action.
struct Program {
    std::string text;
    // Reads the parameter from the program text and trims it; the value is copied before scratch
    // memory is released.
    std::string get(int number) const {
        ScratchMark m = scr_mark();
        std::string v = text_of(param_value(number, 0, sr(text)));
        scr_release(m);
        return trim(v);
    }
    // Rule 0 and the rules RELOPT% names.
    std::string rules() const {
        // A RELOPT value of "3;5" yields "0;3;5"; an empty value or "0" yields "0" alone.
        std::string r = get(prm::RelOpt);
        return r.empty() || r == "0" ? "0" : "0;" + r;
    }
};

// Runs an expression for its effect; statuses below 122 are results.
IER run_expr(const std::string& e) {
    // An empty expression does nothing. A NullExpression, or any status that does not stop, counts
    // as success.
    if (e.empty()) return 0;
    ScratchMark m = scr_mark();
    Value v;
    IER st = ex_eval(sr(e), &v);
    scr_release(m);
    return st == ier::NullExpression || !ier_stops(st) ? IER(0) : st;
}
// A text result or a stopping status leaves *out at 0.
IER eval_num(const std::string& e, Num* out) {
    *out = 0;
    ScratchMark m = scr_mark();
    Value v;
    IER st = ex_eval(sr(e), &v);
    if (!ier_stops(st) && !v.is_text()) *out = v.num;
    scr_release(m);
    return ier_stops(st) ? st : IER(0);
}
// 1 true, 0 false, else a status; an empty condition is true.
IER eval_cond(const std::string& e) {
    if (e.empty()) return 1;
    ScratchMark m = scr_mark();
    IER st = ex_cond(sr(e));
    scr_release(m);
    return st;
}

// Saves and restores what an action changes around it: the sections and
// the current file.
struct Around {
    // Built on an action's stack, so its destructor restores the saved sections and the current
    // file on every return, early error returns included.
    std::string sections;
    int16_t curfil = 0;
    Around(std::string_view list) {
        ScratchMark m = scr_mark();
        sections = text_of(sections_save());
        scr_release(m);
        curfil = sysv_get(sysv::CURFIL);
        sections_set(0, sr(list));
        // Expressions run by the action start with the entries file as the current file.
        sysv_set(sysv::CURFIL, cofile::Entries);
    }
    ~Around() {
        sections_restore(sr(sections));
        sysv_set(sysv::CURFIL, curfil);
    }
};
void section(int n) { sections_set(n, {}); }

// The progress window of an action; a cancel there is status 122.
struct Progress {
    // True only when this object opened the window. An action started while a window is already
    // open shares it and leaves it open.
    bool mine = false;
    explicit Progress(long units) {
        mine = !progress_is_open() && progress_open(0, kProgressBar) == 0;
        progress_expect(units);
    }
    ~Progress() {
        if (mine) progress_close();
    }
};
// A cancel is seen only at the next tick, so every loop that may run long ticks, even if only by
// 0.
IER tick(long units) {
    progress_step(units);
    return progress_cancelled() ? IER(ier::UserCanceled) : IER(0);
}
// A zero tick follows the text, so every text update also checks for a cancel.
IER show(const std::string& text) {
    progress_set_text(sr(text));
    return tick(0);
}

// ---- the closing log

struct Log {
    std::string name;
    IER start() {
        name = std::string(kCcCloseLog);
        // The old log is deleted and an empty one written, so each closing logs from scratch. add
        // ignores write failures, so logging never stops a step.
        file_delete(sr(name));
        return file_write(sr(name), kPosNone, sr(""));
    }
    void add(const std::string& line) { file_write(sr(name), kPosNone, sr(line)); }
    void step(int k, const std::string& what) {
        char b[256];
        // k must lie in 1..kCcSteps; what fills the step line's %s.
        snprintf(b, sizeof b, kStepLines[k - 1], what.c_str());
        add(b);
    }
};

// ---- journal lines

struct Run {
    Program prog;
    Log log;
    // The dates of FAPE$, _FINI$ and _FFIN$, which cc_close_year checks to satisfy fape <= fini <
    // ffin; they stay 0 in the other actions.
    int32_t fape = 0, fini = 0, ffin = 0;
    bool closed_here = false;              // CLOSE ran in this closing
    // Filled by step_close for every account it visits, zero balances included. step_open reads it
    // instead of recomputing when closed_here is set.
    std::map<std::string, Num> closed;     // account -> the balance it closed with
    long lines = 0;                        // journal lines written
};

// Writes one journal line with the section's WR_EXP$; *written false when
// the write yields 127.
IER write_line(Run& r, const std::string& account, const char* desc_var, Num amount, bool* written = nullptr) {
    // The placeholders are replaced in turn, and the search resumes after each inserted value so
    // that value is not expanded again. %DESC% becomes the variable's name, not its value. DSC1#
    // holds the amount, and the entries record is cleared before the expression fills it. The
    // expression is logged whether or not the insert succeeds, and any status that does not stop
    // counts as written.
    if (written) *written = false;
    std::string e = r.prog.get(prm::WrExp);
    if (e.empty()) return err_detail(ier::BADINPUTDATA, "WR_EXP$ " + msg_text(kMsgNotDefined));
    const std::pair<std::string_view, std::string> subst[] = {
        {"%AMNT%", num_str(amount)}, {"%DESC%", desc_var}, {"%ACCT%", account}};
    for (const auto& [key, value] : subst)
        for (size_t at = e.find(key); at != std::string::npos; at = e.find(key, at + value.size()))
            e.replace(at, key.size(), value);
    if (IER st = set_var_num("DSC1#", amount)) return st;
    dict_clear_record(cofile::Entries);
    if (IER st = run_expr(e)) return err_detail(st, "WR_EXP$: " + e);
    IER st = rec_write(rw::Insert, cofile::Entries, sr(r.prog.rules()), {});
    r.log.add("\r\n" + e);
    if (st == ier::OutOfData) return 0;
    if (ier_stops(st)) return st;
    if (written) *written = true;
    r.lines++;
    return 0;
}

// Every account with movements from..to whose code begins with prefix, in
// code order.
template <class F>
IER walk_accounts(const std::string& prefix, int32_t from, int32_t to, F each) {
    // The prefix, padded with '0' to the code length, is the start key: "43" with length 6 gives
    // "430000". The first lookup uses mode 3 from that key. Each later lookup uses mode 2 from the
    // last code found, until no code comes back or a code no longer starts with the prefix.
    int full = co_code_len();
    if (full <= 0) return err_detail(ier::FILEOUTBOUND, "the accounts file is not open");
    std::string start = prefix;
    start.resize(static_cast<size_t>(full), '0');
    int mode = 3;
    for (;;) {
        std::string code;
        if (IER st = co_account_near(start, from, to, mode, &code)) return st;
        if (code.empty() || code.compare(0, prefix.size(), prefix) != 0) return 0;
        if (IER st = each(code)) return st;
        start = code;
        mode = 2;
    }
}

// Uses kind 1 and every entry (kSelAll); *b is set to 0 only after the totals have been read.
IER balance_of(const std::string& code, int32_t from, int32_t to, Num* b) {
    CoTotals t;
    if (IER st = co_totals(code, from, to, "", kSelAll, &t)) return st;
    *b = 0;
    return co_balance_add(1, t.credit, t.debit, b);
}

// ---- the balance definition: "name=description,'account;kind,...'" lines

std::vector<std::string> split(std::string_view text, char sep) {
    std::vector<std::string> out;
    // Empty text returns no fields before the list routines run.
    if (text.empty()) return out;
    ScratchMark m = scr_mark();
    int n = lst_count(sr(text), sep);
    for (int i = 1; i <= n; i++) out.emplace_back(text_of(lst_field(sr(text), i, sep)));
    scr_release(m);
    return out;
}
std::string unquote(std::string s) {
    // Blanks and trailing NULs are trimmed before the quotes are looked at.
    s = trim(s);
    if (s.size() >= 2 && (s.front() == '\'' || s.front() == '"') && s.back() == s.front()) return s.substr(1, s.size() - 2);
    return s;
}

IER load_balance_definition(std::string* out) {
    out->clear();
    // A true _EABR picks the files numbered 2; anything else, a false result or a failing status,
    // picks those numbered 4.
    std::string num = eval_cond("_EABR") == 1 ? "2" : "4";
    bool any = false;
    for (std::string name : split(kBalanceFiles, ',')) {
        name.replace(name.find("%s"), 2, num);
        ScratchMark m = scr_mark();
        StrRef found = env_find(sr(name));
        // Each file is found with env_find and read with its lines joined by ':', the separator
        // the definition's lines use. A missing file is skipped; the call fails only when both are
        // absent, and the error names the first file.
        StrRef text = found.n ? file_read_joined(found, sr(":")) : StrRef{};
        if (found.n && sr_ok(text)) {
            // ':' goes only between non-empty parts.
            if (!out->empty() && text.n) *out += ':';
            *out += std::string(sv(text));
            any = true;
        }
        scr_release(m);
    }
    if (!any) return err_detail(ier::FileNotFound, "COBAL" + num + "1.DAT");
    return 0;
}

// ---- the steps

IER step_lowi(Run& r) {
    std::string def;
    if (IER st = load_balance_definition(&def)) return st;
    std::vector<std::string> lines;
    for (const std::string& line : split(def, ':'))
        if (line.find('=') != std::string::npos) lines.push_back(line);
    std::string result_account = trim(var_text("_CTAP$"));
    if (result_account.empty()) return err_detail(ier::BADINPUTDATA, "_CTAP$ " + msg_text(kMsgNotDefined));
    long per_line = lines.empty() ? 0 : kTicksPerStep / static_cast<long>(lines.size());
    for (const std::string& line : lines) {
        std::string value = line.substr(line.find('=') + 1);
        std::vector<std::string> fields = split(value, ',');
        std::string items = fields.size() >= 2 ? unquote(fields[1]) : "";
        Num total = 0;
        for (const std::string& item : split(items, ',')) {
            // Only the account prefix of an item is used; its kind plays no part here.
            std::string prefix = trim(split(item, ';').empty() ? "" : split(item, ';')[0]);
            if (prefix.empty()) continue;
            IER st = walk_accounts(prefix, r.fape, r.fini, [&](const std::string& code) -> IER {
                Num b = 0;
                if (IER s = balance_of(code, r.fape, r.fini, &b)) return s;
                if (b == 0) return 0;
                if (IER s = write_line(r, code, "_CPTG$", b)) return s;
                if (IER s = num_add(total, b, &total)) return s;
                return tick(0);
            });
            if (st) return st;
        }
        // A line whose accounts net to zero writes no counter line.
        if (total != 0)
            if (IER st = write_line(r, result_account, "_CPTG$", -total)) return st;
        if (IER st = tick(per_line)) return st;
    }
    return 0;
}

// The records of a file that satisfy a condition, each made current in
// turn: the transaction of mode IMPORT, UPDATE and BATCHMODE as the
// closing uses it (self update, no relational updates).
IER step_reset(Run& r) {
    // Codes are gathered in a first scan and updated afterwards, so no update disturbs the scan.
    // Each account whose RD_COND$ holds is read again by key, WR_EXP$ runs on it, and it is
    // rewritten only if a field changed. An empty condition selects every account.
    std::string cond = r.prog.get(prm::RdCond), wr = r.prog.get(prm::WrExp);
    if (wr.empty()) return err_detail(ier::BADINPUTDATA, "WR_EXP$ " + msg_text(kMsgNotDefined));
    const int file = cofile::Accounts;
    std::vector<std::string> codes;
    struct Ctx {
        std::vector<std::string>* codes;
        std::string cond;
    } ctx{&codes, cond};
    IER st = scan_batch(file, 1, sr(""), sr(""), sr(""), [](int f, void* p) -> IER {
        auto* c = static_cast<Ctx*>(p);
        IER ok = eval_cond(c->cond);
        if (ier_stops(ok)) return ok;
        if (ok != 1) return 0;
        StrRef k{};
        ScratchMark m = scr_mark();
        IER s = dict_key_value(f, 1, 1, &k);
        if (!s) c->codes->push_back(text_of(k));
        scr_release(m);
        return s;
    }, &ctx);
    // EndOfFile is the normal end of a scan.
    if (st && st != ier::EndOfFile) return st;
    long each = codes.empty() ? 0 : kTicksPerStep / static_cast<long>(codes.size());
    for (const std::string& code : codes) {
        if (IER s = rec_read_key(file, 1, sr(code), 0); s) return ier_stops(s) ? s : err_detail(s, "account " + code);
        dict_save_record(file);
        if (IER s = run_expr(wr)) return s;
        if (dict_record_changed(file))
            if (IER s = rec_update(file); ier_stops(s)) return s;
        if (IER s = tick(each)) return s;
    }
    return 0;
}

IER step_close(Run& r) {
    // Walks every account with movement in the year and writes each non-zero balance under _CPTC$.
    // The walk ticks 100 each time a code's first character rises above every one seen before, so
    // codes starting with 1 to 9 give at most 900.
    Num sum = 0;
    char digit = 0;
    r.closed_here = true;
    return walk_accounts("", r.fape, r.fini, [&](const std::string& code) -> IER {
        Num b = 0;
        if (IER s = balance_of(code, r.fape, r.fini, &b)) return s;
        r.closed[code] = b;
        if (b != 0) {
            bool written = false;
            if (IER s = write_line(r, code, "_CPTC$", b, &written)) return s;
            if (written)
                if (IER s = num_add(sum, b, &sum)) return s;
        }
        if (!code.empty() && code[0] > digit) {
            digit = code[0];
            return tick(kTicksPerStep / 10);
        }
        return tick(0);
    });
}

IER step_open(Run& r) {
    std::string cond = r.prog.get(prm::RdCond), rd = r.prog.get(prm::RdExp);
    const int file = cofile::Accounts;
    int full = co_code_len();
    // The accounts and their opening amounts first; the lines after, so
    // that no write moves the walk.
    struct Item {
        std::string code;
        Num amount;
    };
    struct Ctx {
        Run* r;
        std::string cond, rd;
        int full;
        std::vector<Item> items;
    } ctx{&r, cond, rd, full, {}};
    IER st = scan_batch(file, 1, sr(""), sr(""), sr(""), [](int f, void* p) -> IER {
        auto* c = static_cast<Ctx*>(p);
        StrRef k{};
        ScratchMark m = scr_mark();
        IER s = dict_key_value(f, 1, 1, &k);
        std::string code = trim(text_of(k));
        scr_release(m);
        if (s) return s;
        // Only codes of the full code length get an opening line.
        if (static_cast<int>(code.size()) != c->full) return 0;
        IER ok = eval_cond(c->cond);
        if (ier_stops(ok)) return ok;
        if (ok != 1) return 0;
        // DSC1# holds the balance the account closed with.
        Num closed = 0;
        // An account missing from the map opens with 0. When no closing ran in this run, the
        // balance is computed anew.
        if (c->r->closed_here) {
            auto it = c->r->closed.find(code);
            closed = it == c->r->closed.end() ? 0 : it->second;
        } else if (IER b = balance_of(code, c->r->fape, c->r->fini, &closed)) {
            return b;
        }
        if (IER a = set_var_num("DSC1#", closed)) return a;
        Num amount = closed;
        // RD_EXP$ may derive the amount from DSC1#; without it, the closing balance itself is
        // carried. A zero amount writes nothing.
        if (!c->rd.empty())
            if (IER e = eval_num(c->rd, &amount)) return e;
        if (amount != 0) c->items.push_back(Item{code, amount});
        return 0;
    }, &ctx);
    if (st && st != ier::EndOfFile) return st;
    long written = 0;
    for (const Item& it : ctx.items) {
        bool w = false;
        if (IER s = write_line(r, it.code, "_CPT1$", it.amount, &w)) return s;
        written += w;
        if (IER s = tick(0)) return s;
    }
    return written ? IER(0) : IER(ier::OutOfData);
}

// The accounts' current totals set from the totals of from..to.
IER set_account_totals(int32_t from, int32_t to, long ticks) {
    const int file = cofile::Accounts;
    // The credit goes to CUR_PASSIVE and the debit to CUR_ASSETS, and both fields must exist. The
    // walk ticks 10 per account until ticks is reached, so with 1000 only the first 100 accounts
    // advance the bar.
    int fp = dict_field_find(file, sr(field_name(cofld::CurPassive).c_str()));
    int fa = dict_field_find(file, sr(field_name(cofld::CurAssets).c_str()));
    if (fp < 1 || fa < 1) return err_detail(ier::FILEOUTBOUND, "the accounts file lacks CUR_PASSIVE or CUR_ASSETS");
    long done = 0;
    IER st = walk_accounts("", from, to, [&](const std::string& code) -> IER {
        CoTotals t;
        if (IER s = co_totals(code, from, to, "", kSelAll, &t)) return s;
        if (IER s = rec_read_key(file, 1, sr(code), 0)) return ier_stops(s) ? s : err_detail(s, "account " + code);
        dict_save_record(file);
        if (IER s = dict_set(file, fp, sr(num_str(t.credit)))) return s;
        if (IER s = dict_set(file, fa, sr(num_str(t.debit)))) return s;
        if (dict_record_changed(file))
            if (IER s = rec_update(file); ier_stops(s)) return s;
        if (++done * 10 <= ticks) return tick(10);
        return tick(0);
    });
    return st;
}

IER step_regen(Run& r) {
    int32_t to = 0;
    // The totals run from _FFIN$ to one unit-4 step of dt_arith after _FINI$.
    if (IER st = dt_arith(r.fini, 1, 4, &to)) return st;
    return set_account_totals(r.ffin, to, kTicksPerStep);
}

IER run_step(Run& r, int k) {
    switch (k) {
    case Amor:
    case Stock:
    case Tax: {
        // Steps 1 to 3 run their procedure through prog_run, and its status is the step's status.
        std::string prc = text_of(lst_field(sr(kStepProcedures), k + 1));
        return prog_run(sr("PrcExec " + prc));
    }
    case Lowi:
        return step_lowi(r);
    case Reset:
        return step_reset(r);
    case Close:
        return step_close(r);
    case Open:
        return step_open(r);
    case Regen:
        return step_regen(r);
    default:
        return ier::BADINPUTDATA;
    }
}

// ---- the regeneration

// Deletes the period totals of whole months from..to that satisfy COND$
// and posts every journal line of those months again with the rules.
IER regen_in(Run& r, int32_t f, int32_t t) {
    // Both ends widen to whole months, so any date within a month rebuilds that entire month.
    int32_t from = month_first(f), to = month_last(t);
    // RESETBAL
    section(1);
    {
        std::string cond = r.prog.get(prm::Cond), where, sqlcond;
        std::string a, b;
        if (IER st = sql_compare(SqlField{co_field(cofld::TotDate), 'D', date_text(from)}, sqlop::Ge, &a)) return st;
        if (IER st = sql_compare(SqlField{co_field(cofld::TotDate), 'D', date_text(to)}, sqlop::Le, &b)) return st;
        where = sql_join(a, b);
        if (!cond.empty()) {
            // COND$ is turned into an SQL condition by rec_filter and joined to the date range.
            if (IER st = rec_filter(sr(cond), &sqlcond)) return st;
            where = sql_join(where, sqlcond);
        }
        // ONLY limits the delete to this table, leaving tables that inherit from it untouched.
        std::string s = "DELETE FROM ONLY " + table_of(cofile::Totals) + " WHERE " + where + ";";
        if (IER st = sql_exec(sr(s)); ier_stops(st)) return st;
        if (IER st = show(date_text(from))) return st;
    }
    // REGENBAL: the lines date by date, each posted with the rules.
    section(2);
    {
        std::string rules = r.prog.rules();
        struct Ctx {
            std::string rules, day;
        } ctx{rules, ""};
        IER st = scan_batch(cofile::Entries, 1, sr(date_text(from)), sr(date_text(to)), sr(""),
                            [](int f, void* p) -> IER {
                                auto* c = static_cast<Ctx*>(p);
                                StrRef k{};
                                ScratchMark m = scr_mark();
                                IER s = dict_key_value(f, 1, 1, &k);
                                // The first eight characters of key 1 are taken as the day; the
                                // window's text changes only when the day does.
                                std::string day = text_of(k).substr(0, 8);
                                scr_release(m);
                                if (s) return s;
                                if (day != c->day) {
                                    c->day = day;
                                    if (IER e = show(day)) return e;
                                }
                                dict_save_record(f);
                                // Each entry line is posted again under the rules with sign 1,
                                // rebuilding the totals that were just deleted.
                                return rel_rules(f, sr(c->rules), 1);
                            },
                            &ctx);
        if (st && st != ier::EndOfFile) return st;
    }
    // FITACC: every account of the full length, with the section's SET$.
    section(3);
    {
        // Skipped entirely when SET$ is empty. Otherwise the full-length codes are gathered first;
        // then each account is read by key, SET$ runs on it, and it is rewritten only if it
        // changed.
        std::string set = r.prog.get(prm::Set);
        if (!set.empty()) {
            const int file = cofile::Accounts;
            int full = co_code_len();
            std::vector<std::string> codes;
            struct Ctx {
                std::vector<std::string>* codes;
                int full;
            } ctx{&codes, full};
            IER st = scan_batch(file, 1, sr(""), sr(""), sr(""), [](int f, void* p) -> IER {
                auto* c = static_cast<Ctx*>(p);
                StrRef k{};
                ScratchMark m = scr_mark();
                IER s = dict_key_value(f, 1, 1, &k);
                std::string code = text_of(k);
                scr_release(m);
                if (!s && static_cast<int>(trim(code).size()) == c->full) c->codes->push_back(code);
                return s;
            }, &ctx);
            if (st && st != ier::EndOfFile) return st;
            for (const std::string& code : codes) {
                if (IER s = rec_read_key(file, 1, sr(code), 0)) return ier_stops(s) ? s : err_detail(s, "account " + code);
                dict_save_record(file);
                if (IER s = show(trim(code))) return s;
                if (IER s = run_expr(set)) return s;
                if (dict_record_changed(file))
                    if (IER s = rec_update(file); ier_stops(s)) return s;
            }
        }
    }
    return 0;
}

// ---- deletes of the lines of one date

IER delete_lines(Run& r, int32_t day) {
    // An empty RD_COND$ deletes nothing and succeeds. The matching keys of that day are gathered
    // first. Each line is then read and deleted with the rules, so the totals and accounts move
    // back with it. A delete status that does not stop is passed over.
    std::string cond = r.prog.get(prm::RdCond);
    if (cond.empty()) return 0;
    const int file = cofile::Entries;
    std::vector<std::string> keys;
    struct Ctx {
        std::vector<std::string>* keys;
        std::string cond;
    } ctx{&keys, cond};
    if (IER st = show(date_text(day))) return st;
    IER st = scan_batch(file, 1, sr(date_text(day)), sr(date_text(day)), sr(""), [](int f, void* p) -> IER {
        auto* c = static_cast<Ctx*>(p);
        IER ok = eval_cond(c->cond);
        if (ier_stops(ok)) return ok;
        if (ok != 1) return 0;
        StrRef k{};
        ScratchMark m = scr_mark();
        IER s = dict_key_value(f, 1, 1, &k);
        if (!s) c->keys->push_back(text_of(k));
        scr_release(m);
        return s;
    }, &ctx);
    if (st && st != ier::EndOfFile) return st;
    std::string rules = r.prog.rules();
    for (const std::string& key : keys) {
        if (IER s = rec_read_key(file, 1, sr(key), 0)) return ier_stops(s) ? s : err_detail(s, "entry " + key);
        dict_save_record(file);
        if (IER s = rec_write(rw::Delete, file, sr(rules), {}); ier_stops(s)) return s;
        if (IER s = tick(0)) return s;
    }
    return 0;
}

void show_final(IER st) {
    if (st == 0) {
        status_box(0);
    } else {
        status_box(st);
    }
}

IER result_of(const AcceptResult* r, size_t i, std::string* out) {
    // i is 0-based while the message counts from 1; the value is trimmed.
    if (!r || r->fields.size() <= i) return err_detail(ier::BADINPUTDATA, "value " + std::to_string(i + 1) + " not captured");
    *out = trim(r->fields[i]);
    return 0;
}

std::string program_text() {
    ScratchMark m = scr_mark();
    // The program text is the top item of the auxiliary stack.
    std::string t = text_of(st_top(grp::StkAux));
    scr_release(m);
    return t;
}

// ---- the hook-slot actions

// Each acts on the confirm of its window and leaves every other event to
// the window; the values are those the confirm gives.
bool confirmed(int event) { return event == sev_make(sev::Nav, nav::Confirm); }

IER slot_close(int, int event) {
    if (!confirmed(event)) return ier::NotMineScreen;
    IER st = cc_close_year(program_text());
    show_final(st);
    return st;
}
IER slot_undo(int, int event) {
    if (!confirmed(event)) return ier::NotMineScreen;
    const AcceptResult* res = accept_confirmed();
    std::string d;
    IER st = result_of(res, 0, &d);
    if (!st) st = cc_undo(program_text(), d);
    show_final(st);
    return st;
}
IER slot_renumber(int, int event) {
    if (!confirmed(event)) return ier::NotMineScreen;
    // Fields 0 to 2 hold the from date, the to date and the first number; the first missing one
    // stops the action with its position.
    const AcceptResult* res = accept_confirmed();
    std::string f, t, n;
    IER st = result_of(res, 0, &f);
    if (!st) st = result_of(res, 1, &t);
    if (!st) st = result_of(res, 2, &n);
    if (!st) st = cc_renumber(program_text(), f, t, n);
    show_final(st);
    return st;
}
IER slot_regen(int, int event) {
    if (!confirmed(event)) return ier::NotMineScreen;
    const AcceptResult* res = accept_confirmed();
    std::string f, t;
    IER st = result_of(res, 0, &f);
    if (!st) st = result_of(res, 1, &t);
    if (!st) st = cc_regen(program_text(), f, t);
    show_final(st);
    return st;
}

}  // namespace

// ---- the actions

IER cc_close_year(std::string_view program) {
    // The Totals file number must lie within the dictionary's file count.
    if (cofile::Totals > dict_count()) return err_detail(ier::FILEOUTBOUND, "the accounting files are not open");
    Run r;
    r.prog.text = std::string(program);
    // The log starts before the dates are checked, so a bad date still leaves a fresh, empty log.
    if (IER st = r.log.start()) return st;
    if (IER st = set_var_num("DSC1#", 0)) return st;
    Around around(kCcCloseSections);
    if (IER st = date_var("FAPE$", &r.fape)) return st;
    if (IER st = date_var("_FINI$", &r.fini)) return st;
    if (IER st = date_var("_FFIN$", &r.ffin)) return st;
    if (r.fini < r.fape || r.ffin <= r.fini)
        return err_detail(ier::BADINPUTDATA, "the year runs from FAPE$ to _FINI$, and _FFIN$ follows it");
    Progress progress(kCcSteps * kTicksPerStep);
    // One transaction spans all eight steps, and every exit after this point passes through
    // rec_end.
    IER st = rec_begin();
    if (ier_stops(st)) return st;
    IER failed = 0;
    for (int k = 1; k <= kCcSteps; k++) {
        section(k);
        // After a failure, the remaining steps only advance the bar. A failure status below
        // UserCanceled also logs them as cancelled; a cancel or any higher status leaves them out
        // of the log.
        if (failed) {
            if (failed < ier::UserCanceled) r.log.step(k, msg_text(kMsgCancelled));
            progress_step(kTicksPerStep);
            continue;
        }
        IER on = eval_cond(text_of(lst_field(sr(kStepSwitches), k)));
        // A switch that fails to evaluate fails the closing. A switch that is simply not true
        // skips the step with the cancelled message, and a cancel caught on that tick still stops
        // the closing.
        if (ier_stops(on)) {
            failed = on;
            r.log.step(k, status_words(on));
            progress_step(kTicksPerStep);
            continue;
        }
        if (on != 1) {
            r.log.step(k, msg_text(kMsgCancelled));
            if (IER c = tick(kTicksPerStep)) failed = c;
            continue;
        }
        // The SET$ of the step's section runs first; if it fails, the step is neither run nor
        // logged.
        IER s = run_expr(r.prog.get(prm::Set));
        if (!s) {
            r.log.step(k, msg_text(kMsgInProgress));
            s = run_step(r, k);
            // Statuses that do not stop count as success.
            if (!ier_stops(s)) s = 0;
            r.log.step(k, s ? status_words(s) : status_words(0));
        }
        if (s) {
            failed = s;
            progress_step(kTicksPerStep);
            continue;
        }
        if (IER c = tick(kTicksPerStep)) failed = c;
    }
    // rec_end receives the failure status, and a commit that fails counts as the closing's
    // failure.
    st = rec_end(failed);
    if (!failed && ier_stops(st)) failed = st;
    if (failed) {
        r.log.add("\r\n" + status_words(failed));
        return failed;
    }
    // The new opening date is _FFIN$; it is set in memory and then written to the settings file.
    std::string ffin = date_text(r.ffin);
    if (IER s = set_var_text("FAPE$", ffin)) return s;
    return cc_store_opening(ffin);
}

IER cc_undo(std::string_view program, std::string_view last_day) {
    if (cofile::Totals > dict_count()) return err_detail(ier::FILEOUTBOUND, "the accounting files are not open");
    Run r;
    r.prog.text = std::string(program);
    int32_t d = 0, d1 = 0, fape = 0;
    // For the day d, d1 is one unit-1 step later, and the new opening date is one unit-4 step
    // before d1.
    if (IER st = co_date(trim(std::string(last_day)), &d)) return st;
    if (IER st = dt_arith(d, 1, 1, &d1)) return st;
    if (IER st = dt_arith(d1, -1, 4, &fape)) return st;
    Around around(kCcUndoSections);
    Progress progress(0);
    // Kept so that FAPE$ can be set back when anything fails.
    std::string old_fape = var_text("FAPE$");
    IER st = rec_begin();
    if (ier_stops(st)) return st;
    IER failed = 0;
    section(1);
    // The lines matching RD_COND$ on d (section UNCLOSE) and on d1 (section UNOPEN) are deleted;
    // the second delete runs only if the first succeeded.
    failed = delete_lines(r, d);
    if (!failed) {
        section(2);
        failed = delete_lines(r, d1);
    }
    if (!failed) {
        // The program's own SET$ sees the opening date it leaves.
        section(0);
        failed = set_var_text("FAPE$", date_text(fape));
        if (!failed) failed = run_expr(r.prog.get(prm::Set));
    }
    if (!failed) {
        // The lines of d1 went too: its month is rebuilt with the year.
        sections_set(0, sr(kCcRegenSections));
        // Rebuilds the totals from the month of the new opening date through the month of d1.
        failed = regen_in(r, fape, d1);
    }
    st = rec_end(failed);
    if (!failed && ier_stops(st)) failed = st;
    if (failed) {
        // The status of this write is ignored; the failure returned is the one that stopped the
        // undo.
        set_var_text("FAPE$", old_fape);
        return failed;
    }
    return cc_store_opening(date_text(fape));
}

IER cc_regen(std::string_view program, std::string_view from, std::string_view to) {
    if (cofile::Totals > dict_count()) return err_detail(ier::FILEOUTBOUND, "the accounting files are not open");
    Run r;
    r.prog.text = std::string(program);
    int32_t f = 0, t = 0;
    if (IER st = co_date(trim(std::string(from)), &f)) return st;
    if (IER st = co_date(trim(std::string(to)), &t)) return st;
    if (f > t) return err_detail(ier::BADINPUTDATA, "the from date is after the to date");
    Around around(kCcRegenSections);
    Progress progress(0);
    IER st = rec_begin();
    if (ier_stops(st)) return st;
    IER failed = regen_in(r, f, t);
    // Statuses of the rebuild that do not stop are cleared before the commit.
    if (!ier_stops(failed)) failed = 0;
    st = rec_end(failed);
    // A rebuild failure outranks a commit failure.
    return failed ? failed : ier_stops(st) ? st : IER(0);
}

IER cc_renumber(std::string_view program, std::string_view from, std::string_view to, std::string_view first) {
    Program prog{std::string(program)};
    int32_t f = 0, t = 0;
    if (IER st = co_date(trim(std::string(from)), &f)) return st;
    if (IER st = co_date(trim(std::string(to)), &t)) return st;
    std::string nfirst = trim(std::string(first));
    // The first number must be digits only; "100" makes the counter 99, so numbering resumes at
    // 100.
    if (nfirst.empty() || nfirst.find_first_not_of("0123456789") != std::string::npos)
        return err_detail(ier::BADINPUTDATA, "the first number: " + nfirst);
    long long counter = std::atoll(nfirst.c_str()) - 1;
    // The files whose records follow their entries, the first the one walked.
    std::vector<int> files;
    for (const std::string& name : split(prog.get(prm::Open), ',')) {
        std::string n = trim(name);
        if (n.empty()) continue;
        int fno = 0;
        // Names are matched to dictionary names without case; when several match, the last one
        // wins.
        for (int k = 1; k <= dict_count(); k++) {
            std::string dn(sv(dict_name(k)));
            if (dn.size() == n.size() &&
                std::equal(dn.begin(), dn.end(), n.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); }))
                fno = k;
        }
        if (!fno) return err_detail(ier::FILEOUTBOUND, "OPEN$: no file " + n);
        if (files.size() >= kRenumberLockFiles) return err_detail(ier::DATAOUTBOUND, "OPEN$: too many files");
        files.push_back(fno);
    }
    // With no OPEN$ list, only the entries file is renumbered and walked.
    if (files.empty()) files.push_back(cofile::Entries);
    std::vector<std::string> names = split(prog.get(prm::Struct), ',');
    // The last STRUCT$ field names the entry-number field; without STRUCT$, the Entry field is
    // used. The index defaults to 1 when INDEX is absent or not positive.
    std::string entry_field = names.empty() ? field_name(cofld::Entry) : trim(names.back());
    std::string date_field = field_name(cofld::Date);
    int index = std::atoi(prog.get(prm::Index).c_str());
    if (index <= 0) index = 1;
    const int walked = files.front();
    for (int file : files)
        if (dict_field_find(file, sr(entry_field)) < 1 || dict_field_find(file, sr(date_field)) < 1)
            return err_detail(ier::BADINPUTDATA, std::string(sv(dict_name(file))) + " has no " + date_field + " or " + entry_field);
    // The entries of the range: date and number, in the order of the index.
    std::string a, b;
    if (IER st = sql_compare(SqlField{date_field, 'D', date_text(f)}, sqlop::Ge, &a)) return st;
    if (IER st = sql_compare(SqlField{date_field, 'D', date_text(t)}, sqlop::Le, &b)) return st;
    // Only the first file is queried. Its rows come ordered by date, then by the key order of the
    // chosen index.
    std::string q = "SELECT " + sql_name(date_field) + ", " + sql_name(entry_field) + " FROM " + table_of(walked) +
                    " WHERE " + sql_join(a, b) + " ORDER BY " + sql_name(date_field) + ", " + rec_key_order(walked, index, false) +
                    ";";
    Progress progress(0);
    // The transaction starts before the read, so every return after it goes through rec_end.
    IER st = rec_begin();
    if (ier_stops(st)) return st;
    std::vector<std::pair<std::string, long long>> rows;
    {
        int slot = sql_free_slot();
        // The SQL stack level is restored whether or not the query ran. No rows (EndOfFile) means
        // an empty range, not an error.
        int16_t before = sysv_get(sysv::SQLSTK);
        IER s = slot < 0 ? IER(ier::DATAOUTBOUND) : sql_exec(sr(q), slot);
        if (!s) {
            int n = sql_rows(slot);
            for (int i = 0; i < n; i++)
                rows.emplace_back(trim(text_of(sql_value(i, 0, slot))), std::atoll(text_of(sql_value(i, 1, slot)).c_str()));
            sql_release(slot);
        }
        sysv_set(sysv::SQLSTK, before);
        if (s == ier::EndOfFile) s = 0;
        // rec_end is called for its effect; the query's status is what is returned.
        if (s) return rec_end(s), s;
    }
    IER failed = 0, skipped = 0;
    size_t i = 0;
    while (i < rows.size() && !failed) {
        const std::string day = rows[i].first;
        size_t end = i;
        while (end < rows.size() && rows[end].first == day) end++;
        if (IER s = show(day)) {
            failed = s;
            break;
        }
        // The entries of the day in order, each its old number once.
        // (an index not in number order may show one entry's records apart)
        std::vector<long long> olds;
        for (size_t k = i; k < end; k++)
            if (std::find(olds.begin(), olds.end(), rows[k].second) == olds.end()) olds.push_back(rows[k].second);
        std::vector<CcMove> moves;
        // A day that cannot be renumbered without two entries sharing a number is left as it is.
        // The call then ends with UndefWarning, unless something fails.
        if (!cc_renumber_day(olds, &counter, &moves)) {
            skipped = ier::UndefWarning;
            i = end;
            continue;
        }
        for (const CcMove& mv : moves) {
            const long long old = mv.from, now = mv.to;
            for (int file : files) {
                std::string da, ea, en;
                std::string df = date_field, ef = entry_field;
                // Each move updates every listed file, matching on the day and the old number.
                if ((failed = sql_compare(SqlField{df, 'D', day}, sqlop::Eq, &da))) break;
                if ((failed = sql_compare(SqlField{ef, 'N', std::to_string(old)}, sqlop::Eq, &ea))) break;
                std::string s = "UPDATE ONLY " + table_of(file) + " SET " + sql_name(ef) + " = " + std::to_string(now) +
                                " WHERE " + sql_join(da, ea) + ";";
                IER e = sql_exec(sr(s));
                if (ier_stops(e)) {
                    failed = e;
                    break;
                }
            }
            if (failed) break;
        }
        i = end;
    }
    st = rec_end(failed);
    if (failed) return failed;
    if (ier_stops(st)) return st;
    return skipped;
}

// Numbers run on from *counter. An old number equal to the counter, or to the counter plus one,
// stays. Any other number moves to the next number, unless a later entry of the day already holds
// it; in that case the whole day is refused. From 99 with 100, 105, 103: 100 stays, 105 becomes
// 101, 103 becomes 102, and the counter ends at 102. With 102, 100 the day is refused and the
// counter becomes 102.
bool cc_renumber_day(const std::vector<long long>& olds, long long* counter, std::vector<CcMove>* moves) {
    moves->clear();
    long long c = *counter;
    for (size_t k = 0; k < olds.size(); k++) {
        long long old = olds[k];
        if (old == c) continue;
        if (old == c + 1) {
            c++;
            continue;
        }
        for (size_t later = k + 1; later < olds.size(); later++) {
            if (olds[later] != c + 1) continue;
            // The day stays as it is; the count goes on after its numbers.
            moves->clear();
            // The maximum of the original counter and all of the day's numbers, so later days
            // start after them.
            for (long long o : olds) *counter = std::max(*counter, o);
            return false;
        }
        moves->push_back(CcMove{old, ++c});
    }
    *counter = c;
    return true;
}

IER cc_store_opening(std::string_view date) {
    // The opening date lives in the settings file that gives it at start-up:
    // the last of the company's, the user's and the initial settings that
    // assigns it, else the company's own (one company's year never moves
    // another's).
    std::vector<std::string> files;
    // At most three files are taken from the list, each with its environment references expanded;
    // the first is the default target.
    for (const std::string& item : split(kBusinessSettingsFiles, ',')) {
        if (files.size() == 3) break;
        ScratchMark m = scr_mark();
        files.push_back(text_of(env_expand(sr(trim(item)))));
        scr_release(m);
    }
    std::string target = files.empty() ? std::string() : files.front();
    for (const std::string& f : files) {
        ScratchMark m = scr_mark();
        StrRef text = file_read(sr(f));
        std::string t = text_of(text);
        scr_release(m);
        // The last file whose text contains FAPE$ anywhere becomes the target; a mention outside
        // an assignment also counts.
        if (t.find("FAPE$") != std::string::npos) target = f;
    }
    if (target.empty()) return err_detail(ier::FileNotFound, "no settings file for FAPE$");
    ScratchMark m = scr_mark();
    std::string old = text_of(file_read(sr(target)));
    scr_release(m);
    std::string line = "FAPE$='" + std::string(date) + "'";
    std::string out;
    bool done = false;
    for (std::string l : split(old, '\n')) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        std::string head = trim(l);
        // The first line beginning with FAPE$ and holding '=' is replaced, any later such lines
        // are dropped, and the line is appended when none was found.
        if (head.rfind("FAPE$", 0) == 0 && head.find('=') != std::string::npos) {
            if (done) continue;
            l = line;
            done = true;
        }
        out += l + "\r\n";
    }
    if (!done) out += line + "\r\n";
    while (out.size() >= 4 && out.compare(out.size() - 4, 4, "\r\n\r\n") == 0) out.erase(out.size() - 2);
    return file_write(sr(target), kWriteReplace, sr(out));
}

namespace {
// Hook slots 10, 11, 15 and 16 map to the close, undo, renumber and regeneration actions; each
// handler is cast to the generic hook type.
const HookFill kHooks[] = {{10, reinterpret_cast<HookFn>(slot_close)},
                           {11, reinterpret_cast<HookFn>(slot_undo)},
                           {15, reinterpret_cast<HookFn>(slot_renumber)},
                           {16, reinterpret_cast<HookFn>(slot_regen)}};
}  // namespace

// Registered as the layer ledger-close, with kHooks as its hook table.
extern const Layer kLayerClose = {.name = "ledger-close", .needs = "rec,screens", .hooks = kHooks};

}  // namespace rt
