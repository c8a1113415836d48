// The document operations of the billing document windows: reading an
// invoice, saving its rows and its VAT registry, deleting the document with
// what hangs on it.
#include "apps/billing/gadoc.h"

#include <string>

#include "runtime/core/fmt.h"
#include "runtime/core/list.h"
#include "runtime/core/msg.h"
#include "runtime/core/msgbox.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/data/rec.h"
#include "runtime/data/recrel.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fixed.h"
#include "runtime/expr/value.h"
#include "runtime/script/programs.h"
#include "runtime/ui/screen.h"
#include "runtime/ui/swindow.h"

namespace rt {

// Tab-separated entries, each starting with its code; msg(1001) and msg(1002) below look up two of
// them, and 1003 takes a %s.
const std::string_view kGaMessages =
    "1001 Invoice Number already exist. Please change current number\t"
    "1002 VAT Registry data not found\t"
    "1003 Redundant data. %s identical registries. Confirm Deletion?\t"
    "1010 Unfiltered Invoicing,Weekend Invoicing,Biweekly Invoicing,Monthly Invoicing,Quarterly Invoicing\t"
    "1011 N.INVOICE,SERIES,CUSTOMER\t"
    "1012 SELL_DNOTES,REGISTRY,EXPIRATIONS";

namespace {

// Numbered as the _AUX event codes, in the order of kEvents in ga_doc_slot.
enum : int { kEvInit = 1, kEvLoad, kEvCheck, kEvSave, kEvDelete };
// Positions in kOps, as lst_pos returns them (1-based).
enum : int { kOpRegistry = 1, kOpInvoice, kOpPayments };
constexpr std::string_view kOps = "Registry,Invoice,Payments";

std::string text(StrRef s) { return sr_ok(s) ? std::string(sv(s)) : std::string(); }
std::string trim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') i++;
    return s.substr(i);
}

// Copied into a std::string before the scratch mark is released, because the StrRef points into
// scratch. A null function gives an empty value.
std::string param(GaParamFn p, const char* name) {
    ScratchMark m = scr_mark();
    std::string v = p ? text(p(sr_c(name))) : std::string();
    scr_release(m);
    return v;
}

// SET$ as a number; an evaluation error is shown and counts as 0.
long long set_number(const std::string& set) {
    // A blank SET$ counts as 0 without being evaluated or reported.
    if (trim(set).empty()) return 0;
    ScratchMark m = scr_mark();
    Value v;
    IER st = ex_eval(sr(set), &v);
    long long n = 0;
    // A text result is reported like an evaluation error and also counts as 0.
    if (ier_fails(st) || v.is_text()) {
        msg_box(fmt("Errode:%s (%s)", {status_name(st), sr(set)}), sr_empty(), box::Error);
    } else {
        n = num_int_part(v.num, num_precis());
    }
    scr_release(m);
    return n;
}

// Assignments after bracket substitution: 0 when they ran.
IER assign(const std::string& t) {
    // A failed bracket substitution returns its status; statuses from the evaluation that do not
    // fail become 0.
    if (trim(t).empty()) return 0;
    ScratchMark m = scr_mark();
    StrRef e = ex_brackets(sr(t));
    IER st = sr_ok(e) ? IER(0) : sr_status(e);
    if (!st) {
        Value v;
        st = ex_eval(e, &v);
        if (!ier_fails(st)) st = 0;
    }
    scr_release(m);
    return st;
}

// Deletes the document's rows of `target`: the key and its value come
// from the relation of the invoice file to it. Statuses up to 121 count as
// success; 144 when no relation gives the key.
IER delete_related(int target) {
    // Relation entry 1 from the invoice file gives the key number of the target file and the
    // expression whose value on the invoice selects its rows; a key below 1 counts as no relation.
    int key = 0;
    std::string expr, value;
    if (rel_entry(kGaInvoiceFile, target, 1, &key, &expr) || key < 1)
        return err_raise(ier::INDEXCMDERROR, mod::DataFile, "no relation to " + text(dict_name(target)));
    if (IER st = rel_key_value(kGaInvoiceFile, expr, &value)) return st;
    if (trim(value).empty()) return err_raise(ier::INDEXCMDERROR, mod::DataFile, "empty document key");
    ScratchMark m = scr_mark();
    IER st = rec_delete_group(target, key, sr(value), 0);
    scr_release(m);
    return st <= ier::Info ? IER(0) : st;
}

IER delete_registry() {
    IER st = delete_related(kGaRegistryFile);
    // The warning is shown, but the status is still returned, so the caller stops.
    if (st) msg_box(msg(1002), sr_empty(), box::Warning);
    return st;
}

// The invoice's own rows: key 1 equal to the document's number and series.
IER delete_invoice() {
    ScratchMark m = scr_mark();
    StrRef a{}, b{};
    // The key is field 1 followed by field 2 of the invoice file, copied out before the scratch is
    // released.
    IER st = dict_value(kGaInvoiceFile, 1, 1, &a);
    if (!st) st = dict_value(kGaInvoiceFile, 2, 1, &b);
    std::string key = text(a) + text(b);
    scr_release(m);
    if (st) return st;
    if (trim(key).empty()) return err_raise(ier::INDEXCMDERROR, mod::DataFile, "empty document key");
    m = scr_mark();
    st = rec_delete_group(kGaInvoiceFile, 1, sr(key), 0);
    scr_release(m);
    // The invoice rows are deleted before the registry; a failure in the registry step comes after
    // they are already gone.
    if (st > ier::Info) return st;
    return delete_registry();
}

// Every op is below 16, so event * 16 + op is unique for each pair. For example, SAVE (4) with
// Invoice (2) gives 66.
IER one_op(int event, int op, const std::string& file, GaParamFn p) {
    switch (event * 16 + op) {
    case kEvLoad * 16 + kOpInvoice:
        // On LOAD, a SET$ of 1 means the number already exists; BADINPUTDATA stops the rest of the
        // list.
        if (set_number(param(p, "SET$")) == 1) {
            msg_box(msg(1001), sr_empty(), box::Warning);
            return ier::BADINPUTDATA;
        }
        return 0;
    case kEvSave * 16 + kOpRegistry: {
        std::string set = param(p, "SET$");
        long long c = set_number(set);
        // The WR_EXP$ assignments run even when SET$ is blank; only the write depends on it, with
        // Insert for a non-zero SET$ and Write for 0.
        if (IER st = assign(param(p, "WR_EXP$"))) return st;
        if (trim(set).empty()) return 0;
        return rec_write(c ? rw::Insert : rw::Write, kGaRegistryFile, sr_empty(), sr_empty());
    }
    case kEvSave * 16 + kOpInvoice: {
        std::string set = param(p, "SET$");
        long long c = set_number(set);
        // Only a warning: returning 0 lets the later items of the list still run.
        if (c == 0) {
            msg_box(msg(1001), sr_empty(), box::Warning);
            return 0;
        }
        // The header assignments and write come first, then the lines; a SET$ of 1 writes with
        // NewRules, and any other non-zero value with Insert.
        for (const char* name : {"WRITECAB0$", "WRITELINS$"}) {
            if (IER st = assign(param(p, name))) return st;
            if (trim(set).empty()) continue;
            if (IER st = rec_write(c == 1 ? rw::NewRules : rw::Insert, kGaInvoiceFile, sr_empty(), sr_empty()))
                return st;
        }
        return 0;
    }
    case kEvDelete * 16 + kOpRegistry:
        return delete_registry();
    case kEvDelete * 16 + kOpInvoice:
        return delete_invoice();
    case kEvDelete * 16 + kOpPayments: {
        // The optional file name after "Payments" picks the target file; a missing or unknown name
        // is an error that names it.
        int target = file.empty() ? 0 : dict_file_number(sr(file));
        if (target <= 0) return err_raise(ier::INDEXCMDERROR, mod::DataFile, file.empty() ? "Payments" : file);
        return delete_related(target);
    }
    // Any other pair, including every INIT and CHECK event, is an error that stops the list.
    default:
        return err_raise(ier::BADINPUTDATA, mod::DataFile, "document operation");
    }
}

// Fits GaParamFn, reading the parameters of whichever screen is current at the time of the call.
StrRef screen_param_of_current(StrRef name) {
    int s = screen_current();
    return screen_param(s, name);
}

}  // namespace

