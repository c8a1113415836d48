// Backups, restores and index rebuilds through the client, against the
// private cluster, compared with what psql's own \copy writes.
#include "runtime/data/dbmaint.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/core/env.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/data/dict.h"
#include "runtime/data/layer.h"
#include "runtime/data/sql.h"
#include "tests/support/rtfixture.h"

namespace rt {
namespace {

using test::str;

// Returns "" for an unset variable, so SetUp can treat unset and empty alike when it decides to
// skip.
std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Every statement the SQL layer reports through the hook, in the order sent; global because the
// hook is a plain function with no context pointer, so tests clear it before each step they check.
std::vector<std::string> g_log;
// Statement hook: keeps the text and ignores the status, so failed statements are logged too.
void record(StrRef statement, IER) { g_log.emplace_back(sv(statement)); }

// Reads the whole file in binary so bytes compare exactly with psql's output; a missing file gives
// "".
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Runs the command through the shell and returns its standard output, read in 4096-byte chunks; if
// popen fails the result is "", and the exit status is discarded.
std::string shell(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// Progress callback that asks to stop on every call; db_restore is expected to return
// ier::UserCanceled when it gets this.
IER cancel_all(void*, const std::string&, int, int) { return ier::UserCanceled; }

class DbMaint : public test::RtTest {
protected:
    std::string host_, user_, db_, role_;
    test::TempDir dir_;

    // Skips when PGHOST, PGUSER or PGPORT is unset, before db_ is set, so TearDown returns at once
    // for a skipped test.
    void SetUp() override {
        host_ = env_or_empty("PGHOST");
        user_ = env_or_empty("PGUSER");
        if (host_.empty() || user_.empty() || env_or_empty("PGPORT").empty())
            GTEST_SKIP() << "no private cluster: eval \"$(scripts/pgcluster.sh start)\"";
        RtTest::SetUp();
        const Layer* const layers[] = {&kLayerCore, &kLayerSql};
        ASSERT_EQ(asm_install(layers), 0) << asm_refusal();
        // The process id keeps concurrent test processes apart and the static counter keeps tests
        // within one process apart, e.g. "qvm_4321_0", then "qvm_4321_1".
        static std::atomic<int> seq{0};
        db_ = "qvm_" + std::to_string(::getpid()) + "_" + std::to_string(seq++);
        role_ = db_ + "_ro";
        // template0 is used because a new database may take an encoding and locale differing from
        // the default template's only when copied from template0.
        ASSERT_EQ(admin("CREATE DATABASE \"" + db_ + "\" ENCODING 'WIN1252' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0"), "");
        // The rows hold what a text copy must escape or preserve: a tab, a backslash, a new line,
        // NULLs, high bytes, and a table whose name holds a quote.
        ASSERT_EQ(in_db("CREATE TABLE b_items (id int PRIMARY KEY, name text, price numeric(10,2));"
                        "CREATE TABLE a_clients (code text PRIMARY KEY, note text);"
                        "CREATE TABLE \"it's\" (k int PRIMARY KEY, v text);"
                        "CREATE VIEW v_cheap AS SELECT * FROM b_items WHERE price < 5;"
                        "INSERT INTO b_items VALUES (1, 'Tornillo', 0.10), (2, 'Tuerca', 7.25), (3, NULL, NULL);"
                        "INSERT INTO a_clients VALUES ('C1', E'tab\\there'), ('C2', E'back\\\\slash'), "
                        "('C3', E'new\\nline'), ('C4', NULL), ('C5', E'a\\xF1o \\x80');"
                        "INSERT INTO \"it's\" VALUES (1, 'x'), (2, E'y\\tz');"),
                  "");
        // The hook is installed only now, and the set-up statements went through direct libpq
        // connections, so the log starts empty.
        g_log.clear();
        sql_set_statement_hook(record);
    }

    // Runtime connections close before the drop; WITH (FORCE) also ends any left behind. The role
    // is dropped separately because roles belong to the cluster and outlive the database.
    void TearDown() override {
        if (db_.empty()) return;
        asm_reset();
        sql_disconnect_all();
        dict_clear();
        admin("DROP DATABASE IF EXISTS \"" + db_ + "\" WITH (FORCE)");
        admin("DROP ROLE IF EXISTS \"" + role_ + "\"");
        RtTest::TearDown();
    }

    // Opens its own libpq connection, outside the runtime, with client encoding WIN1252 so bytes
    // arrive as stored. Returns the first column of the first row, "" for a command or no rows, or
    // "ERROR: " and the server's message, so ASSERT_EQ(..., "") prints the error.
    std::string direct(const std::string& db, const std::string& sql) {
        const char* keys[] = {"host", "dbname", "user", "client_encoding", nullptr};
        const char* vals[] = {host_.c_str(), db.c_str(), user_.c_str(), "WIN1252", nullptr};
        PGconn* c = PQconnectdbParams(keys, vals, 0);
        std::string out;
        PGresult* r = PQexec(c, sql.c_str());
        ExecStatusType s = PQresultStatus(r);
        if (s == PGRES_TUPLES_OK && PQntuples(r) > 0) out.assign(PQgetvalue(r, 0, 0), size_t(PQgetlength(r, 0, 0)));
        else if (s != PGRES_TUPLES_OK && s != PGRES_COMMAND_OK) out = std::string("ERROR: ") + PQresultErrorMessage(r);
        PQclear(r);
        PQfinish(c);
        return out;
    }
    std::string admin(const std::string& sql) { return direct("postgres", sql); }
    std::string in_db(const std::string& sql) { return direct(db_, sql); }
    // Connects the runtime's SQL layer with an empty password.
    IER connect(const std::string& user) { return sql_connect(sr(host_), sr(db_), sr(user), sr(""), 0); }
    // Shell-quotes the \copy command by wrapping it in single quotes and turning each quote into
    // '\'' ; for the table it's the argument becomes '\copy "it'\''s" to stdout'. -X skips psqlrc
    // so its settings cannot change the output.
    std::string psql_copy(const std::string& table) {
        std::string cmd = "\\copy \"" + table + "\" to stdout", q = "'";
        for (char c : cmd) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return shell("PGCLIENTENCODING=WIN1252 psql -X -q -d " + db_ + " -c " + q + "'");
    }
    // The statements logged, from the first that begins with `from`.
    std::vector<std::string> logged() { return g_log; }
};

TEST_F(DbMaint, BackupIsOneSnapshotOfEveryBaseTable) {
    ASSERT_EQ(connect(user_), 0);
    g_log.clear();
    // The host is given as "../" plus the real host to check that db_backup_folder keeps it from
    // climbing out of the folder.
    std::string folder = db_backup_folder(dir_.path, "../" + host_, db_);
    EXPECT_EQ(folder.find("/../"), std::string::npos) << "the host is one component";
    ASSERT_EQ(db_backup(folder, nullptr, nullptr), 0) << str(err_detail_get());
    // Each base table gets a file named after it with exactly the bytes psql's \copy writes.
    for (const char* t : {"a_clients", "b_items", "it's"}) EXPECT_EQ(read_file(folder + "/" + t), psql_copy(t)) << t;
    EXPECT_NE(read_file(folder + "/a_clients").find("a\xF1o \x80"), std::string::npos) << "bytes as the database keeps them";
    EXPECT_FALSE(std::ifstream(folder + "/v_cheap").good()) << "a view is no table";
    // One read-only repeatable-read transaction makes every table's copy come from the same
    // snapshot.
    std::vector<std::string> want = {"START TRANSACTION ISOLATION LEVEL REPEATABLE READ READ ONLY;"};
    std::vector<std::string> copies;
    for (const std::string& s : g_log)
        if (s.rfind("COPY", 0) == 0) copies.push_back(s);
    ASSERT_FALSE(g_log.empty());
    EXPECT_EQ(g_log.front(), want[0]);
    EXPECT_EQ(g_log.back(), "COMMIT;");
    // One COPY per table, in name order.
    EXPECT_EQ(copies, (std::vector<std::string>{"COPY \"a_clients\" TO STDOUT;", "COPY \"b_items\" TO STDOUT;",
                                                "COPY \"it's\" TO STDOUT;"}));
    // A role that may only read does the same.
    sql_disconnect_all();
    // The role is made by the admin connection, the grant inside the test database where the
    // tables are.
    ASSERT_EQ(admin("CREATE ROLE \"" + role_ + "\" LOGIN"), "");
    ASSERT_EQ(in_db("GRANT SELECT ON ALL TABLES IN SCHEMA public TO \"" + role_ + "\""), "");
    ASSERT_EQ(connect(role_), 0);
    EXPECT_EQ(db_backup(dir_.path + "/ro", nullptr, nullptr), 0) << str(err_detail_get());
    // One it may not read: 162 naming it, no file behind a success.
    ASSERT_EQ(in_db("REVOKE SELECT ON b_items FROM \"" + role_ + "\""), "");
    // With SELECT revoked on one table the whole backup fails with SQLERROR and the detail names
    // that table.
    EXPECT_EQ(db_backup(dir_.path + "/ro2", nullptr, nullptr), ier::SQLERROR);
    EXPECT_NE(str(err_detail_get()).find("b_items"), std::string::npos);
}

TEST_F(DbMaint, RestoreIsAllOrNothing) {
    ASSERT_EQ(connect(user_), 0);
    ASSERT_EQ(db_backup(dir_.path, nullptr, nullptr), 0);
    std::string before = psql_copy("a_clients");
    ASSERT_EQ(in_db("DELETE FROM a_clients WHERE code > 'C2'; UPDATE a_clients SET note = 'changed';"), "");
    g_log.clear();
    ASSERT_EQ(db_restore(dir_.path + "/a_clients", nullptr, nullptr), 0) << str(err_detail_get());
    EXPECT_EQ(psql_copy("a_clients"), before) << "tab, backslash, new line, NULL and high bytes come back";
    // After the look-up of the table list:
    ASSERT_FALSE(g_log.empty());
    // The first statement is the look-up of the table list; the rest must be exactly these four.
    g_log.erase(g_log.begin());
    EXPECT_EQ(g_log, (std::vector<std::string>{"START TRANSACTION;", "DELETE FROM ONLY \"a_clients\";",
                                               "COPY \"a_clients\" FROM STDIN;", "COMMIT;"}));
    // The table named it's round-trips too.
    ASSERT_EQ(in_db("DELETE FROM \"it's\""), "");
    ASSERT_EQ(db_restore(dir_.path + "/it's", nullptr, nullptr), 0);
    EXPECT_EQ(in_db("SELECT v FROM \"it's\" WHERE k = 2"), "y\tz");

    // A file with a column too many: 162, the rows as they were.
    std::string bad = dir_.put("bad/b_items", "9\tx\t1.00\textra\n");
    std::string items = psql_copy("b_items");
    g_log.clear();
    EXPECT_EQ(db_restore(bad, nullptr, nullptr), ier::SQLERROR);
    EXPECT_EQ(psql_copy("b_items"), items);
    EXPECT_EQ(g_log.back(), "ROLLBACK;");
    // A cancel before anything is sent.
    g_log.clear();
    EXPECT_EQ(db_restore(dir_.path + "/b_items", cancel_all, nullptr), ier::UserCanceled);
    // The callback cancels before the transaction starts: at most the pg_class look-up was sent.
    EXPECT_TRUE(g_log.size() <= 1 && (g_log.empty() || g_log[0].find("pg_class") != std::string::npos));
    // A file named after no table: 163, nothing sent.
    std::string stray = dir_.put("nosuchtable", "1\n");
    g_log.clear();
    // A file whose name matches no table is refused before any DELETE is sent.
    EXPECT_EQ(db_restore(stray, nullptr, nullptr), ier::BADINPUTDATA);
    for (const std::string& s : g_log) EXPECT_EQ(s.find("DELETE"), std::string::npos) << s;
}

TEST_F(DbMaint, ReorgRebuildsTwice) {
    ASSERT_EQ(connect(user_), 0);
    // An empty table list returns UserCanceled.
    EXPECT_EQ(db_reorg({}), ier::UserCanceled);
    g_log.clear();
    ASSERT_EQ(db_reorg({"b_items", "it's"}), 0);
    int reindex = 0;
    for (const std::string& s : g_log)
        if (s.rfind("REINDEX TABLE", 0) == 0) reindex++;
    // Two tables and four REINDEX statements: each table is rebuilt twice.
    EXPECT_EQ(reindex, 4);
    EXPECT_NE(std::find(g_log.begin(), g_log.end(), "REINDEX TABLE \"it's\";"), g_log.end());
}

}  // namespace
}  // namespace rt
