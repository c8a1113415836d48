// AcFitEntry: the order numbers of the lines of the entry being edited.
// A line inserted or removed in the middle of an entry moves the numbers of
// the lines after it, so that every line keeps a number of its own in the
// order shown. The numbers alone change: no amount moves, so the posting
// rules do not run, and the whole renumbering is one transaction.
#include <cstdlib>
#include <string>
#include <vector>

#include "apps/ledger/cofn.h"
#include "apps/ledger/cojournal.h"
#include "apps/ledger/cototals.h"
#include "runtime/core/fmt.h"
#include "runtime/core/list.h"
#include "runtime/core/log.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/data/rec.h"
#include "runtime/data/recsql.h"
#include "runtime/data/sql.h"
#include "runtime/expr/fixed.h"
#include "runtime/expr/fnimpl.h"

namespace rt {
namespace {

// The order field of a journal line: the field after the entry number in
// the entries file's first key.
constexpr std::string_view kOrderField = "LINE_NO";
constexpr std::string_view kActions = "NEW,TOP,PRV,RLD,NXT,BOT,FND,SVE,INS,DEL,LST,NLS,BLS,IMP,MDE,DDE,PRN,TSL";
enum : int { kActSave = 8, kActInsert = 9, kActDelete = 10 };
constexpr int kEntryLinesMax = 10000;  // lines of one entry read at most

struct Line {
    std::string ctid;
    long long order = 0;
};

std::string value_of(int file, int field) {
    StrRef v{};
    ScratchMark m = scr_mark();
    std::string out;
    if (dict_value(file, field, 1, &v) == 0 && sr_ok(v)) out = std::string(sv(v));
    scr_release(m);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    while (!out.empty() && out.front() == ' ') out.erase(0, 1);
    return out;
}

std::string quoted_name(std::string_view n) { return sql_name(n); }

// The entry's lines in their order (ties by their place in the table).
IER entry_lines(const std::string& where, std::vector<Line>* out) {
    std::string s = "SELECT ctid, " + quoted_name(kOrderField) + " FROM " + sql_name(sv(dict_name(cofile::Entries))) +
                    " WHERE " + where + " ORDER BY " + quoted_name(kOrderField) + ", ctid LIMIT " +
                    std::to_string(kEntryLinesMax) + ";";
    int16_t before = sysv_get(sysv::SQLSTK);
    int slot = sql_free_slot();
    if (slot < 0) return err_detail(ier::DATAOUTBOUND, "no free result slot");
    IER st = sql_exec(sr(s), slot);
    if (!st) {
        int n = sql_rows(slot);
        for (int i = 0; i < n; i++)
            out->push_back(Line{std::string(sv(sql_value(i, 0, slot))), std::atoll(std::string(sv(sql_value(i, 1, slot))).c_str())});
        sql_release(slot);
    }
    sysv_set(sysv::SQLSTK, before);
    return st == ier::EndOfFile ? IER(0) : st;
}

// Lines from position `first` (0-based) on get their position (1-based)
// plus `shift`; up from the last, down from the first, so that no two
// lines pass through one number.
IER renumber(const std::vector<Line>& lines, size_t first, int shift) {
    std::string table = sql_name(sv(dict_name(cofile::Entries)));
    auto one = [&](size_t i) -> IER {
        long long want = static_cast<long long>(i) + 1 + shift;
        if (lines[i].order == want) return 0;
        std::string s = "UPDATE ONLY " + table + " SET " + quoted_name(kOrderField) + " = " + std::to_string(want) +
                        " WHERE ctid = '" + lines[i].ctid + "';";
        return sql_exec_simple(sr(s));
    };
    if (shift > 0) {
        for (size_t i = lines.size(); i-- > first;)
            if (IER st = one(i)) return st;
    } else {
        for (size_t i = first; i < lines.size(); i++)
            if (IER st = one(i)) return st;
    }
    return 0;
}

}  // namespace

IER co_fit_renumber(const std::string& date, const std::string& entry) {
    std::string a, b;
    if (IER st = sql_compare(SqlField{co_field(cofld::Date), 'D', date}, sqlop::Eq, &a)) return st;
    if (IER st = sql_compare(SqlField{co_field(cofld::Entry), 'N', entry.empty() ? "0" : entry}, sqlop::Eq, &b)) return st;
    std::vector<Line> lines;
    if (IER st = entry_lines(sql_join(a, b), &lines)) return st;
    if (IER st = rec_begin()) return st;
    IER st = renumber(lines, 0, 0);
    IER end = rec_end(st);
    return st ? st : end;
}

IER co_fn_fit_entry(const FnCall& c, Value* r) {
    if (c.argc != 1) return ier::SINTAXERROR;
    const int file = cofile::Entries;
    if (file > dict_count()) return err_detail(ier::FILEOUTBOUND, "the accounting files are not open");
    int f_date = dict_field_find(file, sr(co_field(cofld::Date))), f_entry = dict_field_find(file, sr(co_field(cofld::Entry)));
    int f_order = dict_field_find(file, sr(kOrderField));
    if (f_date < 1 || f_entry < 1 || f_order < 1)
        return err_detail(ier::FILEOUTBOUND, "the entries file lacks DATE, ENTRY or LINE_NO");
    int action = 0;
    long long line_no = 0;
    if (fn_arg_is_text(c, 0)) {
        std::string word(sv(fn_arg_text(c, 0)));
        while (!word.empty() && word.back() == ' ') word.pop_back();
        for (char& ch : word) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
        action = lst_pos(sr(kActions), sr(word));
        if (action <= 0) return err_detail(ier::SINTAXERROR, "AcFitEntry: no action " + word);
    } else {
        line_no = fn_arg_int(c, 0, 0);
    }
    // The entry of the current line: its date and number.
    std::string date = value_of(file, f_date), entry = value_of(file, f_entry);
    long long current = std::atoll(value_of(file, f_order).c_str());
    std::string a, b;
    if (IER st = sql_compare(SqlField{co_field(cofld::Date), 'D', date}, sqlop::Eq, &a)) return st;
    if (IER st = sql_compare(SqlField{co_field(cofld::Entry), 'N', entry.empty() ? "0" : entry}, sqlop::Eq, &b)) return st;
    std::vector<Line> lines;
    if (IER st = entry_lines(sql_join(a, b), &lines)) return st;
    // Two lines with one number cannot be told apart by the window.
    for (size_t i = 1; i < lines.size(); i++)
        if (lines[i].order == lines[i - 1].order) {
            ScratchMark m = scr_mark();
            log_text(fmt("NavsOrderFit: Duplicate key: %s", {sr(date + " " + entry + " " + std::to_string(lines[i].order))}));
            scr_release(m);
        }
    size_t first = 0;
    while (first < lines.size() && lines[first].order < current) first++;
    IER st = 0;
    if (action == kActInsert || action == kActDelete || action == kActSave) {
        // Insert: the current line and those after it move up, leaving its
        // number to the new line. Delete: the lines after the one removed
        // close the gap. Save: the saved line keeps its place and every
        // line of the entry gets its position.
        int shift = action == kActInsert ? 1 : 0;
        if (action == kActSave) first = 0;
        if (IER bs = rec_begin()) return bs;
        st = renumber(lines, first, shift);
        st = rec_end(st);
        if (st) return st;
    } else if (action == 0 && (line_no < 1 || line_no > static_cast<long long>(lines.size()))) {
        return err_detail(ier::DATAOUTBOUND, "AcFitEntry: no line " + std::to_string(line_no));
    }
    *r = Value::number(num_from_int(static_cast<long long>(lines.size()), num_precis()));
    return 0;
}

}  // namespace rt
