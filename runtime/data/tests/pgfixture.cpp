/*
 * Gives each test a fresh database on the cluster named by PGHOST, PGUSER and PGPORT, and a
 * runtime connected to it with its record layers installed. SetUp creates the database over a
 * separate libpq connection, connects the runtime and installs a statement hook that appends every
 * statement the runtime sends to g_sent. Tests then build file structures, set and read trimmed
 * fields, and run procedure lines. TearDown resets the runtime state and drops the database.
 */
#include "runtime/data/tests/pgfixture.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "runtime/core/assembly.h"
#include "runtime/core/env.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/sysbits.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/rec.h"
#include "runtime/data/recrel.h"
#include "runtime/data/sql.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fnlib.h"
#include "runtime/expr/recport.h"
#include "runtime/expr/vars.h"
#include "runtime/data/layer.h"
#include "runtime/expr/layer.h"
#include "runtime/script/layer.h"
#include "runtime/script/proc.h"

namespace rt::test {
namespace {

// The layers asm_install installs in SetUp.
const Layer* const kLayers[] = {&kLayerCore, &kLayerExpr, &kLayerScript, &kLayerSql, &kLayerDict, &kLayerRec};

std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Shared by every test. The hook fills it, and both the end of SetUp and sent() clear it.
Lines g_sent;
void record_statement(StrRef s, IER) { g_sent.push_back(str(s)); }

}  // namespace

// Opens and closes its own connection on each call, with WIN1252 to match the encoding SetUp
// creates. A command that returns no rows gives "", so "" means success; for example, two rows
// (a,b) and (c,NULL) give "a|b\nc|<null>".
std::string pg_direct(const std::string& db, const std::string& sql) {
    std::string host = env_or_empty("PGHOST"), user = env_or_empty("PGUSER");
    const char* keys[] = {"host", "dbname", "user", "client_encoding", nullptr};
    const char* vals[] = {host.c_str(), db.c_str(), user.c_str(), "WIN1252", nullptr};
    PGconn* c = PQconnectdbParams(keys, vals, 0);
    std::string out;
    if (PQstatus(c) != CONNECTION_OK) {
        out = std::string("ERROR: ") + PQerrorMessage(c);
    } else {
        PGresult* r = PQexec(c, sql.c_str());
        ExecStatusType s = PQresultStatus(r);
        if (s == PGRES_TUPLES_OK) {
            for (int i = 0; i < PQntuples(r); i++) {
                if (i) out += '\n';
                for (int j = 0; j < PQnfields(r); j++) {
                    if (j) out += '|';
                    out += PQgetisnull(r, i, j) ? "<null>" : std::string(PQgetvalue(r, i, j), size_t(PQgetlength(r, i, j)));
                }
            }
        } else if (s != PGRES_COMMAND_OK) {
            out = std::string("ERROR: ") + PQresultErrorMessage(r);
        }
        PQclear(r);
    }
    PQfinish(c);
    return out;
}

void DataPg::SetUp() {
    // Skipping here leaves db_ empty, which makes TearDown return at once.
    if (env_or_empty("PGHOST").empty() || env_or_empty("PGUSER").empty() || env_or_empty("PGPORT").empty())
        GTEST_SKIP() << "no private cluster: eval \"$(scripts/pgcluster.sh start)\"";
    RtTest::SetUp();
    ASSERT_EQ(asm_install(kLayers), 0) << asm_refusal();
    dict_clear();
    rel_forget_rules();
    in_ = std::make_unique<InFolder>(dir_.path);
    ASSERT_EQ(env_set(env::ApName, std::string_view("TS,test")), 0);
    static std::atomic<int> seq{0};
    // The pid and a per-process counter keep names unique; the second test in pid 4242 gets
    // "qvd_4242_1".
    db_ = "qvd_" + std::to_string(::getpid()) + "_" + std::to_string(seq++);
    ASSERT_EQ(pg_direct("postgres", "CREATE DATABASE \"" + db_ +
                                        "\" ENCODING 'WIN1252' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0"),
              "");
    ASSERT_EQ(sql_connect(sr(env_or_empty("PGHOST")), sr(db_), sr(env_or_empty("PGUSER")), sr(""), 0), 0)
        << str(err_detail_get());
    // The scratch mark is taken after connecting; TearDown releases it before resetting the
    // records.
    m_ = scr_mark();
    sql_set_statement_hook(record_statement);
    // Cleared last, so a test starts with nothing recorded.
    g_sent.clear();
}

void DataPg::tables(const std::string& sql_text) { ASSERT_EQ(sql(sql_text), ""); }

void DataPg::TearDown() {
    if (db_.empty()) return;
    // Removed first so that the statements sent during teardown are not recorded.
    sql_set_statement_hook(nullptr);
    scr_release(m_);
    rec_reset_all();
    rec_set_rel_update(nullptr);
    rel_forget_rules();
    sql_disconnect_all();
    dict_clear();
    script_done();
    asm_reset();
    vars_done();
    sysv_set(sysv::AUXSTAT, 0);
    sysv_set(sysv::SQLSTK, 0);
    sysv_set(sysv::UPSTAT, sysbit_value(UpBit::RelationalUpdate));
    sysv_set(sysv::CURFIL, 0);
    in_.reset();
    // The drop runs after sql_disconnect_all; WITH (FORCE) also ends any session still open on the
    // database.
    pg_direct("postgres", "DROP DATABASE IF EXISTS \"" + db_ + "\" WITH (FORCE)");
    RtTest::TearDown();
}

// EXPECT rather than ASSERT lets a failing step go on. Returns the file number that dict_open
// wrote to n.
int DataPg::structure(const std::string& name, const std::vector<Field>& fields, std::vector<KeySegment> key) {
    int n = 0;
    EXPECT_EQ(dict_open(0, sr(name), sr(""), &n), 0);
    for (const auto& [fname, width, type] : fields) EXPECT_EQ(dict_add_field(sr(fname), width, type), 0);
    EXPECT_EQ(dict_add_key(n, static_cast<int>(key.size()), key.data()), 0);
    dict_complete(n);
    EXPECT_EQ(rec_open(n), 0);
    return n;
}

void DataPg::set(int file, int k, const std::string& v) { ASSERT_EQ(dict_set(file, k, sr(v)), 0) << v; }

std::string DataPg::field(int file, int k) {
    StrRef v{};
    EXPECT_EQ(dict_value(file, k, 1, &v), 0);
    std::string t = str(v);
    // Trims blanks at both ends: "  ab " gives "ab", and an all-blank value gives "".
    size_t b = t.find_first_not_of(' '), e = t.find_last_not_of(' ');
    return b == std::string::npos ? "" : t.substr(b, e - b + 1);
}

std::string DataPg::record(int file) {
    std::string out;
    // Fields 1 through rec_stored_fields are joined by '|', so four empty fields give "|||".
    for (int k = 1; k <= rec_stored_fields(file); k++) out += (k > 1 ? "|" : "") + field(file, k);
    return out;
}

IER DataPg::command(const std::string& text) {
    Handle index{};
    // The line is given a CR LF ending before it is loaded; a load failure is returned without
    // running anything.
    IER st = proc_load_text(sr(text + "\r\n"), &index);
    if (st) return st;
    return proc_run(index, 0);
}

Lines DataPg::sent() {
    Lines s = g_sent;
    g_sent.clear();
    return s;
}

// Counts the lines that start with prefix; an empty prefix counts them all.
size_t DataPg::count_of(const Lines& s, const std::string& prefix) {
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [&](const std::string& l) {
        return l.compare(0, prefix.size(), prefix) == 0;
    }));
}

}  // namespace rt::test
