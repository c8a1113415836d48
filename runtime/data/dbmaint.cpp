// Database maintenance through the client.
#include "runtime/data/dbmaint.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>

#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/data/sql.h"
#include "runtime/data/sqlimpl.h"

namespace rt {
namespace {

// Size of each read from the backup file in db_copy_in; each read is passed to the server as one
// PQputCopyData call, so no single call carries more than 64 KiB.
constexpr size_t kCopyChunk = 64 * 1024;

// Records the SQLEXEC module as the origin of st, then attaches the words as its detail; the
// result is whatever err_detail gives back for st.
IER fail(IER st, const std::string& words) {
    err_origin(1, mod::SQLEXEC, st);
    return err_detail(st, words);
}

// The quoted identifier is built in the scratch area and copied out before the mark is released.
// An empty result means quoting failed, which every caller treats as a bad table name.
std::string quoted_name(const std::string& name) {
    ScratchMark m = scr_mark();
    StrRef q = sql_quote_name(sr(name));
    std::string out = sr_ok(q) ? std::string(sv(q)) : std::string();
    scr_release(m);
    return out;
}

// The scratch space the statement used is released on return. EndOfFile counts as success, so a
// statement that returns no rows gives 0.
IER exec(const std::string& statement) {
    ScratchMark m = scr_mark();
    IER st = sql_exec(sr(statement));
    scr_release(m);
    return st == ier::EndOfFile ? 0 : st;
}

// The connection's last error text with trailing newlines and blanks cut off, so it reads cleanly
// after "table: " in a detail.
std::string server_message(PGconn* c) {
    std::string msg = PQerrorMessage(c);
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    return msg;
}

// Reads whatever results remain after a COPY; the last one's status.
IER finish_copy(PGconn* c, const std::string& statement, const std::string& table) {
    // Every remaining result is read and cleared until PQgetResult returns null, as libpq requires
    // before the connection can take another command; st keeps only the first failure.
    IER st = 0;
    while (PGresult* r = PQgetResult(c)) {
        if (PQresultStatus(r) != PGRES_COMMAND_OK && !st)
            st = fail(ier::SQLERROR, table + ": " + std::string(PQresultErrorMessage(r)));
        PQclear(r);
    }
    sql_log(sr(statement), st);
    return st;
}

// Sends the COPY and checks for the wanted status (COPY OUT or COPY IN). A null result is taken as
// fatal, with the connection's own message. On a mismatch the leftover results are drained and the
// failure is logged here; a COPY that started is logged later by finish_copy.
IER begin_copy(PGconn* c, const std::string& statement, ExecStatusType want, const std::string& table) {
    PGresult* r = PQexec(c, statement.c_str());
    ExecStatusType s = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    std::string msg = r ? PQresultErrorMessage(r) : server_message(c);
    PQclear(r);
    if (s == want) return 0;
    while (PGresult* rest = PQgetResult(c)) PQclear(rest);
    IER st = fail(ier::SQLERROR, table + ": " + msg);
    sql_log(sr(statement), st);
    return st;
}

// A safe file-name component: letters, digits and ".-_" kept, the rest
// (separators, blanks, control bytes) as '_'; never "." or "..".
std::string component(const std::string& s) {
    // Example: "main host/x" becomes "main_host_x"; "." becomes "_." and an empty text becomes
    // "_".
    std::string out;
    for (unsigned char c : s) out += (std::isalnum(c) || c == '-' || c == '_' || c == '.') ? static_cast<char>(c) : '_';
    if (out.empty() || out.find_first_not_of('.') == std::string::npos) out = "_" + out;
    return out;
}

}  // namespace

// Only kinds 'r' and 'p' (ordinary and partitioned tables) are listed. The "C" collation sorts by
// bytes, so the order does not depend on the server's locale. A database with no table gives
// EndOfFile, returned as 0 with an empty list.
IER db_base_tables(std::vector<std::string>* out) {
    out->clear();
    ScratchMark m = scr_mark();
    IER st = sql_exec(sr("SELECT c.relname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                         "WHERE n.nspname = 'public' AND c.relkind IN ('r', 'p') ORDER BY c.relname COLLATE \"C\";"));
    if (st == 0) {
        int slot = sql_current();
        int n = sql_rows(slot);
        for (int i = 0; i < n; i++) out->emplace_back(sv(sql_value(i, 0, slot)));
        sql_release(slot);
    }
    scr_release(m);
    return st == ier::EndOfFile ? 0 : st;
}

// Example: base "/data", host "srv", database "ledger" give "/data/Backups/srv/ledger".
std::string db_backup_folder(const std::string& base, const std::string& host, const std::string& database) {
    return base + "/Backups/" + component(host) + "/" + component(database);
}

IER db_current_backup_folder(const std::string& base, std::string* out) {
    PGconn* c = sql_current_conn();
    if (!c) return fail(ier::SQLERROR, "no database connection");
    // PQhost and PQdb may give null; an empty text then becomes the component "_".
    const char* host = PQhost(c);
    const char* db = PQdb(c);
    *out = db_backup_folder(base, host ? host : "", db ? db : "");
    return 0;
}

IER db_copy_out(const std::string& table, const std::string& path) {
    PGconn* c = sql_current_conn();
    if (!c) return fail(ier::SQLERROR, "no database connection");
    std::string name = quoted_name(table);
    if (name.empty()) return fail(ier::BADINPUTDATA, "Table name: " + table);
    // The file is complete or absent: written under a temporary name and
    // renamed when the COPY ended well.
    std::string tmp = path + ".XXXXXX";
    // mkstemp replaces the XXXXXX in tmp in place. Because the temporary file sits beside path,
    // the rename below replaces the target in one step.
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return fail(ier::DISKOPENERROR, path);
    ::fchmod(fd, 0600);
    std::string statement = "COPY " + name + " TO STDOUT;";
    IER st = begin_copy(c, statement, PGRES_COPY_OUT, table);
    bool write_failed = false;
    if (!st) {
        char* buf = nullptr;
        int n;
        // PQgetCopyData (blocking) gives a row's byte count, -1 at the end, or -2 on error. After
        // a failed write, rows are still read and freed, so the COPY runs to its end and the
        // connection stays usable.
        while ((n = PQgetCopyData(c, &buf, 0)) > 0) {
            if (!write_failed) {
                ssize_t done = 0;
                while (done < n) {
                    ssize_t w = ::write(fd, buf + done, static_cast<size_t>(n - done));
                    // An interrupted write is retried; a zero or negative count stops writing and
                    // marks the file as failed.
                    if (w < 0 && errno == EINTR) continue;
                    if (w <= 0) {
                        write_failed = true;
                        break;
                    }
                    done += w;
                }
            }
            PQfreemem(buf);
            buf = nullptr;
        }
        // finish_copy still runs after a -2, and the first failure found is the one kept.
        if (n == -2) st = fail(ier::SQLERROR, table + ": " + server_message(c));
        IER fin = finish_copy(c, statement, table);
        if (!st) st = fin;
    }
    if (!st && write_failed) st = fail(ier::DISKWRITERROR, path);
    // The fsync and close run even after a failure, so the descriptor is always closed; the data
    // reaches the disk before the file takes its final name.
    if (::fsync(fd) != 0 && !st) st = fail(ier::DISKWRITERROR, path);
    if (::close(fd) != 0 && !st) st = fail(ier::DISKWRITERROR, path);
    if (!st && ::rename(tmp.c_str(), path.c_str()) != 0) st = fail(ier::DISKWRITERROR, path);
    // On any failure only the temporary file is removed, so an earlier file at path is left as it
    // was.
    if (st) ::unlink(tmp.c_str());
    return st;
}

IER db_copy_in(const std::string& table, const std::string& path) {
    PGconn* c = sql_current_conn();
    if (!c) return fail(ier::SQLERROR, "no database connection");
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(ier::FileNotFound, path);
    std::string name = quoted_name(table);
    std::string statement = "COPY " + name + " FROM STDIN;";
    // The table name is checked after the file is open, so on a bad name the descriptor is still
    // closed at the end.
    IER st = name.empty() ? fail(ier::BADINPUTDATA, "Table name: " + table) : begin_copy(c, statement, PGRES_COPY_IN, table);
    if (!st) {
        std::string buf(kCopyChunk, '\0');
        const char* abort_reason = nullptr;
        for (;;) {
            ssize_t n = ::read(fd, buf.data(), buf.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                abort_reason = "the backup file cannot be read";
                break;
            }
            if (n == 0) break;
            // PQputCopyData gives 1 when the data is queued; any other result ends the stream.
            if (PQputCopyData(c, buf.data(), static_cast<int>(n)) != 1) {
                abort_reason = "the server took no more data";
                break;
            }
        }
        // With a non-null reason, PQputCopyEnd makes the server fail the COPY, so a partly read
        // file never loads as a whole; with null the COPY completes.
        PQputCopyEnd(c, abort_reason);
        st = finish_copy(c, statement, table);
        // A read or send failure becomes DISKREADERROR only when the server's results gave no
        // error of their own.
        if (!st && abort_reason) st = fail(ier::DISKREADERROR, path);
    }
    ::close(fd);
    return st;
}

IER db_backup(const std::string& folder, DbProgressFn progress, void* ctx) {
    std::error_code ec;
    // With an error_code, create_directories does not throw, and a folder that already exists is
    // no error.
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail(ier::DISKOPENERROR, folder);
    // One snapshot for every file: tables that refer to each other stay
    // consistent however long the backup takes.
    IER st = exec("START TRANSACTION ISOLATION LEVEL REPEATABLE READ READ ONLY;");
    if (st) return st;
    std::vector<std::string> tables;
    st = db_base_tables(&tables);
    // The progress callback gets the index as the done count; a non-zero result ends the loop
    // before that table's COPY. Each file is named exactly like its table.
    for (size_t i = 0; i < tables.size() && !st; i++) {
        if (progress) st = progress(ctx, tables[i], static_cast<int>(i), static_cast<int>(tables.size()));
        if (st) break;
        st = db_copy_out(tables[i], folder + "/" + tables[i]);
    }
    // The transaction is read-only, so ROLLBACK and COMMIT differ only in how it ends. A failure
    // in the work takes precedence over the end statement's status.
    IER end = exec(st ? "ROLLBACK;" : "COMMIT;");
    return st ? st : end;
}

IER db_restore(const std::string& file, DbProgressFn progress, void* ctx) {
    // Example: "/b/Backups/srv/ledger/clients" names table "clients"; the match below is exact and
    // case-sensitive.
    std::string table = std::filesystem::path(file).filename().string();
    std::vector<std::string> tables;
    IER st = db_base_tables(&tables);
    if (st) return st;
    if (std::find(tables.begin(), tables.end(), table) == tables.end())
        return fail(ier::BADINPUTDATA, "No table is named " + table);
    if (::access(file.c_str(), R_OK) != 0) return fail(ier::FileNotFound, file);
    if (progress && (st = progress(ctx, table, 0, 1))) return st;
    if ((st = exec("START TRANSACTION;"))) return st;
    // ONLY leaves the rows of inheriting tables alone; inside the transaction, a ROLLBACK brings
    // back the deleted rows.
    st = exec("DELETE FROM ONLY " + quoted_name(table) + ";");
    if (!st) st = db_copy_in(table, file);
    IER end = exec(st ? "ROLLBACK;" : "COMMIT;");
    return st ? st : end;
}

IER db_reorg(const std::vector<std::string>& tables) {
    // Tables are handled in the order given; the first failure ends the work, and tables already
    // rebuilt stay rebuilt.
    if (tables.empty()) return ier::UserCanceled;
    for (const std::string& t : tables) {
        std::string name = quoted_name(t);
        if (name.empty()) return fail(ier::BADINPUTDATA, "Table name: " + t);
        std::string count = "SELECT COUNT(*) FROM ONLY " + name + ";";
        ScratchMark m = scr_mark();
        long long before = sql_count(sr(count));
        scr_release(m);
        for (int i = 0; i < 2; i++)
            if (IER st = exec("REINDEX TABLE " + name + ";")) return st;
        m = scr_mark();
        long long after = sql_count(sr(count));
        scr_release(m);
        if (before != after) return fail(ier::INTERNALERROR, t + ": its row count changed during the rebuild");
    }
    return 0;
}

}  // namespace rt
