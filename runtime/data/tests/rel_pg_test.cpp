// Relations and relational-update rules on real tables of the private
// cluster: the statements the rules send (as the statement hook sees
// them), what the totals hold afterwards, nested transactions, and FILEREL
// outside the rules. Skipped without a cluster.
#include <libpq-fe.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/core/env.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/data/rec.h"
#include "runtime/data/recrel.h"
#include "runtime/data/sql.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fixed.h"
#include "runtime/expr/fnlib.h"
#include "runtime/expr/recport.h"
#include "runtime/expr/vars.h"
#include "runtime/script/proc.h"
#include "tests/support/rtfixture.h"

namespace rt {
namespace {

using test::str;
using Lines = std::vector<std::string>;

std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

Lines g_sent;
void record_statement(StrRef s, IER) { g_sent.push_back(str(s)); }

std::string direct(const std::string& db, const std::string& sql) {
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

size_t count_of(const Lines& s, const std::string& prefix) {
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [&](const std::string& l) {
        return l.compare(0, prefix.size(), prefix) == 0;
    }));
}

// Journal lines (file 1) posting into period totals (file 2) and accounts
// (file 3); relation 2R1: the total of the line's account and period;
// relation 3R1: the account.
class Rules : public test::RtTest {
protected:
    std::string db_;
    test::TempDir dir_;
    std::unique_ptr<test::InFolder> in_;
    int lines_ = 0, totals_ = 0, accounts_ = 0;
    ScratchMark m_{};

    void SetUp() override {
        if (env_or_empty("PGHOST").empty() || env_or_empty("PGUSER").empty() || env_or_empty("PGPORT").empty())
            GTEST_SKIP() << "no private cluster: eval \"$(scripts/pgcluster.sh start)\"";
        RtTest::SetUp();
        ex_install();
        fnlib_install();
        script_install();
        dict_install();
        dict_clear();
        rel_forget_rules();
        in_ = std::make_unique<test::InFolder>(dir_.path);
        ASSERT_EQ(env_set(env::ApName, std::string_view("TS,test")), 0);
        static std::atomic<int> seq{0};
        db_ = "qvrel_" + std::to_string(::getpid()) + "_" + std::to_string(seq++);
        ASSERT_EQ(direct("postgres", "CREATE DATABASE \"" + db_ +
                                         "\" ENCODING 'WIN1252' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0"),
                  "");
        ASSERT_EQ(sql("CREATE TABLE jlines (\"ENTRY\" integer, \"ACC\" varchar(8), \"PERIOD\" varchar(6), "
                      "\"AMOUNT\" numeric(14,2));"
                      "CREATE TABLE ptotals (\"ACC\" varchar(8), \"PERIOD\" varchar(6), \"TOTAL\" numeric(14,2), "
                      "\"NOTE\" varchar(10));"
                      "CREATE TABLE accounts (\"ACC\" varchar(8), \"NAME\" varchar(20), \"BAL\" numeric(14,2));"
                      "INSERT INTO accounts VALUES ('4300','Customers',0),('5720','Bank',0),('6000','Buys',0);"
                      "INSERT INTO ptotals VALUES ('4300','202601',100.00,'jan');"),
                  "");
        ASSERT_EQ(sql_connect(sr(env_or_empty("PGHOST")), sr(db_), sr(env_or_empty("PGUSER")), sr(""), 0), 0)
            << str(err_detail_get());
        lines_ = structure("jlines", {{"ENTRY", 6, 'N'}, {"ACC", 8, 'A'}, {"PERIOD", 6, 'A'}, {"AMOUNT", 12, '2'}},
                           {{0, 6}});
        totals_ = structure("ptotals", {{"ACC", 8, 'A'}, {"PERIOD", 6, 'A'}, {"TOTAL", 12, '2'}, {"NOTE", 10, 'A'}},
                            {{0, 8}, {8, 6}});
        accounts_ = structure("accounts", {{"ACC", 8, 'A'}, {"NAME", 20, 'A'}, {"BAL", 12, '2'}}, {{0, 8}});
        ASSERT_EQ(dict_add_relation(lines_, sr("2R1K1=ACC{}+PERIOD{}:3R1K1=ACC{}")), 0);
        sysv_set(sysv::UPSTAT, kUpstatRelOn);
        m_ = scr_mark();
        sql_set_statement_hook(record_statement);
        g_sent.clear();
    }
    void TearDown() override {
        if (db_.empty()) return;
        sql_set_statement_hook(nullptr);
        scr_release(m_);
        rec_reset_all();
        rec_set_rel_update(nullptr);
        rel_forget_rules();
        sql_disconnect_all();
        dict_clear();
        script_done();
        for (int l = 0; l < kCmdLevels; l++) cmd_register(l, nullptr);
        script_ports_reset();
        rec_set_port(nullptr);
        ex_set_field_port(nullptr);
        vars_done();
        sysv_set(sysv::AUXSTAT, 0);
        sysv_set(sysv::SQLSTK, 0);
        sysv_set(sysv::UPSTAT, kUpstatRelOn);
        in_.reset();
        direct("postgres", "DROP DATABASE IF EXISTS \"" + db_ + "\" WITH (FORCE)");
        RtTest::TearDown();
    }

