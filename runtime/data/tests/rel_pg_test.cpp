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
#include "runtime/core/sysbits.h"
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
#include "runtime/data/tests/pgfixture.h"

namespace rt {
namespace {

using test::Lines;
using test::str;

// Journal lines (file 1) posting into period totals (file 2) and accounts
// (file 3); relation 2R1: the total of the line's account and period;
// relation 3R1: the account.
class Rules : public test::DataPg {
protected:
    int lines_ = 0, totals_ = 0, accounts_ = 0;

    void SetUp() override {
        DataPg::SetUp();
        if (skipped() || HasFatalFailure()) return;
        tables("CREATE TABLE jlines (\"ENTRY\" integer, \"ACC\" varchar(8), \"PERIOD\" varchar(6), "
               "\"AMOUNT\" numeric(14,2));"
               "CREATE TABLE ptotals (\"ACC\" varchar(8), \"PERIOD\" varchar(6), \"TOTAL\" numeric(14,2), "
               "\"NOTE\" varchar(10));"
               "CREATE TABLE accounts (\"ACC\" varchar(8), \"NAME\" varchar(20), \"BAL\" numeric(14,2));"
               "INSERT INTO accounts VALUES ('4300','Customers',0),('5720','Bank',0),('6000','Buys',0);"
               "INSERT INTO ptotals VALUES ('4300','202601',100.00,'jan');");
        lines_ = structure("jlines", {{"ENTRY", 6, 'N'}, {"ACC", 8, 'A'}, {"PERIOD", 6, 'A'}, {"AMOUNT", 12, '2'}},
                           {{0, 6}});
        totals_ = structure("ptotals", {{"ACC", 8, 'A'}, {"PERIOD", 6, 'A'}, {"TOTAL", 12, '2'}, {"NOTE", 10, 'A'}},
                            {{0, 8}, {8, 6}});
        accounts_ = structure("accounts", {{"ACC", 8, 'A'}, {"NAME", 20, 'A'}, {"BAL", 12, '2'}}, {{0, 8}});
        ASSERT_EQ(dict_add_relation(lines_, sr("2R1K1=ACC{}+PERIOD{}:3R1K1=ACC{}")), 0);
        sysv_set(sysv::UPSTAT, sysbit_value(UpBit::RelationalUpdate));
        sent();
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
    void line(int entry, const std::string& acc, const std::string& period, const std::string& amount) {
        dict_clear_record(lines_);
        set(lines_, 1, std::to_string(entry));
        set(lines_, 2, acc);
        set(lines_, 3, period);
        set(lines_, 4, amount);
    }
};

// The rule of the totals in the expression form: the target's fields
// become columns, everything else its value.
const std::string kPostRule = "0100FILEREL(1;2;1;4;TOTAL{2}=TOTAL{2}+_SGN*AMOUNT{1})\n";

TEST_F(Rules, InsertAndDeleteMoveTheTotalThroughOneUpdate) {
    rules(kPostRule + "0200FILEREL(2;3;1;0;'')\n0101NOTE{2}='x'\n");
    std::string text;
    EXPECT_EQ(rel_rule_text(lines_, {}, &text), 0);
    EXPECT_EQ(text, "FILEREL(1;2;1;4;TOTAL{2}=TOTAL{2}+_SGN*AMOUNT{1})") << "rule 0 of the file only";
    EXPECT_EQ(rel_rule_text(lines_, sr("3, 1"), &text), 0);
    EXPECT_EQ(text, "FILEREL(1;2;1;4;TOTAL{2}=TOTAL{2}+_SGN*AMOUNT{1});NOTE{2}='x'");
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

    // Relational updates switched off: no rule, no unit.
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
    EXPECT_FALSE(sysbit(AuxBit::Transaction));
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
            IER st = sql_connect(sr(std::getenv("PGHOST")), sr(db_), sr(std::getenv("PGUSER")), sr(""), 0);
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

    // Browse: with >= during a field look-up the target moves one record on.
    line(4, "4300", "202601", "1");
    ASSERT_EQ(filerel(("FILEREL(1;2;1;0;'')")), 0);
    EXPECT_EQ(field(totals_, 2), "202601");
    sysbit_set(ScrBit::FieldLookup);
    sysv_set(sysv::LASTKEY, 0);
    EXPECT_EQ(filerel(("FILEREL(1;2;1;2;'')")), 0);
    EXPECT_EQ(sysv_get(sysv::RELRES), relres::Browsed);
    EXPECT_EQ(field(totals_, 2), "202602");
    EXPECT_FALSE(sysbit(ScrBit::FieldLookup));
}

}  // namespace
}  // namespace rt
