// The SQL connection layer against the private cluster (scripts/pgcluster.sh
// exports PGHOST, PGPORT and PGUSER). Each test has a database of its own.
// Without the cluster the live tests are skipped; the quoting and text
// rules run everywhere.
#include "runtime/data/sql.h"

#include <libpq-fe.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/proc.h"
#include "runtime/core/env.h"
#include "runtime/core/hooks.h"
#include "runtime/core/log.h"
#include "runtime/core/msgbox.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/sysbits.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fnlib.h"
#include "runtime/script/child.h"
#include "tests/support/rtfixture.h"

namespace rt {
namespace {

using test::str;
namespace fs = std::filesystem;

// Returns the variable's value, or an empty string when it is unset; a variable that is set but
// empty gives the same result, so callers treat both cases as missing.
std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Copies the layer's last error detail into a std::string, so tests can search it with find and
// stream it into failure messages.
std::string detail() { return str(err_detail_get()); }

// ------------------------------------------------------------ no server

class SqlText : public test::RtTest {};

// These cases need no server. Plain text is only wrapped in single quotes, and empty text becomes
// ''. Text holding a single quote, a double quote or a backslash switches to the E'' form. In that
// form both quotes are written as hex escapes and each backslash is doubled, so "x'\\" becomes
// E'x\x27\\'.
TEST_F(SqlText, LiteralsEndWhereTheyShould) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"abc", "'abc'"},
        {"", "''"},
        {"a'b", "E'a\\x27b'"},
        {"a\"b", "E'a\\x22b'"},
        {"a\\", "E'a\\\\'"},
        {"x'\\", "E'x\\x27\\\\'"},
    };
    // Each input is streamed after its check, so a failure names the case that broke.
    for (const Case& c : cases) EXPECT_EQ(str(sql_quote(sr(c.in))), c.out) << c.in;
}

// A name is wrapped in double quotes and any double quote inside it is doubled, so a"b becomes
// "a""b".
TEST_F(SqlText, NamesAreQuoted) {
    EXPECT_EQ(str(sql_quote_name(sr("clients"))), "\"clients\"");
    EXPECT_EQ(str(sql_quote_name(sr("a\"b"))), "\"a\"\"b\"");
}

// Trailing blanks, line ends and a final full stop are cut, and the second case also loses its
// trailing port number. Guillemets become straight double quotes. Two-byte UTF-8 letters are
// turned into their single-byte form, while text that is already single-byte passes through
// unchanged.
TEST_F(SqlText, ServerMessagesAreTidied) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"ERROR: relation does not exist.\n", "ERROR: relation does not exist"},
        {"connection refused 5432 \r\n", "connection refused"},
        {"syntax error at or near \"SELEC\"\n", "syntax error at or near \"SELEC\""},
        {"la tabla \xC2\xAB" "clientes\xC2\xBB no existe", "la tabla \"clientes\" no existe"},
        {"conexi\xC3\xB3n del a\xC3\xB1o", "conexi\xF3n del a\xF1o"},
        // Already Windows-1252 (as the server sends it): left as it is.
        {"conexi\xF3n", "conexi\xF3n"},
    };
    for (const Case& c : cases) EXPECT_EQ(str(sql_error_text(sr(c.in))), c.out) << c.in;
}

// The fragment "cret" is checked as well as "secret", because in the E'' form the escape splits
// the word into "se" and "cret". The third statement puts text after the password, so masking must
// not only cut at the end. A statement without a password comes back unchanged.
TEST_F(SqlText, PasswordsAreMasked) {
    for (std::string s : {"ALTER ROLE u WITH PASSWORD 'secret'", "create role u login password E'se\\x27cret'",
                          "CREATE ROLE u PASSWORD 'secret' IN ROLE g"}) {
        std::string m = str(sql_mask(sr(s)));
        EXPECT_EQ(m.find("secret"), std::string::npos) << m;
        EXPECT_EQ(m.find("cret"), std::string::npos) << m;
    }
    EXPECT_EQ(str(sql_mask(sr("SELECT 1"))), "SELECT 1");
}

// The fields are joined with commas in the order host, database, user, password and an optional
// fifth option. An empty user leaves an empty field. A value holding a comma is wrapped in double
// quotes. A value holding both kinds of quote is wrapped in single quotes with its single quotes
// doubled, and its trailing blanks are kept.
TEST_F(SqlText, ConnectionTextsKeepTheirValues) {
    EXPECT_EQ(str(sql_conn_text(sr("h"), sr("d"), sr("u"), sr("p"))), "h,d,u,p");
    EXPECT_EQ(str(sql_conn_text(sr("h"), sr("d"), sr(""), sr("p,w'x"), 1)), "h,d,,\"p,w'x\",1");
    EXPECT_EQ(str(sql_conn_text(sr("h"), sr("d"), sr("u"), sr("p'w\"d  "))), "h,d,u,'p''w\"d  '")
        << "a value with both quotes is handed on, its single quotes doubled";
}

// With no connection at all, a statement fails with SQLERROR, an empty host is refused as bad
// input, and the base slot holds no connection.
TEST_F(SqlText, NoConnectionNoStatement) {
    EXPECT_EQ(sql_exec(sr("SELECT 1")), ier::SQLERROR);
    EXPECT_EQ(sql_connect(sr(""), sr("db"), sr("u"), sr(""), 0), ier::BADINPUTDATA) << "empty host";
    EXPECT_EQ(sql_slot(0).conn, nullptr);
}

// ------------------------------------------------------------ live

