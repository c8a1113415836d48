// Record scans in batches, the scan step and StatMove.
#include "runtime/data/recscan.h"

#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/scratch.h"
#include "runtime/core/sysbits.h"
#include "runtime/core/status.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/data/rec.h"
#include "runtime/data/recrel.h"
#include "runtime/data/recsql.h"
#include "runtime/data/sql.h"
#include "runtime/data/workfile.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fixed.h"
#include "runtime/expr/fnimpl.h"
#include "runtime/expr/func.h"

namespace rt {
// A scan from `start` with the range operator `op` (>= or >).
static IER scan_begin(int file, int key, StrRef start, StrRef bound, StrRef condition, int op);

namespace {

// StatMove's actions are the navigation actions up to SVE.
constexpr int kActNew = 1, kActTop = 2, kActPrv = 3, kActRld = 4, kActNxt = 5, kActBot = 6, kActFnd = 7,
              kActSve = 8;
constexpr std::string_view kIndexOption = "INDEX";
constexpr int kStepMovesMax = 1 << 30;  // a step over a read-only file ends, whatever it finds

// The scan of one file: where its batch stands and where the next one
// starts. The batch's rows are the record layer's (the file's batch slot).
struct Scan {
    unsigned stamp = 0;
    bool active = false;
    int key = 1;
    std::string bound, cond;
    int rows = 0;       // rows of the batch that belong to it (the cut)
    bool more = false;  // another batch follows
    std::string next_start;
    int next_op = sqlop::Ge;
    std::string at;  // the record text of the batch row last loaded
};
std::vector<Scan> g_scans;

Scan* scan_of(int file) {
    FileControl* c = rec_control(file);
    if (!c) return nullptr;
    if (g_scans.size() <= static_cast<size_t>(file)) g_scans.resize(static_cast<size_t>(file) + 1);
    Scan& s = g_scans[static_cast<size_t>(file)];
    if (s.stamp != dict_stamp(file)) {
        s = Scan{};
        s.stamp = dict_stamp(file);
    }
    return &s;
}

std::string text_of(StrRef s) { return std::string(sv(s)); }

std::string key_text(int file, int key) {
    ScratchMark m = scr_mark();
    StrRef k{};
    std::string out;
    if (dict_key_value(file, key, 1, &k) == 0) out = text_of(k);
    scr_release(m);
    return out;
}

// The key value of a row of the batch, the record left as it was.
std::string row_key(int file, int key, int row) {
    FileControl* c = rec_control(file);
    std::string cur = text_of(dict_record(file, 1)), saved = text_of(dict_record(file, 2));
    int keep_row = c->batch_row;
    IER keep_status = c->status;
    std::string k;
    if (rec_batch_load(file, row) == 0) k = key_text(file, key);
    dict_put_record(file, sr(saved));
    dict_save_record(file);
    dict_put_record(file, sr(cur));
    c->batch_row = keep_row;
    c->status = keep_status;
    return k;
}

IER load(int file, Scan* s, int row) {
    IER st = rec_batch_load(file, row);
    s->at = st ? std::string() : text_of(dict_record(file, 1));
    return st;
}

// True when the record is the batch row last loaded (no move since).
bool on_batch(int file, const Scan* s) { return s->active && !s->at.empty() && s->at == sv(dict_record(file, 1)); }

void stop(int file, Scan* s) {
    rec_batch_release(file);
    s->active = false;
    s->rows = 0;
    s->more = false;
}

// A batch from `start`: a full batch ends before its last key group, which
// the next batch begins with; a batch that is one key group alone reads
// that group whole, and the next batch begins after it.
IER load_batch(int file, Scan* s, const std::string& start, int op) {
    FileControl* c = rec_control(file);
    IER st = rec_batch(file, s->key, sr(start), sr(s->bound), kBatchRows, op, sr(s->cond));
    if (st) {
        stop(file, s);
        return st;
    }
    int n = rec_batch_rows(file);
    s->rows = n;
    s->more = false;
    if (n >= kBatchRows) {
        std::string last = row_key(file, s->key, n - 1);
        int cut = n - 1;
        while (cut > 0 && row_key(file, s->key, cut - 1) == last) cut--;
        s->more = true;
        s->next_start = last;
        if (cut > 0) {
            s->rows = cut;
            s->next_op = sqlop::Ge;
        } else {
            if ((st = rec_batch(file, s->key, sr(last), sr(last), 0, sqlop::Ge, sr(s->cond)))) {
                stop(file, s);
                return st;
            }
            s->rows = rec_batch_rows(file);
            s->next_op = sqlop::Gt;
        }
    }
    c->batch_cut = s->rows;
    s->active = true;
    if (s->rows <= 0) {
        stop(file, s);
        return ier::EndOfFile;
    }
    return load(file, s, 0);
}

bool passes(int file, int key, const std::string& bound) {
    if (bound.empty()) return false;
    std::string k = key_text(file, key);
    return k.substr(0, bound.size()) > bound;
}

IER finish(int file, IER st) {
    FileControl* c = rec_control(file);
    if (!c) return ier::FILEOUTBOUND;
    if (st < 128) c->status = st;
    if (st == ier::EndOfFile)
        if (Scan* s = scan_of(file)) stop(file, s);
    return st;
}

// A file selected read only goes with single-row moves by its flags.
IER step_read_only(int file, int bits, StrRef condition, StrRef bound) {
    FileControl* c = rec_control(file);
    std::string b = text_of(bound);
    for (int i = 0; i < kStepMovesMax; i++) {
        IER st = rec_move(file, bits ? bits : mv::Nxt);
        if (st) return st;
        if (passes(file, c->key, b)) return ier::EndOfFile;
        IER r = ex_cond(condition);
        if (r >= 122) return r;
        if (r == 1) return 0;
        if (!(bits & mv::Relative)) bits = mv::Nxt;
    }
    return ier::EndOfFile;
}

// ------------------------------------------------------------ StatMove

int action_of(StrRef word) {
    std::string_view w = sv(word);
    while (!w.empty() && w.front() == ' ') w.remove_prefix(1);
    if (w.empty()) return kActNxt;
    int code = rec_action_code(word);
    return code >= 1 && code <= kActSve ? code : 0;
}

// The key named by the option INDEX in a text ("INDEX=2"); 0 when none.
int index_option(std::string_view t) {
    size_t at = 0;
    for (;;) {
        at = t.find(kIndexOption, at);
        if (at == std::string_view::npos) return 0;
        bool starts = at == 0 || std::string_view(": &/").find(t[at - 1]) != std::string_view::npos;
        size_t v = at + kIndexOption.size();
        if (starts && v < t.size() && (t[v] == '=' || t[v] == ':')) {
            int k = 0;
            for (size_t i = v + 1; i < t.size() && t[i] >= '0' && t[i] <= '9' && k < 1000; i++) k = k * 10 + (t[i] - '0');
            return k;
        }
        at = v;
    }
}

// StatMove on a work file during an accumulation.
IER statmove_work(int file, int action, StrRef from, StrRef to, StrRef condition, int argc, bool* outside) {
    FileControl* c = rec_control(file);
    *outside = false;
    switch (action) {
    case kActNew:
    case kActTop: {
        int key = c->key;
        if (argc >= 2) {
            int k = index_option(sv(to));
            if (k == 0 && action == kActTop) {
                *outside = true;  // a key of 0 acts as outside an accumulation
                return 0;
            }
            if (k > 0) key = k;
        }
        if (from.n || to.n) {
            IER st = wf_find(file, key, from, wf::ReadNext);
            return st == ier::KeyNotFound ? IER(0) : st;
        }
        return wf_move(file, mv::Top);
    }
    case kActRld:
        return wf_move(file, 0);
    case kActNxt: {
        std::string b = text_of(to);
        for (int i = 0; i < kStepMovesMax; i++) {
            IER st = wf_move(file, mv::Nxt);
            if (st) return st;
            IER r = ex_cond(condition);
            if (r >= 122) return r;
            if (r == 1 || passes(file, c->key, b)) return 0;
        }
        return ier::EndOfFile;
    }
    case kActBot: {
        std::string f = text_of(from);
        for (int i = 0; i < kStepMovesMax; i++) {
            if (key_text(file, c->key).substr(0, f.size()) > f) return 0;
            IER st = wf_move(file, mv::Nxt);
            if (st) return st;
        }
        return ier::EndOfFile;
    }
    case kActSve: {
        // Every record whose key begins with `from` gets `to`; the
        // record and the file control are put back afterwards.
        std::string cur = text_of(dict_record(file, 1)), saved = text_of(dict_record(file, 2));
        FileControl keep = *c;
        IER st = wf_key_scan(file, c->key, from, 0, to);
        dict_put_record(file, sr(saved));
        dict_save_record(file);
        dict_put_record(file, sr(cur));
        c->status = keep.status;
        c->key = keep.key;
        return st;
    }
    default:
        return ier::SINTAXERROR;
    }
}

IER statmove_db(int file, int action, StrRef from, StrRef to, StrRef condition, int argc) {
    FileControl* c = rec_control(file);
    Scan* s = scan_of(file);
    switch (action) {
    case kActNew:
        scan_release(file);
        return scan_start(file, 0, from, to, condition);
    case kActTop: {
        std::string cond = s->cond;
        scan_release(file);
        return scan_start(file, 0, from, to, sr(cond));
    }
    case kActRld:
        return scan_reload(file);
    case kActNxt: {
        if (!to.n) {
            // One move by the word of NXT, over the rows of the condition.
            return rec_move(file, mv::Nxt, sr(s->cond));
        }
        // From the record where it stands: the batch when the record is its
        // row, else a new batch after the record's key.
        // `to` bounds by the key cut to its length, which the batch's own
        // range (from NEW) does not replace.
        std::string b = text_of(to);
        std::string cond = s->cond, range = s->bound;
        IER st = on_batch(file, s) ? scan_next(file)
                                   : scan_begin(file, c->key, sr(key_text(file, c->key)), sr(range), sr(cond), sqlop::Gt);
        if (st) return st;
        if (passes(file, c->key, b)) {
            stop(file, s);
            return ier::EndOfFile;
        }
        return 0;
    }
    case kActBot: {
        // Without a batch the scan starts from the current record.
        std::string f = text_of(from);
        StrRef cond = argc == 3 ? sr_empty() : sr(s->cond);
        if (!s->active) {
            std::string k = key_text(file, c->key);
            if (IER st = scan_start(file, 0, sr(k), {}, cond)) return st;
        }
        for (int i = 0; i < kStepMovesMax; i++) {
            if (key_text(file, c->key).substr(0, f.size()) > f) return 0;
            if (IER st = scan_next(file)) return st;
        }
        return ier::EndOfFile;
    }
    case kActSve:
        return 0;
    default:
        return ier::SINTAXERROR;
    }
}

IER fn_statmove(const FnCall& c, Value* r) {
    ScratchMark m = scr_mark();
    auto text = [&](int i) { return fn_arg_present(c, i) ? fn_arg_text(c, i) : sr_empty(); };
    IER st = scan_statmove(text(0), text(1), text(2), text(3), c.argc);
    if (st >= 128) {
        scr_release(m);
        return st;
    }
    scr_release(m);
    *r = Value::number(num_from_int(st, num_precis()));
    return 0;
}

}  // namespace

// ------------------------------------------------------------ scans

IER scan_start(int file, int key, StrRef start, StrRef bound, StrRef condition) {
    return scan_begin(file, key, start, bound, condition, sqlop::Ge);
}

static IER scan_begin(int file, int key, StrRef start, StrRef bound, StrRef condition, int op) {
    Scan* s = scan_of(file);
    if (!s) return ier::FILEOUTBOUND;
    FileControl* c = rec_control(file);
    stop(file, s);
    s->key = key > 0 ? key : c->key;
    s->bound = text_of(bound);
    s->cond = text_of(condition);
    if (c->mode & kModeReadOnly) {
        // Row by row: the key value into the record, then >= with the
        // condition, then on by NXT.
        std::string sv_start = text_of(start);
        dict_clear_record(file);
        if (IER st = dict_set_key(file, s->key, sr(sv_start))) return st;
        c->key = static_cast<int16_t>(s->key);
        IER st = rec_move(file, mv::Equal);
        if (!st && passes(file, s->key, s->bound)) st = ier::EndOfFile;
        if (!st) {
            IER r = ex_cond(condition);
            if (r >= 122) return r;
            if (r != 1) st = step_read_only(file, mv::Nxt, condition, bound);
        }
        return finish(file, st);
    }
    return finish(file, load_batch(file, s, text_of(start), op));
}

IER scan_next(int file) {
    Scan* s = scan_of(file);
    if (!s) return ier::FILEOUTBOUND;
    FileControl* c = rec_control(file);
    if (c->mode & kModeReadOnly) return finish(file, step_read_only(file, mv::Nxt, sr(s->cond), sr(s->bound)));
    if (!s->active || rec_batch_rows(file) == 0) return finish(file, ier::EndOfFile);
    int row = c->batch_row + 1;
    if (row < s->rows) return finish(file, load(file, s, row));
    if (!s->more) return finish(file, ier::EndOfFile);
    std::string next = s->next_start;
    return finish(file, load_batch(file, s, next, s->next_op));
}

IER scan_reload(int file) {
    if (!scan_of(file)) return ier::FILEOUTBOUND;
    // The record as it was read (the saved copy) is read again from the
    // server: a NXT by single-row moves may have left the batch behind, and
    // a row deleted meanwhile is gone (2).
    std::string cond;
    if (IER st = rec_row_condition(file, 2, &cond)) return st;
    bool raw = sysbit(AuxBit::RawSql);
    sysbit_set(AuxBit::RawSql);
    IER st = rec_find_where(file, sr(cond));
    sysbit_set(AuxBit::RawSql, raw);
    return finish(file, st == ier::KeyNotFound ? IER(ier::EndOfFile) : st);
}

bool scan_active(int file) {
    Scan* s = scan_of(file);
    return s && s->active && rec_batch_rows(file) > 0;
}

void scan_release(int file) {
    if (Scan* s = scan_of(file)) stop(file, s);
}

StrRef scan_condition(int file) {
    Scan* s = scan_of(file);
    return s ? sr(s->cond) : sr_empty();
}

IER scan_batch(int file, int key, StrRef start, StrRef bound, StrRef condition, ScanRowFn each, void* ctx) {
    IER st = scan_start(file, key, start, bound, condition);
    while (!st) {
        if (each) {
            IER e = each(file, ctx);
            if (e >= 122) {
                scan_release(file);
                return e;
            }
        }
        st = scan_next(file);
    }
    return st;
}

IER scan_step(int file, int flags, StrRef condition, StrRef bound) {
    FileControl* c = rec_control(file);
    if (!c) return ier::FILEOUTBOUND;
    if (c->mode & kModeReadOnly) return finish(file, step_read_only(file, flags & 0x7F, condition, bound));
    if (!(flags & kScanStepNext)) {
        IER r = ex_cond(condition);
        if (r >= 128) return r;
        if (r == 1) return finish(file, 0);
    }
    if (!scan_active(file)) {
        // The scan lands on the first row from the current record on.
        std::string k = key_text(file, c->key);
        return scan_start(file, c->key, sr(k), bound, condition);
    }
    IER st = scan_next(file);
    if (!st && passes(file, c->key, text_of(bound))) st = finish(file, ier::EndOfFile);
    return st;
}

IER scan_statmove(StrRef action, StrRef from, StrRef to, StrRef condition, int argc) {
    if (argc < 1 || argc > 4) return ier::SINTAXERROR;
    int code = action_of(action);
    if (code == 0 || code == kActPrv || code == kActFnd)
        return err_raise(ier::SINTAXERROR, mod::DataFile, "StatMove: " + text_of(action));
    int file = sysv_get(sysv::CURFIL);
    FileControl* c = rec_control(file);
    if (!c) return ier::FILEOUTBOUND;
    IER st = 0;
    bool outside = true;
    if (sysbit(UpBit::Accumulating) && wf_is_open(file))
        st = statmove_work(file, code, from, to, condition, argc, &outside);
    if (outside) st = statmove_db(file, code, from, to, condition, argc);
    if (st < 128) c->status = st;
    return st;
}

IER scan_register() {
    int n = fn_lookup(sr("StatMove"));
    if (n > kFnBuiltins) {
        fn_set_builtin(n, fn_statmove);
        return 0;
    }
    return fn_register(sr("StatMove"), fn_statmove);
}

}  // namespace rt