    std::string sql(const std::string& s) { return direct(db_, s); }
    int structure(const std::string& name, const std::vector<std::tuple<std::string, int, char>>& fields,
                  std::vector<KeySegment> key) {
        int n = 0;
        EXPECT_EQ(dict_open(0, sr(name), sr(""), &n), 0);
        for (const auto& [fname, width, type] : fields) EXPECT_EQ(dict_add_field(sr(fname), width, type), 0);
        EXPECT_EQ(dict_add_key(n, static_cast<int>(key.size()), key.data()), 0);
        dict_complete(n);
        EXPECT_EQ(rec_open(n), 0);
        return n;
    }
    void rules(const std::string& text) {
        dir_.put("TSRELUPSQL.DAT", text);
        rel_forget_rules();
    }
    // FILEREL's value, or the status that stopped the expression.
    int filerel(const std::string& text) {
        ScratchMark m = scr_mark();
        Value v;
        IER st = ex_eval(sr(text), &v);
        int out = st >= 128 ? st : static_cast<int>(num_int_part(v.num, num_precis()));
        scr_release(m);
        return out;
    }
    void set(int file, int k, const std::string& v) { ASSERT_EQ(dict_set(file, k, sr(v)), 0) << v; }
    std::string field(int file, int k) {
        StrRef v{};
        EXPECT_EQ(dict_value(file, k, 1, &v), 0);
        std::string t = str(v);
        size_t b = t.find_first_not_of(' '), e = t.find_last_not_of(' ');
        return b == std::string::npos ? "" : t.substr(b, e - b + 1);
    }
    void line(int entry, const std::string& acc, const std::string& period, const std::string& amount) {
        dict_clear_record(lines_);
        set(lines_, 1, std::to_string(entry));
        set(lines_, 2, acc);
        set(lines_, 3, period);
        set(lines_, 4, amount);
    }
    // A record command as a procedure line runs it.
    IER command(const std::string& text) {
        int index = -1;
        IER st = proc_load_text(sr(text + "\r\n"), &index);
        if (st) return st;
        return proc_run(index, 0);
    }
    Lines sent() {
        Lines s = g_sent;
        g_sent.clear();
        return s;
    }
};

// The rule of the totals in the expression form: the target's fields
// become columns, everything else its value.
const std::string kPostRule = "0100FILEREL(1;2;1;4;TOTAL{2}=TOTAL{2}+_SGN*AMOUNT{1})\n";

TEST_F(Rules, InsertAndDeleteMoveTheTotalThroughOneUpdate) {
    rules(kPostRule);
    sysv_set(sysv::CURFIL, static_cast<int16_t>(lines_));
    line(1, "4300", "202601", "25.50");
    EXPECT_EQ(command("RC_INSERT 1"), 0) << str(err_detail_get());
    Lines s = sent();
    const std::string update =
        "UPDATE ONLY \"ptotals\" SET \"TOTAL\" = COALESCE(\"TOTAL\",0) + 1 * 25.5 WHERE \"ACC\" = '4300' AND "
        "\"PERIOD\" = '202601';";
    EXPECT_EQ(s, (Lines{"START TRANSACTION;", "INSERT INTO \"jlines\" VALUES (1,'4300','202601',25.50) RETURNING ctid,xmin;", update,
                        "COMMIT;"}));
    EXPECT_EQ(sql("SELECT \"TOTAL\" FROM ptotals WHERE \"ACC\"='4300'"), "125.50");
    EXPECT_EQ(sysv_get(sysv::SGN), 0) << "back to 0 after the rules";

    // The delete runs the rules with the old values and -1.
    EXPECT_EQ(command("RC_DELETE 1"), 0) << str(err_detail_get());
    s = sent();
    EXPECT_EQ(count_of(s, "UPDATE ONLY \"ptotals\" SET \"TOTAL\" = COALESCE(\"TOTAL\",0) + -1 * 25.5 WHERE"), 1u);
    EXPECT_EQ(sql("SELECT \"TOTAL\" FROM ptotals WHERE \"ACC\"='4300'"), "100.00");
    EXPECT_EQ(sql("SELECT count(*) FROM jlines"), "0");

    // A changing write takes the old amount out and puts the new one in.
    line(2, "4300", "202601", "10");
    ASSERT_EQ(command("RC_INSERT 1"), 0);
    set(lines_, 4, "4");
    EXPECT_EQ(command("RC_WRITE 1"), 0) << str(err_detail_get());
    EXPECT_EQ(sql("SELECT \"TOTAL\" FROM ptotals WHERE \"ACC\"='4300'"), "104.00");
}

TEST_F(Rules, AMissingTotalIsCreatedWithTheAmount) {
    rules(kPostRule);
    line(1, "5720", "202602", "7.25");
    EXPECT_EQ(rec_write(rw::Insert, lines_, {}, {}), 0) << str(err_detail_get());
    Lines s = sent();
    EXPECT_EQ(count_of(s, "SELECT pg_advisory_xact_lock("), 1u);
    EXPECT_EQ(count_of(s, "INSERT INTO \"ptotals\" (\"ACC\",\"PERIOD\",\"TOTAL\",\"NOTE\") SELECT '5720','202602',NULL,NULL "
                          "WHERE NOT EXISTS (SELECT 1 FROM ONLY \"ptotals\" WHERE \"ACC\" = '5720' AND \"PERIOD\" = "
                          "'202602') ON CONFLICT DO NOTHING;"),
              1u);
    EXPECT_EQ(sql("SELECT \"ACC\",\"PERIOD\",\"TOTAL\" FROM ptotals WHERE \"ACC\"='5720'"), "5720|202602|7.25");
    EXPECT_EQ(sysv_get(sysv::RELRES), relres::Created);

    // The second posting finds the row: no lock, no insert.
    line(2, "5720", "202602", "0.75");
    EXPECT_EQ(rec_write(rw::Insert, lines_, {}, {}), 0);
    s = sent();
    EXPECT_EQ(count_of(s, "SELECT pg_advisory_xact_lock("), 0u);
    EXPECT_EQ(sql("SELECT \"TOTAL\" FROM ptotals WHERE \"ACC\"='5720'"), "8.00");

    // Without the create option a missing row stays missing.
    rules("0100FILEREL(1;2;1;0;TOTAL{2}=TOTAL{2}+_SGN*AMOUNT{1})\n");
    line(3, "6000", "202602", "1");
    EXPECT_EQ(rec_write(rw::Insert, lines_, {}, {}), 0);
    EXPECT_EQ(sql("SELECT count(*) FROM ptotals WHERE \"ACC\"='6000'"), "0");
}

// A rule file written for the server: the assignment text is an expression
// whose value is the SET list as SQL, as the sample company writes it.
TEST_F(Rules, RulesWrittenAsSqlTextAndRuleNumbers) {
    rules("0100CHK#(ACC{1}>'0';FILEREL(1;3;1;0;'\"BAL\"=COALESCE(\"BAL\",0)+(0'+FN$TRIM(_SGN*AMOUNT{1})+')'))\n"
          "0102FILEREL(1;2;1;4;NOTE{2}='by rule 2')\n");
    line(1, "6000", "202601", "12.5");
    EXPECT_EQ(rec_write(rw::Insert, lines_, {}, {}), 0) << str(err_detail_get());
    EXPECT_EQ(sql("SELECT \"BAL\" FROM accounts WHERE \"ACC\"='6000'"), "12.50");
    EXPECT_EQ(sql("SELECT count(*) FROM ptotals WHERE \"ACC\"='6000'"), "0") << "rule 2 was not asked for";
    line(2, "6000", "202601", "1");
    EXPECT_EQ(rec_write(rw::Insert, lines_, sr("2"), {}), 0) << str(err_detail_get());
    EXPECT_EQ(sql("SELECT \"BAL\",(SELECT \"NOTE\" FROM ptotals WHERE \"ACC\"='6000') FROM accounts WHERE \"ACC\"='6000'"),
              "13.50|by rule 2");

    // Relational updates switched off (_UPSTAT bit 1): no rule, no unit.
    sysv_set(sysv::UPSTAT, 0);
    line(3, "6000", "202601", "100");
    sent();
    EXPECT_EQ(rec_write(rw::Insert, lines_, {}, {}), 0);
    EXPECT_EQ(sent(), (Lines{"INSERT INTO \"jlines\" VALUES (3,'6000','202601',100.00) RETURNING ctid,xmin;"}));
    EXPECT_EQ(sql("SELECT \"BAL\" FROM accounts WHERE \"ACC\"='6000'"), "13.50");
}

TEST_F(Rules, AFailingRuleRollsTheWriteBack) {
    ASSERT_EQ(sql("ALTER TABLE ptotals ADD CHECK (\"TOTAL\" < 1000)"), "");
    rules(kPostRule);
    line(1, "4300", "202601", "5000");
    EXPECT_EQ(rec_write(rw::Insert, lines_, {}, {}), ier::SQLERROR);
    Lines s = sent();
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.front(), "START TRANSACTION;");
    EXPECT_EQ(s.back(), "ROLLBACK;");
    EXPECT_EQ(sql("SELECT count(*) FROM jlines"), "0");
    EXPECT_EQ(sql("SELECT \"TOTAL\" FROM ptotals"), "100.00");
    EXPECT_FALSE(sysv_get(sysv::AUXSTAT) & kAuxTransaction);
    EXPECT_EQ(rec_depth(), 0);