// A statement on a connection of the test's own, beside the layer: the
// first value of the result, or "ERROR: ..." when it failed.
std::string direct(const std::string& db, const std::string& user, const std::string& password,
                   const std::string& host, const std::string& sql) {
    // These are parallel, null-terminated key and value arrays, so each value reaches libpq as a
    // parameter of its own. The client encoding matches the layer's WIN1252, so values read here
    // can be compared byte for byte with values read through the layer.
    const char* keys[] = {"host", "dbname", "user", "password", "client_encoding", nullptr};
    const char* vals[] = {host.c_str(), db.c_str(), user.c_str(), password.c_str(), "WIN1252", nullptr};
    // Passing 0 for expand_dbname makes libpq take dbname literally instead of parsing it as a
    // connection string.
    PGconn* c = PQconnectdbParams(keys, vals, 0);
    std::string out;
    // A failed connection still returns a PGconn. That object is finished below on both paths.
    if (PQstatus(c) != CONNECTION_OK) {
        out = std::string("ERROR: ") + PQerrorMessage(c);
    } else {
        PGresult* r = PQexec(c, sql.c_str());
        ExecStatusType s = PQresultStatus(r);
        // Only the first column of the first row is returned. A command, or a query without rows,
        // leaves the result empty. This is how admin() reports success: callers compare its result
        // with "".
        if (s == PGRES_TUPLES_OK && PQntuples(r) > 0) out.assign(PQgetvalue(r, 0, 0), size_t(PQgetlength(r, 0, 0)));
        else if (s != PGRES_TUPLES_OK && s != PGRES_COMMAND_OK) out = std::string("ERROR: ") + PQresultErrorMessage(r);
        PQclear(r);
    }
    PQfinish(c);
    return out;
}

std::string literal(const std::string& v) {
    // PQconnectStart only begins a connection and is never waited on here. It just provides the
    // PGconn that PQescapeLiteral needs. If there is no connection object or no escaped text, the
    // result falls back to the literal ''.
    PGconn* c = PQconnectStart("");
    char* e = c ? PQescapeLiteral(c, v.data(), v.size()) : nullptr;
    std::string out = e ? e : "''";
    if (e) PQfreemem(e);
    if (c) PQfinish(c);
    return out;
}

// Each test gets a database of its own, named from the process id, a counter and the test's name.
// The fixture also provides a temporary folder that serves as the document path. Every role made
// through role() is recorded so that TearDown can drop it.
class PgTest : public test::RtTest {
protected:
    std::string host_, user_, db_;
    std::vector<std::string> roles_;
    test::TempDir dir_;

    void SetUp() override {
        host_ = env_or_empty("PGHOST");
        user_ = env_or_empty("PGUSER");
        // GTEST_SKIP returns from SetUp before db_ is set. TearDown sees the empty name and does
        // nothing.
        if (host_.empty() || user_.empty() || env_or_empty("PGPORT").empty())
            GTEST_SKIP() << "no private cluster: eval \"$(scripts/pgcluster.sh start)\"";
        RtTest::SetUp();
        // The static counter keeps names apart between tests of one process, and the process id
        // keeps them apart between runs sharing the cluster.
        static std::atomic<int> seq{0};
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        db_ = "qvt_" + std::to_string(::getpid()) + "_" + std::to_string(seq++) + "_" + info->name();
        for (char& ch : db_) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // The name is cut to 60 characters, which fits PostgreSQL's 63-byte identifier limit. The
        // process id and counter come first, so the cut only shortens the test name and names stay
        // unique.
        db_ = db_.substr(0, 60);
        // template0 is used because the database's encoding and locale may differ from those of
        // the default template.
        ASSERT_EQ(admin("CREATE DATABASE \"" + db_ +
                        "\" ENCODING 'WIN1252' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0"),
                  "");
        // Files the layer writes or reads by name, such as sqlusrprm.dat or sqlparams.dat, land in
        // this test's own folder.
        ASSERT_EQ(env_set(env::DocPath, dir_.path), 0);
        dict_clear();
    }

    void TearDown() override {
        if (db_.empty()) return;  // skipped
        // All connections are closed before the drop. WITH (FORCE) also ends any session still
        // open on the database, such as one left by a child process.
        sql_disconnect_all();
        dict_clear();
        admin("DROP DATABASE IF EXISTS \"" + db_ + "\" WITH (FORCE)");
        for (const std::string& r : roles_) admin("DROP ROLE IF EXISTS \"" + r + "\"");
        RtTest::TearDown();
    }

    // Each call opens a fresh connection as PGUSER with an empty password. It uses the postgres
    // database unless another is named.
    std::string admin(const std::string& sql, const std::string& db = "postgres") {
        return direct(db, user_, "", host_, sql);
    }
    // In the test's database, as the superuser.
    std::string in_db(const std::string& sql) { return admin(sql, db_); }

    // A login role of this test with a password.
    std::string role(const std::string& password) {
        // The role name joins the process id, the number of roles made so far and the last 20
        // characters of the database name. A database name shorter than 20 characters is used
        // whole.
        std::string name = "qvr_" + std::to_string(::getpid()) + "_" + std::to_string(roles_.size()) + "_" +
                           db_.substr(db_.size() > 20 ? db_.size() - 20 : 0);
        roles_.push_back(name);
        // The password goes through PQescapeLiteral, so any quote inside it stays part of the
        // password.
        EXPECT_EQ(admin("CREATE ROLE \"" + name + "\" LOGIN PASSWORD " + literal(password)), "");
        return name;
    }

    IER connect(int options = 0) { return sql_connect(sr(host_), sr(db_), sr(user_), sr(""), options); }
    // kSqlChoose leaves the choice of result slot to the layer.
    IER exec(const std::string& s, long long* rows = nullptr) { return sql_exec(sr(s), kSqlChoose, rows); }
    // First value of a statement's result through the layer.
    std::string value(const std::string& s) {
        // On failure the error detail is returned in angle brackets, so a failed EXPECT_EQ shows
        // the server's reason instead of a wrong value.
        if (exec(s) != 0) return "<" + detail() + ">";
        // Reads row 0, column 0 of whichever slot the last statement used.
        return str(sql_value(0, 0, sql_current()));
    }
    std::string file(const std::string& name) { return dir_.path + "/" + name; }
};

