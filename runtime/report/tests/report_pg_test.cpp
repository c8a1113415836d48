// Reports over a table of the private cluster: DOCPRINT within a limit key,
// the total equal to the server's sum, also for keys holding apostrophes.
#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "runtime/core/env.h"
#include "runtime/core/scratch.h"
#include "runtime/core/startup.h"
#include "runtime/core/status.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/data/layer.h"
#include "runtime/data/rec.h"
#include "runtime/data/sql.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fnlib.h"
#include "runtime/expr/layer.h"
#include "runtime/expr/recport.h"
#include "runtime/expr/vars.h"
#include "runtime/report/layer.h"
#include "runtime/report/report.h"
#include "runtime/script/layer.h"
#include "runtime/script/proc.h"
#include "tests/support/rtfixture.h"

namespace rt {
namespace {

using test::str;

std::string env_or_empty(const char* n) {
    const char* v = std::getenv(n);
    return v ? v : "";
}

// Runs one statement on a fresh libpq connection that bypasses the runtime's SQL layer. It returns
// the first column of the first row, or an empty string for a command, or for a query with no
// rows. Any other status gives "ERROR: " plus the server message, so ASSERT_EQ against "" checks
// that the statement succeeded.
std::string direct(const std::string& db, const std::string& sql) {
    std::string host = env_or_empty("PGHOST"), user = env_or_empty("PGUSER");
    const char* keys[] = {"host", "dbname", "user", "client_encoding", nullptr};
    // The client encoding matches the WIN1252 encoding that SetUp gives the test database.
    const char* vals[] = {host.c_str(), db.c_str(), user.c_str(), "WIN1252", nullptr};
    PGconn* c = PQconnectdbParams(keys, vals, 0);
    PGresult* r = PQexec(c, sql.c_str());
    std::string out;
    ExecStatusType s = PQresultStatus(r);
    if (s == PGRES_TUPLES_OK && PQntuples(r) > 0) out = PQgetvalue(r, 0, 0);
    else if (s != PGRES_TUPLES_OK && s != PGRES_COMMAND_OK) out = std::string("ERROR: ") + PQresultErrorMessage(r);
    // The result and the connection are both released before returning, so each call leaves no
    // session of its own open.
    PQclear(r);
    PQfinish(c);
    return out;
}

// The report layer and the layers below it, as the programs install them.
const Layer* const kLayers[] = {&kLayerCore, &kLayerExpr, &kLayerScript, &kLayerSql, &kLayerDict, &kLayerRec, &kLayerReport};

// Each test gets its own database holding a table of six lines over three documents. The table is
// opened through the runtime's SQL, dictionary and record layers, with the temp folder as data
// path and working directory.
class ReportPg : public test::RtTest {
protected:
    // Stays empty when SetUp skips, and TearDown relies on that to do nothing.
    std::string db_;
    int file_ = 0;
    test::TempDir dir_;
    void SetUp() override {
        // All three variables must be set; otherwise the test is skipped before any layer is
        // installed or database created.
        if (env_or_empty("PGHOST").empty() || env_or_empty("PGUSER").empty() || env_or_empty("PGPORT").empty())
            GTEST_SKIP() << "no private cluster";
        RtTest::SetUp();
        ASSERT_EQ(asm_install(kLayers), 0) << asm_refusal();
        dict_clear();
        // One counter shared by every test in the process keeps names distinct within a run, e.g.
        // qvrep_4711_0 then qvrep_4711_1.
        static std::atomic<int> seq{0};
        db_ = "qvrep_" + std::to_string(::getpid()) + "_" + std::to_string(seq++);
        // PostgreSQL only allows an encoding that differs from template1's when the copy is made
        // from template0. The C collation makes the server compare keys by byte.
        ASSERT_EQ(direct("postgres", "CREATE DATABASE \"" + db_ + "\" ENCODING 'WIN1252' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0"), "");
        // The doubled apostrophe is SQL escaping, so the stored key is B'1. The documents are A1
        // with two lines, B'1 with three and C1 with one.
        ASSERT_EQ(direct(db_, "CREATE TABLE lines (\"DOC\" varchar(6), \"N_LINE\" integer, \"AMT\" numeric(10,2));"
                              "INSERT INTO lines VALUES ('A1',1,10),('A1',2,20.5),('B''1',1,5),('B''1',2,7.25),"
                              "('B''1',3,0.75),('C1',1,100);"),
                  "");
        ASSERT_EQ(sql_connect(sr(env_or_empty("PGHOST")), sr(db_), sr(env_or_empty("PGUSER")), sr(""), 0), 0);
        ASSERT_EQ(dict_open(0, sr("lines"), sr(""), &file_), 0);
        dict_add_field(sr("DOC"), 6, 'A');
        dict_add_field(sr("N_LINE"), 3, 'N');
        dict_add_field(sr("AMT"), 10, '2');
        // The two segments span DOC's six characters followed by N_LINE's three, so the key orders
        // lines by document and then by line number.
        KeySegment k[] = {{0, 6}, {6, 3}};
        ASSERT_EQ(dict_add_key(file_, 2, k), 0);
        dict_complete(file_);
        ASSERT_EQ(rec_open(file_), 0);
        sysv_set(sysv::CURFIL, static_cast<int16_t>(file_));
        // The data path and the working directory both point at the temp folder, so relative names
        // such as doc.pdc and out.txt resolve there.
        env_set(env::DataPath, sr(dir_.path));
        cwd_ = std::make_unique<test::InFolder>(dir_.path);
    }
    void TearDown() override {
        if (db_.empty()) return;
        // The runtime's records and its SQL connection are closed before the drop. WITH (FORCE)
        // also ends any session still attached.
        cwd_.reset();
        rec_reset_all();
        sql_disconnect_all();
        dict_clear();
        script_done();
        asm_reset();
        vars_done();
        // The drop runs from the postgres database, because a database cannot be dropped by a
        // session connected to it.
        direct("postgres", "DROP DATABASE IF EXISTS \"" + db_ + "\" WITH (FORCE)");
        RtTest::TearDown();
    }
    IER run(const std::string& text) {
        dir_.put("t.prc", text);
        return proc_run_by_name(sr_empty(), sr(dir_.path + "/t.prc"), 0);
    }
    std::unique_ptr<test::InFolder> cwd_;
};

// One document and its lines: from the first key at or after the limit's
// document to the last line that does not pass it.
TEST_F(ReportPg, DocprintWithinTheLimitKey) {
    dir_.put("doc.pdc",
             " 1  1Documento\r\n"
             " 3  1\\    \\|###|##0.00\x19" "DOC{},N_LINE{},AMT{} /TOTALBASE%:1\r\n"
             "10  1Total     |##0.00\x17,_#(3)\r\n");
    // The second key holds an apostrophe, so quoting is exercised in the script literal and in the
    // limit alike.
    for (const char* key : {"A1", "B'1"}) {
        // A key containing an apostrophe goes in double quotes and any other key in single quotes:
        // A1 gives 'A1' and B'1 gives "B'1".
        std::string q = std::string(key).find('\'') != std::string::npos ? "\"" + std::string(key) + "\"" : "'" + std::string(key) + "'";
        ASSERT_EQ(run("A=FILEFIND(" + q + ")\nDOCPRINT 'out.txt,doc.pdc','','',FN$TRIM(KEY$(;;;1))\n"), 0)
            << key << ": " << str(err_detail_get());
        std::string out = dir_.read("out.txt");
        // The expected total comes from the server, e.g. 10 + 20.5 formats as 30.50 for A1, and 5
        // + 7.25 + 0.75 as 13.00 for B'1.
        std::string sum = direct(db_, "SELECT to_char(SUM(\"AMT\"),'FM990.00') FROM lines WHERE \"DOC\" = " +
                                          std::string(key[1] == '\'' ? "'B''1'" : "'A1'"));
        // "Total" and five blanks fill ten columns, '|' takes one, and ##0.00 is six wide and
        // right-aligned. So 30.50, five characters long, is preceded by 6 - 5 = 1 extra blank.
        EXPECT_NE(out.find("Total      " + std::string(6 - sum.size(), ' ') + sum), std::string::npos) << key << "\n" << out;
        // C1 sorts after both limits, so its line must not be printed.
        EXPECT_EQ(out.find("C1"), std::string::npos) << "nothing past the limit";
    }
}

}  // namespace
}  // namespace rt
