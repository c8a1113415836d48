// StGetList: a sorted list of the distinct values some fields of the
// current file take over a key range. The layer holds one list; its handle
// is kept in the text variable STLIST$, so that a script walks the list
// with SORT$ ('MOVE', 'GET') as it walks a list of its own.
#include <string>
#include <vector>

#include "apps/ledger/cofn.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/data/rec.h"
#include "runtime/data/recsql.h"
#include "runtime/expr/fixed.h"
#include "runtime/expr/fnimpl.h"
#include "runtime/expr/llist.h"
#include "runtime/expr/vars.h"

namespace rt {

namespace {

constexpr int kListFieldsMax = 32;      // fields of one list
constexpr int kListBatchRows = 65535;   // rows of one read; the walk reads on
constexpr const char* kListVar = "STLIST$";
constexpr IER kListDuplicate = 5;  // an item refused as a duplicate

std::string arg_text(const FnCall& c, int i) { return fn_arg_present(c, i) ? std::string(sv(fn_arg_text(c, i))) : ""; }
long long arg_num(const FnCall& c, int i, long long def) {
    return fn_arg_present(c, i) && !fn_arg_is_text(c, i) ? fn_arg_int(c, i, def) : def;
}
std::string trim_right(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// The list the layer holds: the handle in STLIST$ ("" when none).
std::string held_handle() {
    Value v;
    if (var_read(sr(kListVar), &v) || !v.is_text() || v.text.n != kLlistHandleLen) return "";
    return std::string(sv(v.text));
}
IER kill_held() {
    std::string h = held_handle();
    IER st = h.empty() ? IER(0) : llist_kill(sr(h));
    IER st2 = var_assign(sr(kListVar), Value::of_text(sr_empty()));
    return st ? st : st2;
}

// The field references of the list, on the current file.
IER list_fields(const std::string& text, int file, std::vector<int>* fields, int* width) {
    *width = 0;
    size_t i = 0;
    while (i <= text.size() && static_cast<int>(fields->size()) < kListFieldsMax) {
        size_t e = text.find(',', i);
        if (e == std::string::npos) e = text.size();
        std::string ref = text.substr(i, e - i);
        i = e + 1;
        while (!ref.empty() && ref.front() == ' ') ref.erase(0, 1);
        ref = trim_right(ref);
        if (ref.empty()) continue;
        std::string name = ref, part;
        size_t b = ref.find('{');
        if (b != std::string::npos) {
            name = ref.substr(0, b);
            part = ref.substr(b + 1, ref.find('}', b) == std::string::npos ? std::string::npos : ref.find('}', b) - b - 1);
        }
        int structure = 0, field = 0;
        if (IER st = dict_resolve(sr(part), sr(name), &structure, &field)) return st;
        if (structure != file) return err_detail(ier::BADINPUTDATA, "StGetList: not a field of the current file: " + ref);
        FieldInfo fi;
        dict_field(structure, field, &fi);
        *width = std::max(*width, fi.width);
        fields->push_back(field);
    }
    return fields->empty() ? err_detail(ier::BADINPUTDATA, "StGetList: no field") : IER(0);
}

IER list_new(const FnCall& c) {
    int file = sysv_get(sysv::CURFIL);
    if (file < 1 || file > dict_count()) return err_detail(ier::FILEOUTBOUND, "StGetList: no current file");
    int key = static_cast<int>(arg_num(c, 1, 1));
    std::string from = arg_text(c, 2), to = arg_text(c, 3);
    long long key_len = arg_num(c, 4, 0), flags = arg_num(c, 5, 0);
    std::string low = trim_right(arg_text(c, 7)), high = trim_right(arg_text(c, 8));
    bool has_low = fn_arg_present(c, 7) && !low.empty(), has_high = fn_arg_present(c, 8) && !high.empty();
    std::vector<int> fields;
    int width = 0;
    if (IER st = list_fields(arg_text(c, 6), file, &fields, &width)) return st;
    // The first record of the range tells whether there is anything.
    // A record after the from key (not beginning with it) is a start too.
    if (IER st = rec_read_key(file, key, sr(from), rk::GreaterEqual); st && st != ier::KeyNotFound) return st;
    {
        ScratchMark m = scr_mark();
        StrRef k{};
        std::string first;
        if (dict_key_value(file, key, 1, &k) == 0 && sr_ok(k)) first = std::string(sv(k));
        scr_release(m);
        std::string bound = trim_right(to);
        if (!bound.empty() && first.compare(0, bound.size(), bound) > 0) return ier::EndOfFile;
    }
    if (IER st = kill_held()) return st;
    ScratchMark m = scr_mark();
    StrRef h{};
    IER st = llist_new(width, key_len, flags, &h);
    std::string handle = st ? "" : std::string(sv(h));
    scr_release(m);
    if (st) return st;
    // The rows of the range in key order, a batch at a time: a full batch
    // goes on from the key of its last row.
    std::string start = from;
    int op = sqlop::Ge;
    for (;;) {
        if ((st = rec_batch(file, key, sr(start), sr(to), kListBatchRows, op, {}))) break;
        int rows = rec_batch_rows(file);
        for (int r = 0; r < rows && !st; r++) {
            if ((st = rec_batch_load(file, r))) break;
            for (int f : fields) {
                StrRef v{};
                if ((st = dict_value(file, f, 1, &v))) break;
                std::string value = trim_right(std::string(sv(v)));
                if ((has_low && value < low) || (has_high && value > high)) continue;
                ScratchMark k = scr_mark();
                StrRef out{};
                IER add = llist_add(sr(handle), sr(value), &out);
                if (add == 0) handle = std::string(sv(out));
                scr_release(k);
                if (add && add != kListDuplicate) {
                    st = add;
                    break;
                }
            }
        }
        if (st || rows < kListBatchRows) break;
        ScratchMark k = scr_mark();
        StrRef last{};
        if (dict_key_value(file, key, 1, &last) == 0 && sr_ok(last)) start = std::string(sv(last));
        scr_release(k);
        op = sqlop::Gt;
    }
    rec_batch_release(file);
    IER keep = var_assign(sr(kListVar), Value::of_text(sr(handle)));
    if (st && st != ier::EndOfFile) return st;
    return keep;
}

}  // namespace

// StGetList('NEW'; key; from; to [; key length [; flags [; fields [; low [; high]]]]]),
// StGetList('GET'), StGetList('KILL')
IER co_fn_st_get_list(const FnCall& c, Value* r) {
    if (!fn_count_ok(c, 1, 10) || !fn_arg_is_text(c, 0)) return ier::SINTAXERROR;
    std::string action = trim_right(arg_text(c, 0));
    for (char& ch : action) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    IER st = 0;
    if (action == "NEW") {
        if (c.argc < 7) return ier::SINTAXERROR;
        for (int i : {2, 3, 6, 7, 8})
            if (fn_arg_present(c, i) && !fn_arg_is_text(c, i)) return ier::SINTAXERROR;
        st = list_new(c);
    } else if (action == "KILL") {
        st = kill_held();
    } else if (action != "GET") {
        return ier::SINTAXERROR;
    }
    if (ier_is_error(st)) return st;
    *r = Value::number(num_from_int(st, num_precis()));
    return 0;
}

}  // namespace rt