// Equality compares only the connection and result pointers of every slot, plus the current-slot
// variable.
struct SlotSnapshot {
    SqlSlot slot[kSqlSlots];
    int16_t stk;
    bool operator==(const SlotSnapshot& o) const {
        for (int i = 0; i < kSqlSlots; i++)
            if (slot[i].conn != o.slot[i].conn || slot[i].res != o.slot[i].res) return false;
        return stk == o.stk;
    }
};
SlotSnapshot snapshot() {
    SlotSnapshot s;
    for (int i = 0; i < kSqlSlots; i++) s.slot[i] = sql_slot(i);
    s.stk = sysv_get(sysv::SQLSTK);
    return s;
}

// A DO block creates the shared guest role and ignores the error raised when another run already
// made it. The ALTER then sets the password in case the role existed with another one.
TEST_F(PgTest, GuestConnectsAndIsRemembered) {
    // The guest role is shared by every run on the cluster.
    EXPECT_EQ(admin("DO $$BEGIN CREATE ROLE guest LOGIN PASSWORD 'pw'; "
                    "EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END$$"),
              "");
    EXPECT_EQ(admin("ALTER ROLE guest LOGIN PASSWORD 'pw'"), "");
    // The user field is empty and the option is 1. The expectations below show that this connects
    // as guest.
    std::string text = "localhost," + db_ + ",,pw,1";
    ASSERT_EQ(sql_connect_text(sr(text), sqlopt::KindUser), 0) << detail();
    EXPECT_EQ(value("SELECT current_user"), "guest");
    EXPECT_EQ(value("SELECT current_database()"), db_);
    EXPECT_EQ(value("SHOW client_encoding"), "WIN1252");
    EXPECT_TRUE(sysbit(AuxBit::Connected));
    // With KindUser, the text is remembered verbatim in sqlusrprm.dat after the connection
    // succeeds.
    EXPECT_EQ(dir_.read("sqlusrprm.dat"), text);
    struct stat st;
    ASSERT_EQ(::stat(file("sqlusrprm.dat").c_str(), &st), 0);
    // No group or other permission bits may be set on the file.
    EXPECT_EQ(st.st_mode & 077, 0u) << "the file holds a password";
}

std::vector<std::string> g_boxes;
// Records each message box text and answers Ok without showing anything, so the test can inspect
// what a person would have seen.
int catch_box(StrRef text, StrRef, int) {
    g_boxes.push_back(str(text));
    return box::Ok;
}

// A connection that works but cannot be remembered: the person is told
// which file could not be written and why; the connection stays.
TEST_F(PgTest, ARememberedFileThatCannotBeWrittenIsShown) {
    // The document path now names a folder that does not exist, so writing the remembered file
    // fails with ENOENT.
    ASSERT_EQ(env_set(env::DocPath, dir_.path + "/no such folder"), 0);
    g_boxes.clear();
    msgbox_set_port(catch_box);
    std::string text = host_ + "," + db_ + "," + user_ + ",,1";
    EXPECT_EQ(sql_connect_text(sr(text), sqlopt::KindUser), 0) << detail();
    // The port is restored right after the call, before any ASSERT could return early and leave it
    // in place.
    msgbox_set_port(nullptr);
    EXPECT_EQ(value("SELECT current_database()"), db_);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_NE(g_boxes[0].find("sqlusrprm.dat not written"), std::string::npos) << g_boxes[0];
    EXPECT_NE(g_boxes[0].find("No such file"), std::string::npos) << g_boxes[0];
    EXPECT_EQ(g_boxes[0].find(text), std::string::npos) << "the connection text is not shown";
}

TEST_F(PgTest, AFailedConnectionIsNotRememberedNorShown) {
    std::string name = role("right one");
    // TRACE 7 turns on logging of connection attempts. The log must name the user but leave out
    // any part of the password.
    sysv_set(sysv::TRACE, 7);
    log_set_file(sr(file("sql.log")));
    std::string text = "localhost," + db_ + "," + name + ",wrong-secret,1";
    EXPECT_EQ(sql_connect_text(sr(text), sqlopt::KindUser), ier::SQLERROR);
    EXPECT_NE(detail().find("password authentication failed"), std::string::npos) << detail();
    EXPECT_EQ(detail().find("wrong-secret"), std::string::npos);
    EXPECT_FALSE(dir_.exists("sqlusrprm.dat")) << "written only after success";
    EXPECT_EQ(sql_slot(0).conn, nullptr);
    EXPECT_FALSE(sysbit(AuxBit::Connected));
    EXPECT_NE(dir_.read("sql.log").find("user=" + name), std::string::npos) << "the attempt is logged";
    EXPECT_EQ(dir_.read("sql.log").find("secret"), std::string::npos);
}

TEST_F(PgTest, PasswordsWithQuotesAndBlanksInjectNothing) {
    // Each value is a parameter of its own: none can add a parameter or end
    // the connection string.
    std::string pw = "it's a \"pw\" x' dbname='postgres";
    std::string name = role(pw);
    ASSERT_EQ(sql_connect(sr("localhost"), sr(db_), sr(name), sr(pw), 0), 0) << detail();
    EXPECT_EQ(value("SELECT current_database()"), db_);
    sql_disconnect_all();

    // Both quotes and trailing blanks, through a connection text.
    for (std::string pw3 : {"p'w\"d  ", "don't \"panic\""}) {
        std::string name3 = role(pw3);
        StrRef t3 = sql_conn_text(sr("localhost"), sr(db_), sr(name3), sr(pw3));
        ASSERT_TRUE(sr_ok(t3)) << pw3;
        ASSERT_EQ(sql_connect_text(t3, sqlopt::KindNone), 0) << pw3 << ": " << detail();
        EXPECT_EQ(value("SELECT current_user"), name3);
        sql_disconnect_all();
    }

    // This password has leading and trailing blanks, a comma and a single quote. The comma forces
    // the double-quote form.
    std::string pw2 = " a, b's ";
    std::string name2 = role(pw2);
    StrRef text = sql_conn_text(sr("localhost"), sr(db_), sr(name2), sr(pw2));
    ASSERT_TRUE(sr_ok(text));
    ASSERT_EQ(sql_connect_text(text, sqlopt::KindNone), 0) << detail();
    EXPECT_EQ(value("SELECT current_user"), name2);
}

