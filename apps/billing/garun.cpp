// The invoicing run. The stages read their expressions through the host
// under their own section name; the records move through the record layer.
#include "apps/billing/garun.h"

#include <string>
#include <vector>

#include "runtime/core/list.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/data/rec.h"
#include "runtime/data/recsql.h"
#include "runtime/data/sql.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fixed.h"
#include "runtime/expr/value.h"
#include "runtime/script/programs.h"

namespace rt {

const std::string_view kGaStages = "BEGIN,DELNOTES,CUSTOMER,INVOICE,FOOT,REG,PAY,PREPNEXT,SCREENUP,END";

namespace {

constexpr int kStageLoopMax = 999;  // records one REG or PAY stage may write
constexpr int kSafeComponentMax = 64;

std::string text(StrRef s) { return sr_ok(s) ? std::string(sv(s)) : std::string(); }
std::string trim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
    return s.substr(i);
}

struct Row {
    std::string record;  // the delivery-note row as the buffer holds it
    std::string note;    // its key-1 value (the note it belongs to)
};
struct Group {
    std::string cond;  // the group condition with the first row's values
    std::vector<Row> rows;
};

struct Run {
    explicit Run(const GaRunHost& host) : h(host) {}
    const GaRunHost& h;
    int inv = 0, dn = 0;
    std::string from, to, cust_field, num_field, ser_field, num_screen, first_screen;
    bool confirm = false;
    long long floor = 0;  // the smallest number the next attempt may take
    GaRunResult* out = nullptr;
};

std::string param(const Run& r, const char* name) {
    ScratchMark m = scr_mark();
    std::string v = r.h.param ? text(r.h.param(r.h.ctx, sr_c(name))) : std::string();
    scr_release(m);
    return v;
}

// An expression list evaluated for its effect: statuses below 122 and an
// empty text count as success.
IER eval_effect(const std::string& t, bool brackets) {
    if (trim(t).empty()) return 0;
    ScratchMark m = scr_mark();
    StrRef e = brackets ? ex_brackets(sr(t)) : sr(t);
    IER st = sr_ok(e) ? IER(0) : sr_status(e);
    if (!st) {
        Value v;
        st = ex_eval(e, &v);
    }
    scr_release(m);
    return ier_fails(st) ? st : IER(0);
}

// 1 true, 0 false, or the status (122 and up); an empty text is true.
IER eval_cond(const std::string& t) {
    if (trim(t).empty()) return 1;
    ScratchMark m = scr_mark();
    IER st = ex_cond(sr(t));
    scr_release(m);
    return st;
}

std::string eval_text(const std::string& t) {
    ScratchMark m = scr_mark();
    std::string v = text(ex_text(sr(t)));
    scr_release(m);
    return v;
}

// Enters stage k: its section, then its SET$ (after bracket substitution
// unless told otherwise).
IER enter(const Run& r, int k, bool brackets = true) {
    if (IER st = sections_set(k, {})) return st;
    return eval_effect(param(r, "SET$"), brackets);
}

std::string field_ref(int file, const std::string& field) { return field + "{" + std::to_string(file) + "}"; }

IER field_value(int file, const std::string& name, std::string* out) {
    int f = dict_field_find(file, sr(name));
    if (f < 0) return err_raise(ier::BADINPUTDATA, mod::DataFile, name);
    StrRef v{};
    if (IER st = dict_value(file, f, 1, &v)) return st;
    *out = text(v);
    return 0;
}

IER file_of(const std::string& name, int* file) {
    std::string n = trim(name);
    *file = n.empty() ? 0 : dict_file_number(sr(n));
    if (*file <= 0) return err_raise(ier::BADINPUTDATA, mod::DataFile, n.empty() ? "TARGET$" : n);
    return 0;
}

// The next customer after `prev` among the notes of the range that satisfy
// the run's condition, with one one-row query; "" when none is left.
IER next_customer(const Run& r, const std::string& cond_sql, const std::string& prev, std::string* out) {
    out->clear();
    ScratchMark m = scr_mark();
    std::string col = text(sql_quote_name(sr(r.cust_field)));
    std::string where;
    IER st = rec_range(r.dn, 2, sr(r.from), sr(r.to), sqlop::Ge, sr(cond_sql), &where);
    // A customer of blanks only is no customer: such notes are not invoiced.
    std::string extra = col + " IS NOT NULL AND btrim(" + col + ") <> ''";
    if (!prev.empty()) extra += " AND " + col + " > " + text(sql_quote(sr(prev)));
    where = sql_join(where, extra);
    std::string q = "SELECT " + col + " FROM " + text(sql_quote_name(dict_name(r.dn))) + " WHERE " + where +
                    " ORDER BY " + col + " LIMIT 1;";
    int slot = st ? -1 : sql_free_slot();
    if (!st && slot < 0) st = err_raise(ier::DATAOUTBOUND, mod::DataFile, "no free result slot");
    if (!st) {
        st = sql_exec(sr(q), slot);
        if (!st) *out = text(sql_value(0, 0, slot));
        if (st == ier::EndOfFile) st = 0;
        sql_release(slot);
    }
    scr_release(m);
    return st;
}

// The customer's notes of the range, grouped by the CUSTOMER stage's
// condition taken with each row's values.
IER customer_groups(const Run& r, const std::string& cust, const std::string& cond, std::vector<Group>* groups) {
    groups->clear();
    ScratchMark m = scr_mark();
    StrRef mine = ex_search_cond(sr(field_ref(r.dn, r.cust_field)), sr(cust), sr_empty());
    std::string c = text(mine);
    if (!trim(cond).empty()) c = "(" + cond + ")&&" + c;
    IER st = rec_batch(r.dn, 2, sr(r.from), sr(r.to), kGaNotesQueryMax, sqlop::Ge, sr(c));
    scr_release(m);
    if (st == ier::EndOfFile) return 0;
    if (st) return st;
    std::vector<Row> rows;
    int n = rec_batch_rows(r.dn);
    for (int i = 0; i < n && !st; i++) {
        if ((st = rec_batch_load(r.dn, i))) break;
        Row row;
        row.record = text(dict_record(r.dn, 1));
        ScratchMark k = scr_mark();
        StrRef key{};
        st = dict_key_value(r.dn, 1, 1, &key);
        row.note = text(key);
        scr_release(k);
        rows.push_back(std::move(row));
    }
    rec_batch_release(r.dn);
    if (st) return st;
    std::string group_cond = param(r, "RD_COND$");
    for (Row& row : rows) {
        if ((st = dict_put_record(r.dn, sr(row.record)))) return st;
        Group* into = nullptr;
        for (Group& g : *groups) {
            IER c1 = eval_cond(g.cond);
            if (ier_stops(c1)) return c1;
            if (c1 == 1) {
                into = &g;
                break;
            }
        }
        if (!into) {
            if (static_cast<int>(groups->size()) >= kGaGroupsMax)
                return err_raise(ier::DATAOUTBOUND, mod::DataFile, "invoice groups of one customer");
            ScratchMark k = scr_mark();
            StrRef gc = ex_brackets(sr(group_cond));
            std::string g = text(gc);
            IER gs = sr_ok(gc) ? IER(0) : sr_status(gc);
            scr_release(k);
            if (gs) return gs;
            groups->push_back(Group{g, {}});
            into = &groups->back();
        }
        into->rows.push_back(std::move(row));
    }
    return 0;
}

IER insert(int file, const std::string& rules) {
    ScratchMark m = scr_mark();
    IER st = rec_write(rw::Insert, file, sr(rules), sr_empty());
    scr_release(m);
    return st;
}

// The invoice number: the next one that no invoice of the series holds.
IER number_search(Run& r, long long* number) {
    int nf = dict_field_find(r.inv, sr(r.num_field));
    if (nf < 0) return err_raise(ier::BADINPUTDATA, mod::DataFile, r.num_field);
    std::string ref = field_ref(r.inv, r.num_field);
    if (r.floor > 0) {
        ScratchMark m = scr_mark();
        Num cur = ex_num(sr(ref));
        long long now = num_int_part(cur, num_precis());
        IER st = now < r.floor ? eval_effect(ref + "=" + std::to_string(r.floor), false) : IER(0);
        scr_release(m);
        if (st) return st;
    }
    for (;;) {
        std::string num, ser;
        if (IER st = field_value(r.inv, r.num_field, &num)) return st;
        if (IER st = field_value(r.inv, r.ser_field, &ser)) return st;
        // Only a field full of nines has no next number ("99" has 100).
        std::string digits = trim(num);
        if (!num.empty() && num.find_first_not_of('9') == std::string::npos)
            return err_raise(ier::BADINPUTDATA, mod::DataFile, "no invoice number left after " + digits);
        // The look-up must not cost the invoice its record: what the stage
        // put there is kept whatever the read finds.
        ScratchMark m = scr_mark();
        std::string keep = text(dict_record(r.inv, 1));
        IER st = rec_read_key(r.inv, 1, sr(num + ser), 0);
        IER put = dict_put_record(r.inv, sr(keep));
        scr_release(m);
        if (put) return put;
        if (st == ier::KeyNotFound || st == ier::EndOfFile) {
            *number = std::atoll(digits.c_str());
            return 0;
        }
        if (st) return st;
        if ((st = eval_effect(ref + "=" + ref + "+1", false))) return st;
        if (r.h.refresh && !r.num_screen.empty()) r.h.refresh(r.h.ctx, sr(r.num_screen));
    }
}

// A stage that writes records while its EOT_EXP$ is true (REG and PAY).
IER write_while(const Run& r, int file, bool brackets) {
    std::string eot = param(r, "EOT_EXP$"), wr = param(r, "WR_EXP$"), rules = param(r, "RELOPT%");
    for (int i = 0;; i++) {
        IER c = eval_cond(eot);
        if (c != 1) return c;
        if (i >= kStageLoopMax) return err_raise(ier::DATAOUTBOUND, mod::DataFile, "EOT_EXP$ never ends");
        if (IER st = eval_effect(wr, brackets)) return st;
        if (IER st = insert(file, rules)) return st;
    }
}

std::string note_caption(const Run& r, const Group& g, size_t first) {
    ScratchMark m = scr_mark();
    dict_put_record(r.dn, sr(g.rows[first].record));
    std::string cap = trim(g.rows[first].note) + "  " + trim(text(ex_text(sr(field_ref(r.dn, r.cust_field)))));
    scr_release(m);
    return cap;
}

// One invoice group, inside its transaction: the stages DELNOTES to
// SCREENUP. *taken counts the notes invoiced; *number the number given.
IER invoice_group(Run& r, const Group& g, int* taken, long long* number) {
    *taken = 0;
    if (g.rows.empty()) return 0;
    if (IER st = enter(r, gastage::DelNotes)) return st;
    if (IER st = dict_put_record(r.dn, sr(g.rows[0].record))) return st;
    if (IER st = enter(r, gastage::Invoice)) return st;
    if (IER st = number_search(r, number)) return st;
    if (r.h.refresh && !r.num_screen.empty()) r.h.refresh(r.h.ctx, sr(r.num_screen));
    std::string usr = param(r, "USR_COND$"), rd = param(r, "RD_EXP$"), wr = param(r, "WR_EXP$"),
                rules = param(r, "RELOPT%");
    size_t i = 0;
    while (i < g.rows.size()) {
        size_t end = i + 1;
        while (end < g.rows.size() && g.rows[end].note == g.rows[i].note) end++;
        if (IER st = dict_put_record(r.dn, sr(g.rows[i].record))) return st;
        IER c = eval_cond(usr);
        if (ier_stops(c)) return c;
        if (c != 1) break;
        if (r.confirm && r.h.confirm_note) {
            std::string cap = note_caption(r, g, i);
            int a = r.h.confirm_note(r.h.ctx, sr(cap));
            if (a == ganote::Skip) {
                i = end;
                continue;
            }
            if (a != ganote::Confirm) return ier::UserCanceled;
        }
        ++*taken;
        sysv_set(sysv::LNUM, static_cast<int16_t>(*taken));
        for (size_t k = i; k < end; k++) {
            if (IER st = dict_put_record(r.dn, sr(g.rows[k].record))) return st;
            if (IER st = eval_effect(rd, false)) return st;
        }
        if (IER st = eval_effect(wr, true)) return st;
        if (IER st = insert(r.inv, rules)) return st;
        i = end;
    }
    if (*taken == 0) return 0;
    if (IER st = enter(r, gastage::Foot)) return st;
    if (IER st = eval_effect(param(r, "WR_EXP$"), true)) return st;
    if (IER st = insert(r.inv, param(r, "RELOPT%"))) return st;
    if (IER st = enter(r, gastage::Reg)) return st;
    int reg = 0;
    if (IER st = file_of(param(r, "TARGET$"), &reg)) return st;
    if (IER st = write_while(r, reg, true)) return st;
    if (IER st = enter(r, gastage::Pay, false)) return st;
    int pay = 0;
    if (IER st = file_of(param(r, "TARGET$"), &pay)) return st;
    if (trim(param(r, "EOT_EXP$")).empty()) return err_raise(ier::BADINPUTDATA, mod::DataFile, "PAY EOT_EXP$");
    if (IER st = write_while(r, pay, false)) return st;
    if (IER st = enter(r, gastage::PrepNext)) return st;
    if (IER st = enter(r, gastage::ScreenUp)) return st;
    std::string upd = param(r, "UPDFIELDS$");
    if (r.h.refresh && !trim(upd).empty()) return r.h.refresh(r.h.ctx, sr(upd));
    return 0;
}

// The groups of one customer, each its own transaction; a number the
// unique index refuses is given up and the group done again with the next.
IER invoice_customer(Run& r, std::vector<Group>& groups) {
    for (const Group& g : groups) {
        for (int attempt = 0;; attempt++) {
            int taken = 0;
            long long number = 0;
            IER st = rec_begin();
            if (!st) st = invoice_group(r, g, &taken, &number);
            // A status below 5 (a note whose record was simply not found)
            // is no failure of the invoice.
            IER end = rec_end(st >= 5 ? st : IER(0));
            if (!st && end) st = end;
            if (st == ier::DataAlreadyExist && number > 0 && attempt < kGaNumberRetries) {
                r.floor = number + 1;
                r.out->retries++;
                continue;
            }
            r.floor = 0;
            if (st >= 5) return st;
            if (taken) {
                r.out->invoices++;
                r.out->notes += taken;
            }
            break;
        }
    }
    return 0;
}

IER run_all(Run& r) {
    if (IER st = enter(r, gastage::Begin)) return st;
    if (IER st = file_of(param(r, "TARGET$"), &r.dn)) return st;
    ScratchMark m = scr_mark();
    StrRef fd = ex_brackets(sr(param(r, "FD$")));
    std::string fds = text(fd);
    scr_release(m);
    auto item = [&](int n) { return trim(text(lst_field(sr(fds), n))); };
    r.num_screen = item(3);
    r.from = eval_text(item(4));
    r.to = eval_text(item(5));
    r.confirm = !item(6).empty() && eval_cond(item(6)) == 1;
    r.first_screen = item(7);
    r.num_field = item(8);
    r.ser_field = item(9);
    r.cust_field = item(10);
    if (r.num_field.empty() || r.ser_field.empty() || r.cust_field.empty())
        return err_raise(ier::BADINPUTDATA, mod::DataFile, "FD$");
    if (r.h.refresh && !r.first_screen.empty()) r.h.refresh(r.h.ctx, sr("from:" + r.first_screen));
    std::string run_cond = param(r, "RD_COND$");
    std::string cond_sql;
    if (!trim(run_cond).empty()) {
        ScratchMark k = scr_mark();
        IER st = rec_filter(sr(run_cond), &cond_sql);
        scr_release(k);
        if (st) return st;
    }
    std::string prev;
    for (;;) {
        if (r.h.cancelled && r.h.cancelled(r.h.ctx)) return ier::UserCanceled;
        std::string cust;
        if (IER st = next_customer(r, cond_sql, prev, &cust)) return st;
        if (cust.empty()) break;
        prev = cust;
        r.out->customers++;
        r.out->failed_customer = cust;
        if (r.h.progress) r.h.progress(r.h.ctx, sr(cust));
        if (IER st = sections_set(gastage::Customer, {})) return st;
        std::vector<Group> groups;
        if (IER st = customer_groups(r, cust, run_cond, &groups)) return st;
        if (groups.empty()) return err_raise(ier::INTERNALERROR, mod::DataFile, "no invoice group for " + cust);
        // A customer the application's condition does not take is passed over.
        if (IER st = dict_put_record(r.dn, sr(groups[0].rows[0].record))) return st;
        IER c = eval_cond(param(r, "USR_COND$"));
        if (ier_stops(c)) return c;
        if (c != 1) continue;
        if (IER st = invoice_customer(r, groups)) return st;
    }
    r.out->failed_customer.clear();
    return enter(r, gastage::End);
}

}  // namespace

