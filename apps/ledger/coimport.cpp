// Import: writes records of the accounting files from a script, with the
// relational-update rules of the write, optionally through the record
// loop of a definition loaded for the call.
#include <string>

#include "apps/ledger/cofn.h"
#include "apps/ledger/cototals.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/core/strtab.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/data/rec.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fixed.h"
#include "runtime/expr/fnimpl.h"
#include "runtime/script/programs.h"

namespace rt {

namespace {

// Definition parameters by number.
namespace prm {
// These parameter numbers are read from the definition the call loaded.
enum : int { Set = 12, RelOpt = 22, Alarm = 52, RdExp = 108, WrExp = 109, EotExp = 110, RdCond = 111 };
}
// The valid modes are 0, 1 and 2.
constexpr int kImportModes = 3;

std::string param(int number) {
    ScratchMark m = scr_mark();
    // The value is copied out before the scratch mark is released; an unset parameter gives "".
    StrRef v = def_param(number);
    std::string out = sr_ok(v) ? std::string(sv(v)) : "";
    scr_release(m);
    return out;
}

// Rule 0 and the rules RELOPT% names.
std::string rule_list() {
    std::string relopt = param(prm::RelOpt);
    while (!relopt.empty() && relopt.back() == ' ') relopt.pop_back();
    // A blank or "0" RELOPT% gives rule 0 alone; "3;5" gives "0;3;5".
    return relopt.empty() || relopt == "0" ? "0" : "0;" + relopt;
}

IER run_import(int mode) {
    IER st = 0;
    switch (mode) {
    case 0:
        // Mode 0 inserts the entries file's current record under the rule list, and mode 1 inserts
        // the registry's current record under rule 0 only.
        st = rec_write(rw::Insert, cofile::Entries, sr(rule_list()), {});
        break;
    case 1:
        st = rec_write(rw::Insert, cofile::Registry, sr("0"), {});
        break;
    default: {
        std::string alarm = param(prm::Alarm);
        if (!alarm.empty()) {
            // The ALARM$ condition must evaluate to exactly 1; an evaluation error is returned as
            // it is.
            IER ok = ex_cond(sr(alarm));
            if (ier_is_error(ok)) return ok;
            if (ok != 1) return err_detail(ier::BADINPUTDATA, "Import: the ALARM$ condition does not hold: " + alarm);
        }
        int16_t before = sysv_get(sysv::CURFIL);
        // The current file is switched to the entries file for the loop and restored before the
        // loop's status is checked, so a failed loop restores it too.
        sysv_set(sysv::CURFIL, cofile::Entries);
        int written = 0;
        std::string set = param(prm::Set), cond = param(prm::RdCond), wr = param(prm::WrExp), eot = param(prm::EotExp);
        st = rec_loop(cofile::Entries, sr(set), sr(cond), sr(wr), sr(eot), sr(rule_list()), nullptr, nullptr, &written);
        sysv_set(sysv::CURFIL, before);
        break;
    }
    }
    if (ier_is_error(st)) return st;
    std::string rd = param(prm::RdExp);
    // After a write without error, the RdExp expression runs, and any change it made to the
    // registry record is written with rec_update.
    if (!rd.empty()) {
        ScratchMark m = scr_mark();
        Value v;
        IER e = ex_eval(sr(rd), &v);
        scr_release(m);
        if (ier_is_error(e)) return e;
        if (dict_record_changed(cofile::Registry))
            if (IER u = rec_update(cofile::Registry); ier_is_error(u)) return u;
    }
    // A non-error status from the write is passed back to the caller.
    return st;
}

}  // namespace

// Import(mode [; definition file,record number])
IER co_fn_import(const FnCall& c, Value* r) {
    // The mode must be a number and the definition a text.
    if (!fn_count_ok(c, 1, 2) || fn_arg_is_text(c, 0) || (c.argc == 2 && !fn_arg_is_text(c, 1))) return ier::SINTAXERROR;
    if (cofile::Totals > dict_count()) return err_detail(ier::FILEOUTBOUND, "the accounting files are not open");
    long long mode = fn_arg_int(c, 0, 0);
    if (mode < 0 || mode >= kImportModes) return err_detail(ier::BADINPUTDATA, "Import: mode 0, 1 or 2");
    bool loaded = false;
    if (c.argc == 2) {
        std::string def(sv(fn_arg_text(c, 1)));
        // The record number follows the last comma: "FILE,12" loads record 12 of FILE, and text
        // with no comma loads record 0.
        size_t comma = def.rfind(',');
        std::string file = comma == std::string::npos ? def : def.substr(0, comma);
        long long n = comma == std::string::npos ? 0 : std::atoll(def.c_str() + comma + 1);
        if (IER st = def_load(sr(file), 1, static_cast<int>(n), false)) return st;
        loaded = true;
    }
    IER st = run_import(static_cast<int>(mode));
    // The definition is the call's own: it leaves the stack as the call
    // found it, whatever the outcome.
    if (loaded) st_pop(grp::StkAux);
    if (ier_is_error(st)) return st;
    *r = Value::number(num_from_int(st, num_precis()));
    return 0;
}

}  // namespace rt