TEST_F(PgTest, ParameterFiles) {
    std::string name = role("p w");
    // The parameter file has CRLF-separated key=value lines, and a value in single quotes may hold
    // a blank. An empty connection text reads sqlparams.dat.
    dir_.put("sqlparams.dat", "sqlhost=localhost\r\ndatabase=" + db_ + "\r\nuser=" + name + "\r\npassw='p w'\r\n");
    ASSERT_EQ(sql_connect_text(sr(""), 0), 0) << detail();
    EXPECT_EQ(value("SELECT current_user"), name);
    sql_disconnect_all();

    // A connection text naming a file reads that file instead. Here the host value is quoted as
    // well.
    dir_.put("other.dat", "sqlhost='" + host_ + "'\r\ndatabase=" + db_ + "\r\nuser=" + user_ + "\r\n");
    ASSERT_EQ(sql_connect_text(sr("other.dat"), 0), 0) << detail();
    EXPECT_EQ(value("SELECT current_database()"), db_);
    sql_disconnect_all();

    EXPECT_EQ(sql_connect_text(sr("missing.dat"), 0), ier::SQLERROR);
    EXPECT_NE(detail().find("missing.dat"), std::string::npos);

    // The command line's named options come before any file.
    env_set(env::CommandLine, "prog /sqlhost=localhost /database=" + db_ + " /user=" + name + " /passw='p w'");
    // The default file is removed first, so the connection can only come from the command line's
    // options.
    fs::remove(file("sqlparams.dat"));
    ASSERT_EQ(sql_connect_text(sr(""), 0), 0) << detail();
    EXPECT_EQ(value("SELECT current_user"), name);
}

// A connection from the command line's options that the server refuses:
// the failure is reported and logged with the parameters as they were given,
// though reporting it changed the string table that holds the command line.
TEST_F(PgTest, ARefusedCommandLineConnectionIsLoggedWithItsParameters) {
    log_set_file(sr(file("sql.log")));
    sysv_set(sysv::TRACE, 7);
    // The database does not exist, so the server refuses the connection. The log line must still
    // show every parameter as it was given.
    env_set(env::CommandLine, "prog /sqlhost=localhost /database=nosuch_" + db_ + " /user=" + user_);
    EXPECT_EQ(sql_connect_text(sr(""), 0), ier::SQLERROR);
    EXPECT_NE(detail(), "") << "the server's reason";
    std::string log = dir_.read("sql.log");
    EXPECT_NE(log.find("connect host=localhost dbname=nosuch_" + db_ + " user=" + user_), std::string::npos)
        << log;
}

TEST_F(PgTest, Statuses) {
    ASSERT_EQ(connect(), 0) << detail();
    ASSERT_EQ(exec("CREATE TABLE t (id integer PRIMARY KEY, v text); INSERT INTO t VALUES (1, 'a'), (2, 'b')"), 0);
    ASSERT_EQ(exec("CREATE TYPE mood AS ENUM ('ok')"), 0);
    struct Case {
        std::string sql;
        IER st;
        long long rows;
        std::string in_detail;
    } cases[] = {
        {"UPDATE t SET v = 'c'", 0, 2, ""},
        {"SELECT id FROM t", 0, 2, ""},
        {"SELECT id FROM t WHERE id = 9", ier::EndOfFile, 0, ""},
        {"INSERT INTO t VALUES (1, 'again')", ier::DataAlreadyExist, 0, "duplicate key"},
        {"CREATE TYPE mood AS ENUM ('ok')", ier::DataAlreadyExist, 0, "already exists"},
        {"SELEC id FROM t", ier::SQLERROR, 0, "syntax error"},
        {"SELECT nothing FROM t", ier::SQLERROR, 0, "SELECT nothing FROM t"},
        {"", ier::BADINPUTDATA, 0, ""},
        {"", ier::BADINPUTDATA, 0, "empty statement"},
        {" ;", ier::BADINPUTDATA, 0, "empty statement"},
    };
    for (const Case& c : cases) {
        // Clearing the detail keeps a message left by an earlier case from satisfying the find
        // below.
        err_detail_clear();
        long long rows = -1;
        EXPECT_EQ(sql_exec(sr(c.sql), kSqlChoose, &rows), c.st) << c.sql;
        EXPECT_EQ(rows, c.rows) << c.sql;
        if (!c.in_detail.empty()) {
            EXPECT_NE(detail().find(c.in_detail), std::string::npos) << detail();
        }
    }
    err_detail_clear();
    EXPECT_EQ(exec("SELEC 1"), ier::SQLERROR);
    EXPECT_NE(detail().find("syntax error at or near \"SELEC\""), std::string::npos) << "the server's message";
    EXPECT_NE(detail().find("SELEC 1"), std::string::npos) << "and the statement";
    EXPECT_EQ(value("SELECT 1"), "1") << "the connection goes on after a failure";
}