IER ga_invoice_run(int invoice_file, const GaRunHost& host, GaRunResult* result) {
    GaRunResult scratch;
    Run r(host);
    r.out = result ? result : &scratch;
    *r.out = GaRunResult{};
    r.inv = invoice_file;
    // Each invoice is a transaction of its own: inside one that is open
    // already, a failing invoice would take the ones before it along.
    if (rec_depth() > 0)
        return err_raise(ier::BADINPUTDATA, mod::DataFile, "the invoicing run inside an open transaction");
    if (dict_fields(invoice_file) <= 0) return err_raise(ier::FILEOUTBOUND, mod::DataFile, "invoice file");
    ScratchMark m = scr_mark();
    std::string saved = text(sections_save());
    scr_release(m);
    IER st = sections_set(0, sr(kGaStages));
    if (!st) st = run_all(r);
    if (st == ier::EndOfFile) st = 0;
    sections_restore(sr(saved));
    if (!st) r.out->failed_customer.clear();
    return st;
}

std::string ga_safe_component(std::string_view t) {
    std::string out;
    for (char c : t) {
        unsigned char u = static_cast<unsigned char>(c);
        bool keep = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || c == '-' ||
                    c == '_' || c == '.';
        if (c == ' ' && (out.empty() || out.back() == '_')) continue;
        out += keep ? c : '_';
        if (static_cast<int>(out.size()) >= kSafeComponentMax) break;
    }
    while (!out.empty() && out[0] == '.') out[0] = '_';
    while (!out.empty() && out.back() == '_' && out.size() > 1) out.pop_back();
    if (out.empty() || out == "." || out == "..") out = "_";
    return out;
}

}  // namespace rt