    // A relation that does not exist fails the rule in the same way, though
    // FILEREL only gives it a number.
    rules("0100FILEREL(1;2;7;4;TOTAL{2}=1)\n");
    line(2, "4300", "202601", "1");
    EXPECT_EQ(rec_write(rw::Insert, lines_, {}, {}), ier::BADINPUTDATA);
    EXPECT_EQ(sent().back(), "ROLLBACK;");
    EXPECT_EQ(sql("SELECT count(*) FROM jlines"), "0");

    // A SET list with no SQL form: 163, nothing written.
    rules("0100FILEREL(1;2;1;4;TOTAL{2}=TOTAL{2}>5)\n");
    EXPECT_EQ(rec_write(rw::Insert, lines_, {}, {}), ier::BADINPUTDATA);
    EXPECT_EQ(sql("SELECT count(*) FROM jlines"), "0");
}

// Two instances post into one total row that does not exist yet, at once:
// one row holds both amounts. The row's creation is slowed down on the
// server so that the second instance arrives while the first creates it.
TEST_F(Rules, TwoProcessesCreateOneTotalRow) {
    ASSERT_EQ(sql("CREATE FUNCTION slow() RETURNS trigger AS $$ BEGIN PERFORM pg_sleep(0.3); RETURN NEW; END $$ "
                  "LANGUAGE plpgsql;"
                  "CREATE TRIGGER slow BEFORE INSERT ON ptotals FOR EACH ROW EXECUTE FUNCTION slow();"),
              "");
    rules(kPostRule);
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t kids[2];
    for (int i = 0; i < 2; i++) {
        kids[i] = fork();
        ASSERT_GE(kids[i], 0);
        if (kids[i] == 0) {
            // A connection of the child's own; the parent's is never touched.
            close(go[1]);
            sql_set_statement_hook(nullptr);
            IER st = sql_connect(sr(env_or_empty("PGHOST")), sr(db_), sr(env_or_empty("PGUSER")), sr(""), 0);
            char c;
            if (read(go[0], &c, 1) < 0) _exit(90);  // the end of the pipe is the start
            line(10 + i, "4300", "202612", i ? "3.00" : "4.00");
            if (!st) st = rec_write(rw::Insert, lines_, {}, {});
            _exit(st ? 91 : 0);
        }
    }
    close(go[0]);
    usleep(200000);
    close(go[1]);  // both start at once
    for (pid_t k : kids) {
        int status = 0;
        ASSERT_EQ(waitpid(k, &status, 0), k);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(sql("SELECT \"TOTAL\" FROM ptotals WHERE \"PERIOD\"='202612'"), "7.00");
    EXPECT_EQ(sql("SELECT count(*) FROM jlines"), "2");
}

TEST_F(Rules, NestedUnitsCommitOnlyAtTheOutermostEnd) {
    ASSERT_EQ(rec_begin(), 0);
    ASSERT_EQ(rec_begin(), 0);
    EXPECT_EQ(rec_depth(), 2);
    line(1, "4300", "202601", "1");
    EXPECT_EQ(rec_write(rw::Insert, lines_, {}, {}), 0);
    EXPECT_EQ(rec_end(0), 0);
    EXPECT_EQ(sent(), (Lines{"START TRANSACTION;", "INSERT INTO \"jlines\" VALUES (1,'4300','202601',1.00) RETURNING ctid,xmin;"}))
        << "the inner end sends nothing";
    EXPECT_EQ(sql("SELECT count(*) FROM jlines"), "0") << "not committed yet";
    EXPECT_EQ(rec_end(0), 0);
    EXPECT_EQ(sent(), Lines{"COMMIT;"});
    EXPECT_EQ(sql("SELECT count(*) FROM jlines"), "1");

    // A failure inside rolls the outer unit back, and its end says so.
    ASSERT_EQ(rec_begin(), 0);
    line(2, "4300", "202601", "2");
    EXPECT_EQ(rec_write(rw::Insert, lines_, {}, {}), 0);
    ASSERT_EQ(rec_begin(), 0);
    EXPECT_EQ(rec_end(7), 7);
    EXPECT_EQ(rec_depth(), 1) << "still open for the outer unit";
    line(3, "4300", "202601", "3");
    EXPECT_EQ(rec_write(rw::Insert, lines_, {}, {}), 0);
    sent();
    EXPECT_EQ(rec_end(0), 7);
    EXPECT_EQ(sent(), Lines{"ROLLBACK;"});
    EXPECT_EQ(sql("SELECT count(*) FROM jlines"), "1");
    EXPECT_EQ(rec_depth(), 0);

    // A write with rules inside an outer unit is no unit of its own.
    rules(kPostRule);
    ASSERT_EQ(rec_begin(), 0);
    line(4, "4300", "202601", "4");
    EXPECT_EQ(rec_write(rw::Insert, lines_, {}, {}), 0);
    Lines s = sent();
    EXPECT_EQ(count_of(s, "START TRANSACTION;") + count_of(s, "COMMIT;"), 1u) << "only the outer begin";
    EXPECT_EQ(sql("SELECT \"TOTAL\" FROM ptotals"), "100.00");
    EXPECT_EQ(rec_end(0), 0);
    EXPECT_EQ(sql("SELECT \"TOTAL\" FROM ptotals"), "104.00");
}

TEST_F(Rules, RcUpdateTranslatesItsSetList) {
    ASSERT_EQ(sql("INSERT INTO ptotals VALUES ('4300','202602',NULL,'feb'),('5720','202601',1,'x')"), "");
    sysv_set(sysv::CURFIL, static_cast<int16_t>(totals_));
    ASSERT_EQ(ex_effect(sr("TAG$=\"it's\"")), 0);
    EXPECT_EQ(command("RC_UPDATE 2,1,'4300','4300','','TOTAL{2}=TOTAL{2}*2+1,NOTE{2}=TAG$'"), 0)
        << str(err_detail_get());
    Lines s = sent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0], "UPDATE ONLY \"ptotals\" SET \"TOTAL\" = COALESCE(\"TOTAL\",0) * 2 + 1,\"NOTE\" = E'it\\x27s' WHERE "
                    "\"ACC\" = '4300';");
    EXPECT_EQ(sql("SELECT \"ACC\",\"PERIOD\",\"TOTAL\",\"NOTE\" FROM ptotals ORDER BY 1,2"),
              "4300|202601|201.00|it's\n4300|202602|1.00|it's\n5720|202601|1.00|x");

    struct Case {
        std::string list;
    } refused[] = {{"TOTAL{2}=TOTAL{2}>5"}, {"ACC{1}=1"}, {"TOTAL{2}"}, {"TOTAL{2}=1 && 2"}, {"TOTAL{2}=FN$TRIM(TOTAL{2})"}};
    for (const Case& c : refused) {
        EXPECT_EQ(command("RC_UPDATE 2,1,'','','','" + c.list + "'"), ier::BADINPUTDATA) << c.list;
        EXPECT_EQ(count_of(sent(), "UPDATE"), 0u) << c.list;
    }
}

