// The report run: the document loop, the report pass with its record
// blocks and page overflow, totals and copies.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "runtime/core/file.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/core/strtab.h"
#include "runtime/core/sysbits.h"
#include "runtime/core/sysvar.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fixed.h"
#include "runtime/expr/ftype.h"
#include "runtime/expr/vars.h"
#include "runtime/report/report.h"
#include "runtime/report/rptdoc.h"
#include "runtime/script/proc.h"

namespace rt {
namespace {

// Prints a report document. rpt_run loads the document's lines into the shared line table, opens
// or takes an output device and runs the document loop, which prints one pass per copy of each
// document and repeats while the repeat condition holds and the file has moved. A pass walks the
// line table, placing each line on its row and handing a record block to block. block prints one
// set of lines per record and, when a page fills or BREAK$ holds, prints the continuation lines
// after and before it to close one page and open the next. Records come from the ReportRecords
// callbacks or, given a text file, from its lines, and Run carries the state these steps share.
constexpr uint16_t kFlagOverflow = 0x20, kFlagEndOfTable = 0x100, kFlagCancelled = 0x800;
constexpr int kMaskModeNumber = 2, kMaskModeText = 0;
constexpr int kAccElements = 257;  // _#(0) .. _#(256)
constexpr std::string_view kDefaultBrkEnd = "(KEY$()>'[$]~')";
constexpr std::string_view kStatMoveNext = "StatMove('NEXT')==0";
constexpr int kNumberMaskMode = kMaskModeNumber;
constexpr int kRuntimeMainCond = 1;

// Each run appends its document's lines here and truncates back to the size it found when it
// finishes, so its own lines are the range [first, end) of its Run.
std::vector<std::string> g_table;  // the report line table

std::string join_and(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return "(" + a + ")&&(" + b + ")";
}

std::string list_field(const std::string& list, int n) {
    std::vector<std::string> f = rpt_split_expressions(list);
    // Fields count from 1; an index below 1 or past the last field gives an empty text.
    return n >= 1 && n <= static_cast<int>(f.size()) ? f[static_cast<size_t>(n - 1)] : std::string();
}

// A condition: empty is true, a text result or an error is false.
bool holds(const std::string& cond, IER* err = nullptr) {
    if (cond.empty()) return true;
    ScratchMark m = scr_mark();
    Value v;
    IER st = ex_eval(sr(cond), &v);
    scr_release(m);
    if (ier_is_error(st)) {
        if (err) *err = st;
        return false;
    }
    return !v.is_text() && v.num != 0;
}

std::string replace_all(std::string s, std::string_view what, std::string_view with) {
    // The search resumes after the inserted text, so a replacement that contains the searched text
    // is never rescanned and cannot loop.
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
        s.replace(at, what.size(), with);
    return s;
}

// The system's quoting of a text inside an expression ("" when it holds
// both quotes: such a key cannot be written as a literal).
std::string quoted(const std::string& s) {
    ScratchMark m = scr_mark();
    StrRef q = str_quote(sr(s));
    std::string out = sr_ok(q) ? std::string(sv(q)) : std::string();
    scr_release(m);
    return out;
}

// State shared by the steps of one run: the line range, record source, device, run status and
// flags, and the limit, repeat and report conditions; prev_row is the row relative lines count
// from.
struct Run {
    const ReportRecords* recs = nullptr;
    OutputDevice* dev = nullptr;
    IER status = 0;
    uint16_t flags = 0;
    size_t first = 0, end = 0;
    std::string limit, repeat, report_cond;
    uint16_t text_handle = kBadHandle;  // records from a text file
    bool text_done = false;
    int prev_row = 0;                   // row of the previous line of the table
    int printed_in_overflow_page = 0;
};

bool cancelled(Run& r) {
    if (script_ports().cancel_requested && script_ports().cancel_requested()) {
        r.flags |= kFlagCancelled;
        return true;
    }
    return false;
}

// ---- records

IER text_next(Run& r) {
    // Once the text file has failed to give a line, every later call returns end of file without
    // reading again.
    if (r.text_handle == kBadHandle || r.text_done) return ier::EndOfFile;
    ScratchMark m = scr_mark();
    StrRef line = f_read_line(r.text_handle);
    if (!sr_ok(line)) {
        scr_release(m);
        r.text_done = true;
        return sr_status(line) == ier::DiskIO ? static_cast<IER>(ier::EndOfFile) : sr_status(line);
    }
    // The line replaces the top entry of the results stack, so records do not pile up one entry
    // each.
    if (st_count(grp::StkResults)) st_pop(grp::StkResults);
    IER st = st_push(grp::StkResults, line);
    scr_release(m);
    return st;
}

IER records_first(Run& r, const std::string& cond) {
    if (r.text_handle != kBadHandle) return text_next(r);
    if (!r.recs->has_file || !r.recs->has_file(r.recs->ctx)) return ier::EndOfFile;
    return r.recs->first(r.recs->ctx, cond, r.limit);
}

IER records_next(Run& r, const std::string& cond) {
    if (r.text_handle != kBadHandle) return text_next(r);
    if (!r.recs->has_file || !r.recs->has_file(r.recs->ctx)) return ier::EndOfFile;
    return r.recs->next(r.recs->ctx, cond, r.limit);
}

// ---- lines

IER add_total(int element, Num value) {
    if (element < 0 || element >= kAccElements) return err_detail(ier::DIMSTRUCERROR, "Total _#(" + std::to_string(element) + ")");
    Value cur;
    IER st = var_array_read(sr("_#("), &element, 1, &cur);
    if (st) return ier::DIMSTRUCERROR;
    Num sum = 0;
    st = num_add(cur.num, value, &sum);
    if (st) return st;
    return var_array_write(sr("_#("), &element, 1, Value::number(sum));
}

IER print_line(Run& r, const ReportLine& l, int row, int col, bool in_block, bool overflow) {
    OutputDevice* d = r.dev;
    if (dev_place(d, row, col)) return d->status;
    // A script may change the page size between pages.
    if (d->row == 1) dev_refresh(d);
    bool wd_found = false;
    std::string wd = rpt_option(l.options, "WD", &wd_found);
    int saved_width = d->width;
    if (wd_found) d->width = std::max(0, std::atoi(wd.c_str()));
    bool tb_found = false;
    // With TOTALBASE% above zero, the numeric value of segment i is added to total _#(base + i):
    // with base 10, the third segment goes to _#(12).
    int total_base = std::atoi(rpt_option(l.options, "TOTALBASE%", &tb_found).c_str());
    std::vector<std::string> segs = rpt_split_pictures(l.picture);
    std::vector<std::string> exprs = rpt_split_expressions(l.expressions);
    std::string out;
    IER st = 0;
    for (size_t i = 0; i < segs.size() && !ier_is_error(st); i++) {
        if (i) out += ' ';  // the '|' takes one column
        const std::string& seg = segs[i];
        std::string e = i < exprs.size() ? exprs[i] : std::string();
        ScratchMark m = scr_mark();
        if (e.empty()) {
            std::string field;
            // A segment without an expression prints field i + 1 of the current record through its
            // picture, but only inside a record block outside page overflow and when the
            // expression list reaches this segment; otherwise the picture itself prints.
            if (in_block && !overflow && i < exprs.size() && r.recs->field &&
                r.recs->field(r.recs->ctx, static_cast<int>(i) + 1, &field) == 0) {
                StrRef f = ft_mask(sr(seg), sr(field), kMaskModeText);
                out += sr_ok(f) ? std::string(sv(f)) : seg;
            } else {
                out += seg;
            }
            scr_release(m);
            continue;
        }
        Value v;
        IER es = ex_eval(sr(e), &v);
        if (ier_is_error(es)) {
            out += seg;  // a value that cannot be had prints its picture
        } else if (v.is_text()) {
            // Empty text or a failed mask prints as many spaces as the picture is wide, so the
            // columns after it keep their places.
            StrRef f = v.text.n ? ft_mask(sr(seg), v.text, kMaskModeText) : sr_empty();
            out += f.n && sr_ok(f) ? std::string(sv(f)) : std::string(seg.size(), ' ');
        } else {
            // A total that fails with an error stops the segment loop; below, it becomes the run
            // status and the line is not written.
            if (tb_found && total_base > 0) st = add_total(total_base + static_cast<int>(i), v.num);
            StrRef t = num_text(v.num, num_precis());
            StrRef f = t.n ? ft_mask(sr(seg), t, kNumberMaskMode) : sr_empty();
            out += f.n && sr_ok(f) ? std::string(sv(f)) : std::string(seg.size(), ' ');
        }
        scr_release(m);
    }
    if (ier_is_error(st)) {
        d->width = saved_width;
        return r.status = st;
    }
    dev_write(d, out);
    d->width = saved_width;
    return d->status;
}

// Where a line goes: its own row, or relative to the device. False for a
// conditional line whose condition does not hold.
bool placement(Run& r, const ReportLine& l, int* row, int* col) {
    OutputDevice* d = r.dev;
    *col = l.col;
    if (l.conditional) {
        if (!holds(l.condition)) return false;
        *row = d->col == 1 ? d->row : d->row + d->step;
        return true;
    }
    if (l.kind & rk::Relative) {
        *row = d->row + (l.row - r.prev_row) - (d->col == 1 ? d->step : 0);
        if (*row < 1) *row = d->row;
    } else {
        *row = l.row;
    }
    return true;
}

IER line_at(size_t i, ReportLine* l) { return rpt_parse_line(g_table[i], l); }

// Prints the continuation lines of [from, to) during page overflow.
IER print_continuations(Run& r, size_t from, size_t to) {
    for (size_t k = from; k < to && r.status == 0 && r.dev->status == 0; k++) {
        ReportLine l;
        if (IER st = line_at(k, &l)) return r.status = st;
        // Only continuation lines outside record blocks print here, and with overflow set, so
        // segments that would show record fields print their pictures instead.
        if (!(l.kind & rk::Continuation) || (l.kind & rk::Block)) continue;
        int row = 0, col = 0;
        if (!placement(r, l, &row, &col)) continue;
        print_line(r, l, row, col, false, true);
        if (!l.conditional) r.prev_row = l.row;
    }
    return r.status ? r.status : r.dev->status;
}

int option_int(const ReportLine& l, std::string_view name, int def, bool* found = nullptr) {
    bool f = false;
    std::string v = rpt_option(l.options, name, &f);
    if (found) *found = f;
    return f ? std::atoi(v.c_str()) : def;
}

// A record block at line bi: one printing of the line (and of the block
// lines right after it) per record, page overflow when the page is full.
// Returns the index of the first line after the block.
size_t block(Run& r, size_t bi) {
    OutputDevice* d = r.dev;
    ReportLine bl;
    if ((r.status = line_at(bi, &bl))) return r.end;
    size_t after = bi + 1;
    std::vector<ReportLine> nested;
    // The block's own lines are the Block lines directly after it; the first other line, or one
    // that fails to parse, ends them.
    for (; after < r.end; after++) {
        ReportLine nl;
        if (line_at(after, &nl) || !(nl.kind & rk::Block)) break;
        nested.push_back(nl);
    }
    // The last row the block may use.
    bool max_found = false;
    int maxline = option_int(bl, "MAXLINE%", 0, &max_found);
    // Without MAXLINE%, the block may run to three rows above the page end (66 lines give 63), or,
    // when a later unconditional fixed line follows, to two rows above it (a trailer at row 60
    // gives 58).
    if (!max_found) {
        maxline = d->lines > 0 ? d->lines - 3 : 0;
        for (size_t k = after; k < r.end; k++) {
            ReportLine nl;
            if (line_at(k, &nl) == 0 && (nl.kind & ~rk::Continuation) == rk::Fixed && !nl.conditional) {
                maxline = nl.row - 2;
                break;
            }
        }
    } else if (maxline < 0) {
        // A negative MAXLINE% counts back from the page length: -5 on a 66-line page gives 61.
        maxline = d->lines + maxline;
    }
    int linestep = option_int(bl, "LINESTEP%", d->step);
    int extra = option_int(bl, "EXTRASTEP%", 0);
    bool atend_found = false;
    std::string atend = rpt_option(bl.options, "ATEND$", &atend_found);
    if (!atend_found && sysbit(UpBit::Accumulating)) atend = std::string(kStatMoveNext);
    bool brk_found = false;
    std::string brkend = rpt_option(bl.options, "BRKEND$", &brk_found);
    // The default end of the block is the key passing the limit followed by '~', the same test
    // past_limit makes during the record walk.
    if (!brk_found) brkend = r.limit.empty() ? std::string() : std::string(kDefaultBrkEnd);
    // The limit key goes in as a quoted literal of the system's own: a key
    // holding an apostrophe can neither break the condition nor add to it.
    if (!r.limit.empty()) {
        std::string q = quoted(r.limit + "~");
        std::string q0 = quoted(r.limit);
        if (q.empty() || q0.empty()) {
            r.status = err_detail(ier::BADINPUTDATA, "A limit key holding both quote characters");
            return after;
        }
        // '[$]~' is replaced before '[$]', and any [$] still left is then removed, so a BRKEND$
        // used without a limit loses its placeholders.
        brkend = replace_all(replace_all(brkend, "'[$]~'", q), "'[$]'", q0);
    }
    brkend = replace_all(brkend, "[$]", "");
    std::string brk = rpt_option(bl.options, "BREAK$");
    // The main condition a limits window left (item 1 of the runtime texts).
    StrRef mc = st_get(grp::Runtime, kRuntimeMainCond);
    std::string main_cond = sr_ok(mc) ? std::string(sv(mc)) : std::string();
    // A record must meet the limits window condition, the report condition and the block's COND$
    // together; any of them may be empty.
    std::string cond = join_and(join_and(main_cond, r.report_cond), rpt_option(bl.options, "COND$"));

    IER st = records_first(r, cond);
    if (ier_stops(st)) {
        r.status = st;
        return after;
    }
    if (st) return after;  // no record: the block prints nothing
    int rows_prev = -1;    // -1: the first record of a page
    int on_page = 0;
    bool overflow_due = false;
    while (r.status == 0 && d->status == 0) {
        if (cancelled(r)) break;
        // The first record of a page goes on the block's row, or just below the device row for a
        // relative block; later records go linestep + EXTRASTEP% rows below the device row: at row
        // 10 with step 1 and extra 1, the next starts at row 12.
        int row = rows_prev < 0 ? (bl.kind & rk::Relative ? d->row + 1 : bl.row) : d->row + rows_prev + extra;
        if (rows_prev < 0 && bl.row == 0) row = d->col == 1 ? d->row : d->row + d->step;
        // A page overflows when a break asked for it, or when the row passes maxline after at
        // least one record on this page.
        if (overflow_due || (maxline > 0 && row > maxline && on_page > 0)) {
            // Trailer lines after the block, then the header lines before
            // it: the header's rows lie above, so they start a new page.
            r.flags |= kFlagOverflow;
            print_continuations(r, after, r.end);
            print_continuations(r, r.first, bi);
            r.flags &= static_cast<uint16_t>(~kFlagOverflow);
            if (r.status || d->status) break;
            // Unless the device is already at row 1 or still above maxline, printing moves to row
            // 1, column 1.
            if (d->row > 1 && (maxline <= 0 || d->row >= maxline)) dev_place(d, 1, 1);
            rows_prev = -1;
            on_page = 0;
            overflow_due = false;
            continue;
        }
        if (maxline > 0 && row > maxline) {
            // A fresh page cannot hold one record: stop rather than print
            // pages without end.
            r.status = err_detail(ier::DATAOUTBOUND, "A page cannot hold one record of the block (MAXLINE% " +
                                                         std::to_string(maxline) + ")");
            break;
        }
        print_line(r, bl, row, bl.col, true, false);
        // Nested block lines each go one row below the device's current row, after the block line
        // of the same record.
        for (const ReportLine& nl : nested) print_line(r, nl, d->row + 1, nl.col, true, false);
        rows_prev = linestep;
        on_page++;
        if (r.status || d->status) break;
        // The next record.
        IER ns;
        // With ATEND$, that condition takes the place of the record move: the block goes on while
        // it holds and ends when it does not.
        if (!atend.empty()) ns = holds(atend) ? 0 : static_cast<IER>(ier::EndOfFile);
        else ns = records_next(r, cond);
        if (ier_stops(ns)) {
            r.status = ns;
            break;
        }
        if (ns) break;
        // BRKEND$ ends the block; BREAK$ or a filled page only starts a new page before the next
        // record.
        if (!brkend.empty() && holds(brkend)) break;
        if ((!brk.empty() && holds(brk)) || (maxline > 0 && d->row >= maxline)) overflow_due = true;
    }
    return after + 0;
}

// One pass over the document's lines.
IER pass(Run& r) {
    dev_refresh(r.dev);
    r.prev_row = 0;
    size_t i = r.first;
    while (r.status == 0 && r.dev->status == 0) {
        if (i >= r.end) {
            r.flags |= kFlagEndOfTable;
            break;
        }
        if (cancelled(r)) break;
        ReportLine l;
        if ((r.status = line_at(i, &l))) break;
        if (l.kind & rk::Block) {
            i = block(r, i);
            continue;
        }
        int row = 0, col = 0;
        if (placement(r, l, &row, &col)) {
            print_line(r, l, row, col, false, false);
            if (!l.conditional) r.prev_row = l.row;
        }
        i++;
    }
    if (r.status == 0 && r.dev->status == 0) dev_place(r.dev, 1, 1);
    if (r.flags & kFlagCancelled) return ier::UserCanceled;
    return r.status ? r.status : r.dev->status;
}

IER current_key(Run& r, std::string* key) {
    key->clear();
    if (r.text_handle != kBadHandle || !r.recs->key || !r.recs->has_file || !r.recs->has_file(r.recs->ctx)) return 0;
    return r.recs->key(r.recs->ctx, key);
}

IER clear_totals() {
    if (sysbit(AuxBit::KeepAccumulators)) return 0;
    ScratchMark m = scr_mark();
    Value v;
    IER st = ex_eval(sr("_#('CLS')"), &v);
    scr_release(m);
    return ier_is_error(st) ? st : 0;
}

// The document loop over an open device.
IER documents(Run& r, const ReportRequest& rq) {
    std::string doc_cond = list_field(rq.list, 2);
    bool default_repeat = r.repeat.empty();
    std::string repeat = r.repeat;
    bool has_lines = r.recs->has_lines && r.recs->has_file && r.recs->has_file(r.recs->ctx) && r.recs->has_lines(r.recs->ctx);
    if (repeat.empty() && has_lines && !r.limit.empty()) {
        std::string q = quoted(r.limit);
        // For a file with an N_LINE field and a limit, documents repeat by default while IER() is
        // below 2 and the key stays at or below the quoted limit plus 'z'.
        if (!q.empty()) repeat = "(IER()<2&&KEY$()<=" + q + "+'z')";
    }
    int start_page = r.dev->page;
    std::string last_key;
    bool first_doc = true;
    for (;;) {
        std::string remembered;
        // Without a document condition, recs->first places each document on a record meeting the
        // report condition within the limit; when there is none, the loop ends without error.
        if (doc_cond.empty() && r.text_handle == kBadHandle && r.recs->has_file && r.recs->has_file(r.recs->ctx)) {
            IER st = r.recs->first(r.recs->ctx, r.report_cond, r.limit);
            if (ier_stops(st)) return st;
            if (st) return 0;  // no record: nothing to print
            current_key(r, &remembered);
            // A pass that did not move the file would repeat for ever.
            if (!first_doc && remembered == last_key) return 0;
        }
        first_doc = false;
        if (holds(doc_cond)) {
            // The copies count is of extra copies: 0 prints one pass, 2 prints three. Each copy
            // restarts at the same page number with cleared totals.
            for (int copy = 0; copy <= rq.copies; copy++) {
                r.dev->page = start_page;
                if (IER st = clear_totals()) return st;
                IER st = pass(r);
                if (st) return st;
                // Between copies the file goes back to the document's first key, so every copy
                // prints the same records.
                if (copy < rq.copies && !remembered.empty()) {
                    if (r.recs->seek(r.recs->ctx, remembered)) return err_detail(ier::INTERNALERROR, "The report cannot go back to its first record");
                }
                // The page count moves on only after the last copy, so the next document continues
                // from the page the copies reached.
                start_page = copy < rq.copies ? start_page : r.dev->page;
            }
        }
        last_key = remembered;
        if ((r.flags & kRunFlagsStop) || ier_stops(r.status) || repeat.empty() || cancelled(r)) break;
        if (!holds(repeat)) break;
        if (default_repeat) {
            std::string now;
            current_key(r, &now);
            // The default repeat also ends when the pass left the key where the document began.
            if (now == remembered) break;
        }
        r.flags = 0;
    }
    return 0;
}

}  // namespace

int rpt_table_size() { return static_cast<int>(g_table.size()); }

IER rpt_run(const ReportRequest& rq, std::string_view device, OutputDevice* handed, const ReportRecords& recs) {
    int16_t saved_aux = sysv_get(sysv::AUX);
    sysv_set(sysv::AUX, 0);
    Run r;
    r.recs = &recs;
    r.limit = rq.limit_key;
    // List field 1 is the run condition, 2 the document condition and 3 the repeat condition;
    // field 4 is joined with the request's own condition.
    r.repeat = list_field(rq.list, 3);
    r.report_cond = join_and(rq.condition, list_field(rq.list, 4));
    size_t table_start = g_table.size();
    OutputDevice own;
    bool opened = false;
    IER st = 0;
    auto finish = [&](IER result) {
        g_table.resize(table_start);
        if (r.text_handle != kBadHandle) f_close(r.text_handle);
        if (opened) {
            // The device is finished only after success and is always closed; on success, a
            // finishing error takes precedence over a closing one.
            IER fin = result ? 0 : dev_finish(&own);
            IER cl = dev_close(&own);
            if (!result) result = fin ? fin : cl;
        }
        sysv_set(sysv::AUX, saved_aux);
        return result;
    };
    if (rq.document.empty()) return finish(err_detail(ier::FileNotFound, "Not defined"));
    if (!holds(list_field(rq.list, 1))) return finish(ier::OutOfData);
    // The document is loaded before the device opens: a missing document
    // never replaces the previous output.
    st = rpt_load_file(rq.document, rpt_read_file, nullptr, &g_table);
    if (st) return finish(st);
    r.first = table_start;
    r.end = g_table.size();
    pdf_find_page_image(rq.document);
    if (!rq.text_records.empty()) {
        ScratchMark m = scr_mark();
        r.text_handle = f_open(sr(rq.text_records), fmode::ReadOnly | fmode::Quiet);
        scr_release(m);
        if (r.text_handle == kBadHandle) return finish(err_detail(ier::FileNotFound, rq.text_records));
    }
    if (r.limit.empty() && rq.limit_from_current && r.text_handle == kBadHandle) current_key(r, &r.limit);
    if (handed) {
        r.dev = handed;
    } else {
        // Without a handed device, the named one is opened, or the console when none is named; a
        // handed device is neither finished nor closed here.
        st = dev_open(device.empty() ? std::string_view("CON") : device, &own);
        if (st) return finish(st);
        opened = true;
        r.dev = &own;
    }
    st = documents(r, rq);
    if (!st && r.dev->status) st = r.dev->status;
    return finish(st);
}

IER rpt_run_to_text(const ReportRequest& rq, int lines, int width, const ReportRecords& recs, std::string* out) {
    out->clear();
    std::string path = plat::make_temp_file(".txt");
    if (path.empty()) return ier::DiskIO;
    // The report goes to a temporary file opened as a device with the page length and width as
    // options; its text is read back whatever the run returned, and the file is then removed.
    IER st = rpt_run(rq, path + " /LP:" + std::to_string(lines) + " /WD:" + std::to_string(width), nullptr, recs);
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
        fclose(f);
    }
    ::remove(path.c_str());
    return st;
}

}  // namespace rt
