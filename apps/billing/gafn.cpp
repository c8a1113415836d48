// The invoicing layer's expression functions as the evaluator calls them:
// arguments checked and read, results made, then the pure cores.
#include "apps/billing/gafn.h"

#include <string>

#include "apps/ledger/paydate.h"
#include "platform/fs.h"
#include "runtime/core/env.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/core/sysbits.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fixed.h"
#include "runtime/expr/fnimpl.h"
#include "runtime/expr/recport.h"
#include "runtime/expr/vars.h"

namespace rt {
namespace {

constexpr std::string_view kCounterFile = "%APPPATH_DATA%\\%APNAME%COUNT.DAT";
constexpr std::string_view kCounterFileHere = "%APNAME%COUNT.DAT";
constexpr int kIbanArgs = 5;

long long sys_int(const char* name) {
    Value v;
    if (var_read(sr(name), &v) || v.is_text()) return 0;
    return num_int_part(v.num, num_precis());
}

IER set_sys_int(const char* name, long long value) {
    return var_assign(sr(name), Value::number(num_from_int(value, num_precis())));
}

// A text result is a new scratch string: the arguments and locals it may
// come from are gone when the caller reads it.
IER text_out(Value* r, const std::string& s) { return fn_text_result(r, scr_copy(sr(s))); }
IER int_out(Value* r, long long v) {
    *r = Value::number(num_from_int(v, num_precis()));
    return 0;
}

// FN$TXTN(amount) or FN$TXTN(text; width)
IER fn_txtn(const FnCall& c, Value* r) {
    if (c.argc == 1 && !fn_arg_is_text(c, 0)) {
        int p = num_precis();
        long long dx = sys_int("_DX");
        // _DX 0 (its default) pads the decimals to the number's precision,
        // so that 12.5 reads "doce con cincuenta".
        int decimals = dx > 0 ? static_cast<int>(dx) : p;
        std::string words;
        IER st = ga_amount_words(sv(num_plain(fn_arg_num(c, 0), p)), decimals, &words);
        if (st) return st;
        return text_out(r, words);
    }
    if (c.argc != 2 || !fn_arg_is_text(c, 0) || fn_arg_is_text(c, 1)) return ier::SINTAXERROR;
    long long width = fn_arg_int(c, 1);
    if (width <= 0) {
        IER st = set_sys_int("_USER03", 0);
        if (st) return st;
        return text_out(r, "");
    }
    long long pos = sys_int("_USER03");
    std::string piece = ga_text_piece(sv(fn_arg_text(c, 0)), static_cast<int>(width), &pos);
    IER st = set_sys_int("_USER03", pos);
    if (st) return st;
    return text_out(r, piece);
}

// VAT$(table [; rate or rate list [; amount]])
IER fn_vat(const FnCall& c, Value* r) {
    if (!fn_count_ok(c, 1, 3) || !fn_arg_is_text(c, 0)) return ier::SINTAXERROR;
    std::string table(sv(fn_arg_text(c, 0)));
    if (c.argc == 1) return text_out(r, table);
    if (fn_arg_is_text(c, 1)) {
        // A list of rates starts an empty table with one zero record each.
        if (!table.empty()) return text_out(r, table);
        std::string_view list = sv(fn_arg_text(c, 1));
        size_t i = 0;
        while (i < list.size()) {
            size_t e = list.find(',', i);
            if (e == std::string_view::npos) e = list.size();
            Num rate = 0;
            IER st = num_parse(sr(list.substr(i, e - i)), num_precis(), &rate);
            if (st) return st;
            std::string next;
            st = ga_vat_add(table, rate, 0, &next);
            if (st) return st;
            table = std::move(next);
            i = e + 1;
        }
        return text_out(r, table);
    }
    Num amount = c.argc == 3 ? fn_arg_num(c, 2) : 0;
    if (c.argc == 3 && fn_arg_is_text(c, 2)) return ier::SINTAXERROR;
    std::string out;
    IER st = ga_vat_add(table, fn_arg_num(c, 1), amount, &out);
    if (st) return st;
    return text_out(r, out);
}

// VATv(table [; index [; part]])
IER fn_vatv(const FnCall& c, Value* r) {
    if (!fn_count_ok(c, 1, 3) || !fn_arg_is_text(c, 0)) return ier::SINTAXERROR;
    std::string_view table = sv(fn_arg_text(c, 0));
    long long index = c.argc >= 2 ? fn_arg_int(c, 1) : 0;
    if (index == 0) return int_out(r, ga_vat_count(table));
    long long part = c.argc == 3 ? fn_arg_int(c, 2) : 0;
    Num v = 0;
    IER st = ga_vat_value(table, static_cast<int>(index), static_cast<int>(part), &v);
    if (st) return st;
    *r = Value::number(v);
    return 0;
}

// The counter's name in the file: the current file's first key field, "_"
// and the name the script gives.
std::string counter_name(std::string_view name) {
    std::string prefix;
    long long file = sys_int("_CURFIL");
    StrRef key{};
    if (file > 0 && rec_port().key_text && rec_port().key_text(static_cast<int>(file), 1, 1, 1, &key) == 0 && sr_ok(key))
        prefix = std::string(sv(key));
    while (!prefix.empty() && prefix.back() == ' ') prefix.pop_back();
    return prefix + "_" + std::string(name);
}

// AUTONUM(name [; value])
IER fn_autonum(const FnCall& c, Value* r) {
    if (!fn_count_ok(c, 1, 2) || !fn_arg_is_text(c, 0) || (c.argc == 2 && fn_arg_is_text(c, 1)))
        return ier::SINTAXERROR;
    ScratchMark m = scr_mark();
    Value cco;
    bool here = ex_eval(sr("CCO"), &cco) != 0 || cco.is_text() || cco.num == 0;
    StrRef path = env_expand(sr(here ? kCounterFileHere : kCounterFile));
    std::string os = sr_ok(path) ? plat::os_path(sv(path)) : std::string();
    scr_release(m);
    if (os.empty()) return ier::BADINPUTDATA;
    long long value = c.argc == 2 ? fn_arg_int(c, 1) : 0, out = 0;
    IER st = ga_counter(os, counter_name(sv(fn_arg_text(c, 0))), value, &out);
    if (st) return st;
    return int_out(r, out);
}

// DocSer$(letter text; date)
IER fn_docser(const FnCall& c, Value* r) {
    if (c.argc != 2 || !fn_arg_is_text(c, 0) || !fn_arg_is_text(c, 1)) return ier::SINTAXERROR;
    std::string out;
    IER st = ga_doc_series(sv(fn_arg_text(c, 0)), sv(fn_arg_text(c, 1)),
                           sysbit(CompatBit::YearLetters), &out);
    if (st) return st;
    return text_out(r, out);
}

// Iban$(country; bank; branch; control digits; account)
IER fn_iban(const FnCall& c, Value* r) {
    if (c.argc != kIbanArgs) return ier::SINTAXERROR;
    std::string part[kIbanArgs];
    for (int i = 0; i < kIbanArgs; i++) part[i] = std::string(sv(fn_arg_text(c, i)));
    if (part[0].empty()) part[0] = std::string(sv(env_get(env::LangModule)));
    IER st = 0;
    std::string out = ga_iban(part[0], part[1], part[2], part[3], part[4], &st);
    if (st) {
        err_detail(st, "Iban$: bank, branch or account is not a number of its length");
        return st;
    }
    return text_out(r, out);
}

// Mod(text [; divisor])
IER fn_mod(const FnCall& c, Value* r) {
    if (!fn_count_ok(c, 1, 2) || (c.argc == 2 && fn_arg_is_text(c, 1))) return ier::SINTAXERROR;
    long long divisor = c.argc == 2 ? fn_arg_int(c, 1) : 97, out = 0;
    IER st = ga_mod(sv(fn_arg_text(c, 0)), divisor, &out);
    if (st) return st;
    return int_out(r, out);
}

}  // namespace

IER ga_register() {
    struct Entry {
        const char* name;
        FnImpl fn;
    };
    // The order the program publishes them in; PayDate$ is shared with the
    // ledger.
    const Entry first[] = {{"VATv", fn_vatv}, {"VAT$", fn_vat}, {"AUTONUM", fn_autonum},
                           {"DocSer$", fn_docser}, {"FN$TXTN", fn_txtn}};
    for (const auto& e : first)
        if (IER st = fn_register(sr(e.name), e.fn)) return st;
    if (IER st = pay_register()) return st;
    if (IER st = fn_register(sr("Iban$"), fn_iban)) return st;
    return fn_register(sr("Mod"), fn_mod);
}

}  // namespace rt