// The longest statement a text can hold runs, and so does any statement
// when the scratch area is full: neither becomes an empty query.
TEST_F(PgTest, LongestStatementAndAFullScratchArea) {
    ASSERT_EQ(connect(), 0) << detail();
    // The literal is sized so the statement is exactly kStrMax long: "SELECT '" is 8 characters,
    // the quote and semicolon at the end are 2, and 8 + (kStrMax - 10) + 2 = kStrMax.
    std::string s = "SELECT '" + std::string(kStrMax - 10, 'x') + "';";
    ASSERT_EQ(s.size(), kStrMax);
    EXPECT_EQ(exec(s), 0) << detail();
    EXPECT_EQ(str(sql_value(0, 0, sql_current())).size(), kStrMax - 10);
    ScratchMark m = scr_mark();
    // Blocks of 4096, 2048 and so on down to 4 bytes are taken until each size fails. This leaves
    // under 4 bytes of scratch free.
    for (size_t n = 4096; n >= 4; n /= 2)
        while (sr_ok(scr_alloc(n))) {
        }
    EXPECT_EQ(exec("SELECT 'after'"), 0) << detail();
    EXPECT_EQ(str(sql_value(0, 0, sql_current())), "after");
    // Gives all the scratch taken by the filling loop back, up to the mark.
    scr_release(m);
}

TEST_F(PgTest, ResultSlots) {
    ASSERT_EQ(connect(), 0) << detail();
    ASSERT_EQ(exec("CREATE TABLE t AS SELECT g AS n FROM generate_series(1, 5) g"), 0);

    ASSERT_EQ(exec("SELECT n FROM t ORDER BY n"), 0);
    // A result with many rows goes to a slot other than 0. A single-row result goes to the base
    // slot 0, and a result without rows changes no slot.
    int first = sql_current();
    EXPECT_NE(first, 0) << "many rows take a slot of their own";
    SlotSnapshot held = snapshot();
    EXPECT_EQ(exec("SELECT n FROM t WHERE n > 99"), ier::EndOfFile);
    EXPECT_TRUE(snapshot() == held) << "a query without rows leaves the slots as they were";

    ASSERT_EQ(exec("SELECT n * 10 FROM t ORDER BY n"), 0);
    int second = sql_current();
    EXPECT_NE(second, first);
    EXPECT_EQ(sql_slot(second).conn, sql_slot(0).conn) << "the connection is shared";
    EXPECT_EQ(sql_rows(first), 5);
    EXPECT_EQ(str(sql_value(4, 0, first)), "5") << "the first result stays readable";
    EXPECT_EQ(str(sql_value(4, 0, second)), "50");

    ASSERT_EQ(exec("SELECT 7 AS seven"), 0);
    EXPECT_EQ(sql_current(), 0) << "one row goes to the connection's base slot";
    EXPECT_EQ(sql_column(sr("seven")), 0);
    EXPECT_EQ(sql_column(sr("eight")), -1);
    EXPECT_EQ(str(sql_value(0, 0, first)), "1");

    // The count query puts everything back.
    SlotSnapshot before = snapshot();
    // A count returns its first value, or 0 when the statement fails, and in both cases it leaves
    // every slot and the current-slot variable as they were.
    EXPECT_EQ(sql_count(sr("SELECT count(*) FROM t")), 5);
    EXPECT_EQ(sql_count(sr("SELECT broken")), 0);
    EXPECT_TRUE(snapshot() == before);

    // Slots 1 to 7 fill up; the next result finds none.
    sql_release(first);
    sql_release(second);
    int taken = 0;
    IER st = 0;
    while ((st = exec("SELECT n FROM t")) == 0 && taken < 10) taken++;
    EXPECT_EQ(st, ier::DATAOUTBOUND);
    EXPECT_EQ(taken, kSqlSlots - 1);
    // With only slot 3 free, the next many-row result must land there. Asking explicitly for slot
    // 8 lies outside the slots and is refused.
    sql_release(3);
    EXPECT_EQ(exec("SELECT n FROM t"), 0);
    EXPECT_EQ(sql_current(), 3);
    EXPECT_EQ(sql_exec(sr("SELECT n FROM t"), 8), ier::DATAOUTBOUND);
}

// A result held across calls is named by its handle: once its slot holds
// another result, or none, the handle is refused, and releasing by it leaves
// the slot's present result alone.
TEST_F(PgTest, AStaleResultHandleIsRefused) {
    ASSERT_EQ(connect(), 0) << detail();
    ASSERT_EQ(exec("CREATE TABLE t AS SELECT g AS n FROM generate_series(1, 5) g"), 0);
    ASSERT_EQ(exec("SELECT n FROM t ORDER BY n"), 0);
    int slot = sql_current();
    // The handle carries the slot index, and a live check accepts it only while that slot still
    // holds the same result it was taken from.
    Handle h = sql_result(slot);
    EXPECT_EQ(h.index, slot);
    EXPECT_TRUE(sql_result_live(h));
    sql_release(slot);
    EXPECT_FALSE(sql_result_live(h)) << "released";
    EXPECT_TRUE(hnd_none(sql_result(slot))) << "an empty slot has no handle";

    ASSERT_EQ(sql_exec(sr("SELECT n * 2 FROM t ORDER BY n"), slot), 0);
    EXPECT_FALSE(sql_result_live(h)) << "the slot holds another result now";
    sql_release_result(h);
    EXPECT_EQ(str(sql_value(4, 0, slot)), "10") << "a stale handle releases nothing";

    h = sql_result(slot);
    ASSERT_EQ(sql_exec(sr("SELECT n * 3 FROM t ORDER BY n"), slot), 0);
    EXPECT_FALSE(sql_result_live(h)) << "replaced by a statement into the same slot";
    h = sql_result(slot);
    EXPECT_EQ(sql_count(sr("SELECT count(*) FROM t")), 5);
    EXPECT_TRUE(sql_result_live(h)) << "a count leaves other results alone";
    sql_release_result(h);
    EXPECT_EQ(sql_rows(slot), 0) << "a live handle releases its result";

    ASSERT_EQ(exec("SELECT n FROM t"), 0);
    h = sql_result(sql_current());
    // The current slot is set back to 0 so that the disconnect closes the base connection, and
    // every result on it goes with it.
    sysv_set(sysv::SQLSTK, 0);
    EXPECT_EQ(sql_disconnect(), 0);
    EXPECT_FALSE(sql_result_live(h)) << "gone with its connection";
    EXPECT_FALSE(sql_result_live(Handle{})) << "no handle";
    // An index equal to kSqlSlots is past the last slot, so this handle can never be live.
    EXPECT_FALSE(sql_result_live(Handle{kSqlSlots, 1}));
}