IER ga_doc_ops(StrRef list, GaParamFn p) {
    // The event comes from _AUX, which ga_doc_slot sets before calling.
    int event = sysv_get(sysv::AUX);
    std::string items = text(list);
    int n = lst_count(sr(items));
    for (int i = 1; i <= n; i++) {
        ScratchMark m = scr_mark();
        std::string item = trim(text(lst_field(sr(items), i)));
        scr_release(m);
        if (item.empty()) continue;
        // "Payments FILE" splits into the word before the first blank and the trimmed rest as the
        // file name.
        size_t blank = item.find(' ');
        std::string word = item.substr(0, blank), file = blank == std::string::npos ? "" : trim(item.substr(blank));
        m = scr_mark();
        int op = lst_pos(kOps, word);
        scr_release(m);
        // An unknown word stops the list before any later item runs.
        if (!op) return err_raise(ier::BADINPUTDATA, mod::DataFile, word);
        // The first non-zero status is the result; items after it are skipped.
        if (IER st = one_op(event, op, file, p)) return st;
    }
    return 0;
}

// The document window hands over the event and the list; the operations
// read _AUX and the window's parameters under the event's name first, so
// both are set for the call and put back after it.
IER ga_doc_slot(int event, StrRef list) {
    static constexpr std::string_view kEvents = "INIT,LOAD,CHECK,SAVE,DELETE";
    ScratchMark m = scr_mark();
    // Saved before setting, and restored whatever the operations returned.
    std::string saved = text(sections_save());
    sections_set(event, sr(kEvents));
    scr_release(m);
    IER st = ga_doc_ops(list, screen_param_of_current);
    m = scr_mark();
    sections_restore(sr(saved));
    scr_release(m);
    return st;
}

}  // namespace rt