// FILEREL outside the rules: the related record is read, created, written
// or deleted through the record layer.
TEST_F(Rules, RelatedRecordsOutsideTheRules) {
    ASSERT_EQ(sql("INSERT INTO ptotals VALUES ('4300','202603',3,'mar')"), "");
    sysv_set(sysv::CURFIL, static_cast<int16_t>(lines_));
    line(1, "4300", "202602", "9");
    // Read: the total of 4300/202602 does not exist; a short read (>=) ends
    // on the neighbour, which a create never copies.
    EXPECT_EQ(filerel(("FILEREL(1;2;1;6;NOTE{2}='new')")), 0) << str(err_detail_get());
    EXPECT_EQ(sysv_get(sysv::RELRES), relres::Created);
    EXPECT_EQ(sql("SELECT \"ACC\",\"PERIOD\",\"TOTAL\",\"NOTE\" FROM ptotals ORDER BY 1,2"),
              "4300|202601|100.00|jan\n4300|202602|<null>|new\n4300|202603|3.00|mar");

    // Read and write: found, the assignments change it.
    line(1, "4300", "202601", "9");
    EXPECT_EQ(filerel(("FILEREL(1;2;1;0;TOTAL{2}=TOTAL{2}+AMOUNT{1})")), 0) << str(err_detail_get());
    EXPECT_EQ(sysv_get(sysv::RELRES), relres::Read);
    EXPECT_EQ(sql("SELECT \"TOTAL\" FROM ptotals WHERE \"PERIOD\"='202601'"), "109.00");

    // Delete with 0x04|0x08: only the record of the key itself.
    line(2, "4300", "202600", "1");
    EXPECT_EQ(filerel(("FILEREL(1;2;1;14;'')")), 1) << "a neighbour is not the record";
    EXPECT_EQ(sql("SELECT count(*) FROM ptotals"), "3");
    line(2, "4300", "202603", "1");
    EXPECT_EQ(filerel(("FILEREL(1;2;1;12;'')")), 0);
    EXPECT_EQ(sysv_get(sysv::RELRES), relres::Deleted);
    EXPECT_EQ(sql("SELECT count(*) FROM ptotals WHERE \"PERIOD\"='202603'"), "0");

    // A blank key value reads nothing; a missing relation is 163.
    line(3, "", "", "1");
    EXPECT_EQ(filerel(("FILEREL(1;2;1;4;NOTE{2}='x')")), 0);
    EXPECT_EQ(sql("SELECT count(*) FROM ptotals"), "2");
    EXPECT_EQ(filerel(("FILEREL(1;2;9;0;'')")), ier::BADINPUTDATA);

    // Browse: with >= and _SCRSTAT 64 the target moves one record on.
    line(4, "4300", "202601", "1");
    ASSERT_EQ(filerel(("FILEREL(1;2;1;0;'')")), 0);
    EXPECT_EQ(field(totals_, 2), "202601");
    sysv_set(sysv::SCRSTAT, kScrstatBrowse);
    sysv_set(sysv::LASTKEY, 0);
    EXPECT_EQ(filerel(("FILEREL(1;2;1;2;'')")), 0);
    EXPECT_EQ(sysv_get(sysv::RELRES), relres::Browsed);
    EXPECT_EQ(field(totals_, 2), "202602");
    EXPECT_EQ(sysv_get(sysv::SCRSTAT) & kScrstatBrowse, 0);
}

}  // namespace
}  // namespace rt