TEST_F(PgTest, ASlotNumberOutOfRangeIsRefused) {
    ASSERT_EQ(connect(), 0) << detail();
    // For each out-of-range slot number, both a statement and a disconnect are refused with
    // DATAOUTBOUND and the same detail text. The process does not abort, as the final query shows.
    for (int16_t bad : {8, 99, -1}) {
        sysv_set(sysv::SQLSTK, bad);
        err_detail_clear();
        EXPECT_EQ(exec("SELECT 1"), ier::DATAOUTBOUND) << bad;
        EXPECT_EQ(detail(), "sqlControlFailure");
        EXPECT_EQ(sql_disconnect(), ier::DATAOUTBOUND);
    }
    sysv_set(sysv::SQLSTK, 0);
    EXPECT_EQ(value("SELECT 1"), "1") << "the process and the connection go on";
}

TEST_F(PgTest, DisconnectClearsEverySlotOfTheConnection) {
    ASSERT_EQ(connect(), 0) << detail();
    // Two many-row results take slots 1 and 2 on connection a. Resetting the current slot to 0
    // lets the second connect take slot 3, the first slot without a connection.
    ASSERT_EQ(exec("SELECT generate_series(1, 3)"), 0);
    ASSERT_EQ(exec("SELECT generate_series(1, 4)"), 0);
    pg_conn* a = sql_slot(0).conn;
    sysv_set(sysv::SQLSTK, 0);
    ASSERT_EQ(connect(), 0) << "a second connection takes a slot without one";
    int b_slot = sql_current();
    pg_conn* b = sql_slot(b_slot).conn;
    EXPECT_NE(b, a);
    ASSERT_EQ(b_slot, 3);

    // Disconnecting from slot 1 closes connection a. It must clear every slot of a, including the
    // base slot, and reset the current slot to 0.
    sysv_set(sysv::SQLSTK, 1);
    EXPECT_EQ(sql_disconnect(), 0);
    for (int i = 0; i < kSqlSlots; i++) {
        EXPECT_NE(sql_slot(i).conn, a) << i;
        if (i != b_slot) {
            EXPECT_EQ(sql_slot(i).res, nullptr) << i;
        }
    }
    EXPECT_EQ(sysv_get(sysv::SQLSTK), 0);
    EXPECT_TRUE(sysbit(AuxBit::Connected)) << "the second is still there";

    sysv_set(sysv::SQLSTK, static_cast<int16_t>(b_slot));
    EXPECT_EQ(value("SELECT 2"), "2");
    EXPECT_EQ(sql_disconnect(), 0);
    EXPECT_EQ(sysv_get(sysv::SQLSTK), 0);
    // The connected bit clears only when no connection is left, and after that statements fail.
    EXPECT_FALSE(sysbit(AuxBit::Connected));
    EXPECT_EQ(exec("SELECT 1"), ier::SQLERROR);
}

TEST_F(PgTest, HostileValuesRoundTrip) {
    ASSERT_EQ(connect(), 0) << detail();
    ASSERT_EQ(exec("CREATE TABLE h (id integer, v text); CREATE TABLE victim (x integer)"), 0);
    std::string every;
    // Every byte from 1 to 255 is included. NUL is left out, as it cannot be part of a C string.
    for (int b = 1; b <= 255; b++) every += static_cast<char>(b);
    std::vector<std::string> values = {"a\"\\",     "x'\\",  " OR 1=1 --", "O'Brien", every,
                                       "\\x27",     "E'",    "\\'",        "'; DROP TABLE victim; --",
                                       "\\\\\\",    "\"\"",  "$$",         ""};
    // Two values side by side in one statement: a literal that ended early
    // would make the next one SQL.
    for (size_t i = 0; i + 1 < values.size(); i++) {
        // The scratch mark is taken before quoting and released once both quoted values are copied
        // into the std::string.
        ScratchMark m = scr_mark();
        std::string sql = "INSERT INTO h VALUES (" + std::to_string(2 * i) + ", " + str(sql_quote(sr(values[i]))) +
                          "), (" + std::to_string(2 * i + 1) + ", " + str(sql_quote(sr(values[i + 1]))) + ")";
        scr_release(m);
        ASSERT_EQ(exec(sql), 0) << sql << "\n" << detail();
    }
    // If the table had been dropped, the count would fail and return an "ERROR: ..." text instead
    // of "0".
    EXPECT_EQ(in_db("SELECT count(*) FROM victim"), "0") << "the victim table is still there";
    for (size_t i = 0; i + 1 < values.size(); i++) {
        for (size_t k : {i, i + 1}) {
            std::string id = std::to_string(k == i ? 2 * i : 2 * i + 1);
            EXPECT_EQ(value("SELECT v FROM h WHERE id = " + id), values[k]) << k;
            EXPECT_EQ(in_db("SELECT v FROM h WHERE id = " + id), values[k]) << "read beside the layer";
        }
        ScratchMark m = scr_mark();
        std::string where = "SELECT count(*) FROM h WHERE v = " + str(sql_quote(sr(values[i])));
        scr_release(m);
        // Value 0 is inserted once, as id 0. Every later value is inserted twice: values[1], for
        // example, goes in as id 1 in pair 0 and as id 2 in pair 1. So only the first value counts
        // 1.
        long long expect = i == 0 ? 1 : 2;
        EXPECT_EQ(sql_count(sr(where)), expect) << "a value in a condition selects only itself: " << values[i];
    }
}

