// The database maintenance programs: Copy (a backup of every table, or the
// restore of one table from its file) and Reorg (the indexes of one table
// rebuilt), with their dialogs. Every dialog is an Accept window or the
// list-selection window, so an answer file replays and records them like
// any other.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/file.h"
#include "runtime/core/hooks.h"
#include "runtime/core/msg.h"
#include "runtime/core/msgbox.h"
#include "runtime/core/scratch.h"
#include "runtime/core/startup.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dbmaint.h"
#include "runtime/data/sql.h"
#include "runtime/ui/listsel.h"
#include "runtime/ui/progress.h"
#include "runtime/ui/screen.h"

namespace rt {

namespace {

constexpr int kMsgChooseSelection = 49, kMsgTableSelection = 85;
enum : int { kCopyBackup = 0, kCopyRestore = 1 };

std::string text_of(StrRef s) { return sr_ok(s) ? std::string(sv(s)) : std::string(); }
std::string msg_text(int code) {
    ScratchMark m = scr_mark();
    std::string s = text_of(msg(code));
    scr_release(m);
    return s;
}
std::string quote(const std::string& v) {
    std::string q = "'";
    for (char c : v) q += c == '\'' ? std::string("''") : std::string(1, c);
    return q + "'";
}

// The local backup folder of the current connection, created when missing.
IER backup_folder(std::string* out) {
    ScratchMark m = scr_mark();
    std::string here = text_of(folder_current());
    scr_release(m);
    if (IER st = db_current_backup_folder(here.empty() ? "." : here, out)) return st;
    std::error_code ec;
    std::filesystem::create_directories(*out, ec);
    if (ec) return err_detail(ier::DISKOPENERROR, *out);
    return 0;
}

// One text asked in an Accept window titled `caption`, `def` proposed; 122
// when the window is left or the answer is empty.
IER ask_text(const std::string& caption, const std::string& label, const std::string& def, std::string* out) {
    std::string list = quote(label) + ":'A255'::" + quote(def);
    AcceptResult r = accept_window(sr(caption), sr(list));
    if (r.status) return r.status;
    *out = r.fields.empty() ? std::string() : r.fields[0];
    while (!out->empty() && out->back() == ' ') out->pop_back();
    return out->empty() ? IER(ier::UserCanceled) : IER(0);
}

// The progress of a copy: the table's name shown, a step per table, and a
// cancel there stops before the next table. Meanwhile the SQL progress
// slot answers with the cancel of this window, so a long COPY stops too.
IER copy_progress(void*, const std::string& table, int done, int total) {
    if (done == 0) progress_expect(total);
    progress_set_text(sr(table));
    progress_step(done ? 1 : 0);
    return progress_cancelled() ? IER(ier::UserCanceled) : IER(0);
}
IER sql_progress(int phase) {
    (void)phase;
    progress_step(0);
    return progress_cancelled() ? IER(ier::UserCanceled) : IER(0);
}

struct SqlProgressSwap {
    HookFn saved;
    SqlProgressSwap() : saved(hk_get(hook::SqlProgress)) { hk_register_as(sql_progress, hook::SqlProgress); }
    ~SqlProgressSwap() { hk_register(saved, hook::SqlProgress); }
};

IER run_with_progress(IER (*work)(const std::string&), const std::string& arg) {
    bool mine = !progress_is_open() && progress_open(0, kProgressBar) == 0;
    IER st;
    {
        SqlProgressSwap swap;
        st = work(arg);
    }
    if (mine) progress_close();
    return st;
}

IER do_backup(const std::string& folder) { return db_backup(folder, copy_progress, nullptr); }
IER do_restore(const std::string& file) { return db_restore(file, copy_progress, nullptr); }

void tell(IER st) {
    // Success is told in an information box; a failure is the caller's.
    if (st == 0) status_box(0);
}

// A table chosen from the base tables: the answer file's line (its number
// in the list, or its name) first, else the list-selection window; the
// choice is recorded as its number.
IER choose_table(std::string* out) {
    std::vector<std::string> tables;
    if (IER st = db_base_tables(&tables)) return st;
    std::string items;
    for (const std::string& t : tables) items += (items.empty() ? "" : ",") + (t.find(',') == std::string::npos ? t : quote(t));
    int n = -1;
    if (sysv_get(sysv::INHND)) {
        ScratchMark m = scr_mark();
        std::string a = text_of(next_answer());
        scr_release(m);
        while (!a.empty() && (a.back() == ' ' || a.back() == '\r')) a.pop_back();
        if (a.size() >= 2 && a.front() == '\'' && a.back() == '\'') a = a.substr(1, a.size() - 2);
        if (!a.empty()) {
            n = 0;
            for (size_t i = 0; i < tables.size(); i++)
                if (tables[i] == a) n = static_cast<int>(i) + 1;
            if (!n && a.find_first_not_of("0123456789") == std::string::npos) n = std::atoi(a.c_str());
        }
    }
    if (n < 0) {
        SelectSpec s;
        std::string caption = msg_text(kMsgTableSelection);
        s.caption = sr(caption);
        s.items = sr(items);
        n = select_run(s);
    }
    if (n < 1 || n > static_cast<int>(tables.size())) return ier::UserCanceled;
    *out = tables[static_cast<size_t>(n - 1)];
    ScratchMark m = scr_mark();
    IER st = record_answer_checked(sr(std::to_string(n)));
    scr_release(m);
    return st;
}

}  // namespace

// Copy: parameter 0 backs every table up into a chosen folder, 1 restores
// the table a chosen backup file is named after.
IER copy_program(StrRef params) {
    ScratchMark m = scr_mark();
    int mode = str_number(str_trim(params));
    scr_release(m);
    if (mode != kCopyBackup && mode != kCopyRestore) return err_detail(ier::BADINPUTDATA, "Copy: parameter 0 or 1");
    std::string folder;
    if (IER st = backup_folder(&folder)) return st;
    std::string caption = msg_text(kMsgChooseSelection), chosen;
    IER st = 0;
    if (mode == kCopyBackup) {
        if ((st = ask_text(caption, "Folder:", folder, &chosen))) return st;
        st = run_with_progress(do_backup, chosen);
    } else {
        if ((st = ask_text(caption, "Backup File:", folder + "/", &chosen))) return st;
        st = run_with_progress(do_restore, chosen);
    }
    tell(st);
    return st;
}

// Reorg: the indexes of the chosen table rebuilt.
IER reorg_program(StrRef) {
    std::string table;
    if (IER st = choose_table(&table)) return st;
    IER st = run_with_progress([](const std::string& t) { return db_reorg({t}); }, table);
    tell(st);
    return st;
}

}  // namespace rt