// The progress display of hook slot 23.
std::vector<int> g_phases;
// Counts down on each phase-2 call and returns UserCanceled when it reaches 0. With 2, the third
// phase-2 call cancels: 2 becomes 1, 1 becomes 0, then 0 matches.
int g_cancel_after = -1;  // phase-2 calls before the answer is 122; -1 never
IER progress(int phase) {
    g_phases.push_back(phase);
    if (phase == 2 && g_cancel_after >= 0 && g_cancel_after-- == 0) return ier::UserCanceled;
    return 0;
}

TEST_F(PgTest, AsynchronousStatementsAndCancel) {
    ASSERT_EQ(connect(), 0) << detail();
    g_phases.clear();
    g_cancel_after = -1;
    hk_register_as(progress, hook::SqlProgress);
    // A statement reports phase 0 first, then phase 2 at least once while waiting, and phase 1
    // last.
    EXPECT_EQ(value("SELECT 40 + 2"), "42");
    ASSERT_GE(g_phases.size(), 3u);
    EXPECT_EQ(g_phases.front(), 0);
    EXPECT_EQ(g_phases[1], 2);
    EXPECT_EQ(g_phases.back(), 1);

    ASSERT_EQ(exec("CREATE TABLE t (n integer)"), 0);
    g_phases.clear();
    g_cancel_after = 2;
    // The sixty-second sleep keeps the statement running until the cancel. After a cancel no phase
    // 1 follows, and the row is never inserted.
    EXPECT_EQ(exec("INSERT INTO t SELECT 1 FROM pg_sleep(60)"), ier::UserCanceled);
    EXPECT_EQ(std::count(g_phases.begin(), g_phases.end(), 1), 0) << "no end phase after a cancel";
    EXPECT_EQ(value("SELECT 'next'"), "next") << "the next statement works";
    EXPECT_EQ(value("SELECT count(*) FROM t"), "0") << "the cancelled statement did nothing";

    // With the hook slot cleared, statements still run.
    hk_register(nullptr, hook::SqlProgress);
    EXPECT_EQ(value("SELECT 'plain'"), "plain");
}

TEST_F(PgTest, StatementLog) {
    ASSERT_EQ(connect(), 0) << detail();
    log_set_file(sr(file("sql.log")));
    struct Case {
        int16_t trace;
        bool ok_logged, failed_logged;
    } cases[] = {{1, false, false}, {3, false, true}, {5, true, true}};
    for (const Case& c : cases) {
        sysv_set(sysv::TRACE, c.trace);
        std::string ok = "SELECT 'ok" + std::to_string(c.trace) + "'";
        std::string bad = "SELECT bad" + std::to_string(c.trace) + " FROM nowhere";
        exec(ok);
        exec(bad);
        std::string log = dir_.read("sql.log");
        EXPECT_EQ(log.find(ok) != std::string::npos, c.ok_logged) << c.trace;
        EXPECT_EQ(log.find(bad) != std::string::npos, c.failed_logged) << c.trace;
    }
    std::string name = role("first");
    sysv_set(sysv::TRACE, 7);
    err_detail_clear();
    // At TRACE 7, passwords are masked both in the log and in the error detail. The last
    // statement's syntax error also puts a double-quoted word after the password.
    EXPECT_EQ(exec("ALTER ROLE \"" + name + "\" PASSWORD 'sekrit-one'"), 0);
    EXPECT_EQ(exec("CREATE ROLE \"" + name + "\" LOGIN PASSWORD 'sekrit-two'"), ier::DataAlreadyExist);
    EXPECT_EQ(detail().find("sekrit"), std::string::npos) << detail();
    EXPECT_EQ(exec("ALTER ROLE \"" + name + "\" PASSWORD 'sekrit-three' SYNTAX \"sekrit-four\""), ier::SQLERROR);
    EXPECT_EQ(detail().find("sekrit"), std::string::npos) << detail();
    std::string log = dir_.read("sql.log");
    EXPECT_NE(log.find("ALTER ROLE"), std::string::npos);
    EXPECT_EQ(log.find("sekrit"), std::string::npos) << log;
}

TEST_F(PgTest, CatalogueBuildsFileStructures) {
    ASSERT_EQ(in_db("CREATE TABLE clients (id integer PRIMARY KEY, gone integer, name character(20), "
                    "amount numeric(12,2), fecha character(8), qty smallint, born date, note varchar(30));"
                    "ALTER TABLE clients DROP COLUMN gone;"
                    "CREATE INDEX clients_name ON clients (name, id);"
                    "CREATE TABLE \"o'q\" (x numeric(5));"
                    "CREATE SCHEMA other; CREATE TABLE other.clients (z text PRIMARY KEY, y integer);"
                    "CREATE INDEX other_y ON other.clients (y);"),
              "");
    ASSERT_EQ(connect(sqlopt::Tables | sqlopt::Columns), 0) << detail();
    // Only the public schema's tables are listed. Each becomes a dictionary file numbered in list
    // order.
    EXPECT_EQ(str(sql_table_list()), "clients,o'q");
    ASSERT_EQ(dict_count(), 2);
    EXPECT_EQ(str(dict_name(1)), "clients");
    EXPECT_EQ(str(dict_name(2)), "o'q");

    struct Want {
        const char* name;
        int offset, width;
        char type;
    } want[] = {{"id", 0, 10, 'N'},   {"name", 10, 20, 'A'}, {"amount", 30, 10, '2'}, {"fecha", 40, 8, 'D'},
                {"qty", 48, 5, 'N'}, {"born", 53, 8, 'D'},  {"note", 61, 30, 'A'}};
    ASSERT_EQ(dict_fields(1), 7) << "the other schema's columns and the dropped one are not there";
    for (int i = 0; i < 7; i++) {
        FieldInfo f;
        ASSERT_TRUE(dict_field(1, i + 1, &f));
        EXPECT_EQ(str(f.name), want[i].name);
        EXPECT_EQ(f.offset, want[i].offset) << want[i].name;
        EXPECT_EQ(f.width, want[i].width) << want[i].name;
        EXPECT_EQ(f.type, want[i].type) << want[i].name;
    }
    ASSERT_EQ(dict_keys(1), 2);
    KeySegment seg[kKeySegmentsMax];
    // Key 1 is the primary key, a single segment over id at offset 0. Key 2 follows the index's
    // own column order: name at 10, then id at 0.
    ASSERT_EQ(dict_key(1, 1, seg), 1) << "the primary key first";
    EXPECT_EQ(seg[0].offset, 0);
    EXPECT_EQ(seg[0].length, 10);
    ASSERT_EQ(dict_key(1, 2, seg), 2) << "then the index, its columns in its own order";
    EXPECT_EQ(seg[0].offset, 10) << "name, past the dropped column";
    EXPECT_EQ(seg[0].length, 20);
    EXPECT_EQ(seg[1].offset, 0);

    ASSERT_EQ(dict_fields(2), 1);
    FieldInfo x;
    ASSERT_TRUE(dict_field(2, 1, &x));
    EXPECT_EQ(x.width, 5);
    EXPECT_EQ(x.type, 'N');
    // A table with no index still gets one default key.
    EXPECT_EQ(dict_keys(2), 1) << "a table without index gets the default key";

    fnlib_install();
    // Once the function library is installed, an expression naming a table evaluates to that
    // table's file number.
    EXPECT_EQ(ex_int(sr("clients")), 1) << "scripts name the file by its table";
}

// ------------------------------------------------------------ child

std::string g_handover;
unsigned g_handover_mode = 0;
// At launch time, records the handover variable's value and the permission bits of the file it
// names, then spawns the child as usual. 01000 lies outside 0777 and marks a file that could not
// be found.
int watch_launch(const ChildLaunch& rq, int* pid) {
    std::string var = std::string(kChildConnectionVar) + "=";
    for (const std::string& e : rq.env) {
        // rfind with position 0 is a prefix test for the variable's name and its equals sign.
        if (e.rfind(var, 0) != 0) continue;
        g_handover = e.substr(var.size());
        struct stat st;
        g_handover_mode = ::stat(g_handover.c_str(), &st) == 0 ? st.st_mode & 0777 : 01000;
    }
    plat::SpawnRequest sp;
    sp.argv = rq.argv;
    sp.env = rq.env;
    return plat::spawn(sp, pid);
}

std::string g_wait_for;
// Polls up to 1200 times with 50 ms between tries, about a minute in all. The condition is a plain
// function pointer, so the lambdas cannot capture and the awaited path sits in a global.
bool eventually(bool (*cond)()) {
    for (int i = 0; i < 1200; i++) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST_F(PgTest, AChildConnectsWithTheParentsConnection) {
    // The child is the ledger, run with the connection handed over and a
    // program that writes down the connection it got.
    test::TempDir app;
    app.put("CODICC.DAT", "");
    app.put("COCLCFIX.DAT", "");
    // The ledger needs these two files in its data path to start.
    ASSERT_EQ(env_set(env::CommandLine, std::string(QV_LEDGER_EXE) + " /DPATH:" + app.path), 0);
    StrRef text = sql_conn_text(sr(host_), sr(db_), sr(user_), sr(""));
    ASSERT_EQ(env_set(env::Database, text), 0);
    // The environment's stored form of the connection text is what the child should report.
    std::string handed = str(env_get(env::Database));
    child_set_executable(QV_LEDGER_EXE);
    child_set_launcher(watch_launch);
    struct Case {
        bool connected;
        std::string out;
    } cases[] = {{true, app.path + "/with.txt"}, {false, app.path + "/without.txt"}};
    for (const Case& c : cases) {
        g_handover.clear();
        // The first case runs with the connection and this one runs without, so emptying the
        // variable is done only here.
        if (!c.connected) env_set(env::Database, "");
        std::string run = "ExpEval WRITE('" + c.out + "';-3;'conn='+ENVRON$('x';11))";
        ASSERT_EQ(child_start(sr(run)), 0) << detail();
        g_wait_for = c.out;
        EXPECT_TRUE(eventually([] { return fs::exists(g_wait_for); })) << "the child ran its program";
        if (c.connected) {
            // Still before the parent notices the child has ended (which
            // would remove a file left over): the child itself removed it.
            ASSERT_FALSE(g_handover.empty());
            // The permission bits were checked at launch. The file is gone before the parent reaps
            // the child, so the child itself removed it.
            EXPECT_EQ(g_handover_mode & 077, 0u) << "never readable by other users";
            EXPECT_FALSE(fs::exists(g_handover)) << "the child took the file";
        }
        // The child must have ended before the next case starts, so each case sees only its own
        // handover.
        ASSERT_TRUE(eventually([] { return child_count() == 0; }));
        EXPECT_EQ(app.read(fs::path(c.out).filename()), "conn=" + (c.connected ? handed : std::string()))
            << "a child without a connection starts all the same";
    }
    // The real launcher and executable are restored for later tests.
    child_set_launcher(nullptr);
    child_set_executable("");
}

}  // namespace
}  // namespace rt
