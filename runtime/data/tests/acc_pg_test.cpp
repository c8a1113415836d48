// Accumulations into work files on real tables of the private cluster:
// FILESCAN ACUM, EXPSET, CLOSE and VIRTUAL, FILEREL into the work file,
// StatMove over it, the statistics steps, and the clean-up of a run that
// fails half-way. Skipped without a cluster.
#include <string>
#include <vector>

#include "runtime/core/hooks.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/sysbits.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/data/rec.h"
#include "runtime/data/recacc.h"
#include "runtime/data/recrel.h"
#include "runtime/data/recscan.h"
#include "runtime/data/tests/pgfixture.h"
#include "runtime/data/workfile.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fixed.h"
#include "runtime/script/proc.h"
#include "runtime/script/programs.h"

namespace rt {
namespace {

using test::Lines;
using test::str;

// Sales lines (file 1: ACC, AMT) accumulated into sums by account (file 2,
// a structure with no table of its own but the work file), and accounts
// (file 3, a table) that relations read.
class Accum : public test::DataPg {
protected:
    int lines_ = 0, sums_ = 0, accounts_ = 0;
    void SetUp() override {
        DataPg::SetUp();
        if (skipped() || HasFatalFailure()) return;
        ASSERT_EQ(scan_register(), 0);
        tables("CREATE TABLE sl (\"ACC\" varchar(4), \"N\" integer, \"AMT\" numeric(10,2));"
               "INSERT INTO sl VALUES ('A',1,1.50),('A',2,2.25),('A',3,3.00),('B',4,10),('C',5,7);"
               "CREATE TABLE sums (\"ACC\" varchar(4), \"TOT\" numeric(10,2), \"NAME\" varchar(10), "
               "\"TMPX\" varchar(4));"
               "INSERT INTO sums VALUES ('B',100,'bee','tmp');");
        lines_ = structure("sl", {{"ACC", 4, 'A'}, {"N", 4, 'N'}, {"AMT", 10, '2'}}, {{0, 4}});
        sums_ = structure("sums", {{"ACC", 4, 'A'}, {"TOT", 10, '2'}, {"NAME", 10, 'A'}, {"TMPX", 4, 'A'}}, {{0, 4}});
        ASSERT_EQ(dict_add_relation(lines_, sr("2R1K1=ACC{1}")), 0);
        sysv_set(sysv::CURFIL, static_cast<int16_t>(sums_));
        sent();
    }
    void TearDown() override {
        if (!skipped()) wf_close_all();
        DataPg::TearDown();
    }
    // The work file's records from its first, as "ACC|TOT|NAME|TMPX".
    std::vector<std::string> work() {
        std::vector<std::string> out;
        for (IER st = wf_move(sums_, mv::Top); st == 0; st = wf_move(sums_, mv::Nxt)) out.push_back(record(sums_));
        return out;
    }
};

TEST_F(Accum, AcumAddsRecordsOfOneKeyIntoOneWorkRecord) {
    EXPECT_EQ(acc_filescan(sr("ACUM FILE=1 INDEX=1"), {}, sr("ACC{2}=ACC{1};TOT{2}=TOT{2}+AMT{1};1"), {}, {}), 0)
        << str(err_detail_get());
    EXPECT_EQ(work(), (std::vector<std::string>{"A|6.75||", "B|10.00||", "C|7.00||"}));
    EXPECT_TRUE(sysbit(UpBit::Accumulating)) << "on until CLOSE";
    EXPECT_EQ(sent().size(), 1u) << "one batch of the source, nothing written to the server";

    // StatMove moves through the work file while the accumulation is on.
    EXPECT_EQ(ex_int(sr("StatMove('TOP')")), 0);
    EXPECT_EQ(field(sums_, 1), "A");
    EXPECT_EQ(ex_int(sr("StatMove('NXT';'';'';'TOT{}>8')")), 0);
    EXPECT_EQ(field(sums_, 1), "B");
    EXPECT_EQ(ex_int(sr("StatMove('NXT')")), 0);
    EXPECT_EQ(ex_int(sr("StatMove('NXT')")), 2);
    // SVE: every record whose key begins with the value gets the expression.
    EXPECT_EQ(ex_int(sr("StatMove('SVE';'B';'NAME{2}=\"seen\"')")), 0);
    EXPECT_EQ(work(), (std::vector<std::string>{"A|6.75||", "B|10.00|seen|", "C|7.00||"}));

    // A range and a record condition; the scan condition selects rows.
    EXPECT_EQ(acc_filescan(sr("CLOSE"), {}, {}, {}, {}), 0);
    EXPECT_FALSE(sysbit(UpBit::Accumulating));
    EXPECT_FALSE(wf_is_open(sums_));
    EXPECT_EQ(acc_filescan(sr("ACUM FILE=1 FROM='A' TO='B'"), sr("N{1}>1"), sr("ACC{2}=ACC{1};TOT{2}=TOT{2}+AMT{1};1"),
                           sr("AMT{1}<5"), {}),
              0)
        << str(err_detail_get());
    EXPECT_EQ(work(), (std::vector<std::string>{"A|5.25||"}));
    EXPECT_EQ(acc_filescan(sr("CLOSE"), {}, {}, {}, {}), 0);

    // Nothing accumulated: 127 in _STAT, which counts as success.
    EXPECT_EQ(acc_filescan(sr("ACUM FILE=1"), sr("N{1}>99"), sr("1"), {}, {}), 0);
    EXPECT_EQ(sysv_get(sysv::STAT), kStatusNoRecords);
    EXPECT_EQ(acc_filescan(sr("CLOSE"), {}, {}, {}, {}), 0);
    EXPECT_EQ(acc_filescan(sr("SUM FILE=1"), {}, {}, {}, {}), ier::BADINPUTDATA);
}

TEST_F(Accum, ExpsetRunsItsExpressionPerRecord) {
    ASSERT_EQ(ex_effect(sr("S#=0")), 0);
    EXPECT_EQ(acc_filescan(sr("EXPSET FILE=1"), sr("ACC{1}<>\"C\""), sr("S#=S#+AMT{1}"), {}, {}), 0);
    EXPECT_EQ(str(ex_text(sr("S#"))), "16.75");
    EXPECT_FALSE(sysbit(UpBit::Accumulating));
}

// FILEREL with option 4 during an accumulation goes to the work file: a
// key missing there is read from the table (its TMP fields emptied) or
// made blank, inserted, and given the assignments.
TEST_F(Accum, RelationsIntoTheWorkFile) {
    ASSERT_NE(hk_get(hook::WorkRelation), nullptr);
    // VIRTUAL 2 opens the work file of the current file first.
    EXPECT_EQ(acc_filescan(sr("EXPSET FILE=1 VIRTUAL=2"), {}, sr("FILEREL(1;2;1;4;TOT{2}=TOT{2}+AMT{1})"), {}, {}),
              0)
        << str(err_detail_get());
    // EXPSET alone sets no accumulation: the relations went to the table.
    EXPECT_EQ(sql("SELECT \"ACC\",\"TOT\" FROM sums ORDER BY 1"), "A|6.75\nB|110.00\nC|7.00");
    ASSERT_EQ(sql("DELETE FROM sums WHERE \"ACC\" <> 'B'; UPDATE sums SET \"TOT\" = 100"), "");

    sysbit_set(UpBit::Accumulating);
    sent();
    EXPECT_EQ(acc_filescan(sr("EXPSET FILE=1"), {}, sr("FILEREL(1;2;1;4;TOT{2}=TOT{2}+AMT{1})"), {}, {}), 0)
        << str(err_detail_get());
    EXPECT_EQ(work(), (std::vector<std::string>{"A|6.75||", "B|110.00|bee|", "C|7.00||"}));
    EXPECT_EQ(sql("SELECT \"ACC\",\"TOT\" FROM sums ORDER BY 1"), "B|100.00") << "the table is left alone";
    Lines s = sent();
    EXPECT_EQ(count_of(s, "UPDATE") + count_of(s, "INSERT"), 0u);

    // VIRTUAL 1: no reads from the table at all.
    ASSERT_EQ(wf_close(sums_), 0);
    sent();
    EXPECT_EQ(acc_filescan(sr("EXPSET FILE=1 VIRTUAL=3"), {}, sr("FILEREL(1;2;1;4;TOT{2}=TOT{2}+AMT{1})"), {}, {}), 0);
    EXPECT_EQ(work(), (std::vector<std::string>{"A|6.75||", "B|10.00||", "C|7.00||"}));
    EXPECT_EQ(count_of(sent(), "SELECT *,ctid,xmin FROM \"sums\""), 0u);
    EXPECT_FALSE(sysbit(UpBit::WorkFileOnly)) << "for the command only";
}

// A procedure that fails between ACUM and CLOSE leaves no work file open
// and no accumulation bit behind.
TEST_F(Accum, ARunThatFailsCleansUp) {
    Handle index{};
    ASSERT_EQ(proc_load_text(sr("FILESCAN 'ACUM FILE=1','','ACC{2}=ACC{1};TOT{2}=TOT{2}+AMT{1};1'\r\n"
                                "N=StatMove('TOP')\r\n"
                                "RC_UPDATE 9,1,'','','','X{9}=1'\r\n"
                                "FILESCAN 'CLOSE'\r\n"),
                             &index),
              0);
    int16_t before = sysv_get(sysv::UPSTAT);
    EXPECT_EQ(proc_run(index, 0), ier::FILEOUTBOUND);
    EXPECT_EQ(ex_int(sr("N")), 0) << "the accumulation ran";
    EXPECT_FALSE(wf_is_open(sums_));
    EXPECT_EQ(sysv_get(sysv::UPSTAT), before);

    // The same procedure without the failing line closes the file itself.
    ASSERT_EQ(proc_load_text(sr("FILESCAN 'ACUM FILE=1','','ACC{2}=ACC{1};1'\r\nFILESCAN 'CLOSE'\r\n"), &index), 0);
    EXPECT_EQ(proc_run(index, 0), 0) << str(err_detail_get());
    EXPECT_EQ(sysv_get(sysv::STAT), 0);
}

TEST_F(Accum, StatisticsStepsRunPerformSteps) {
    dir_.put("TSRELUPSQL.DAT", "0100ACC{2}=ACC{1};TOT{2}=TOT{2}+AMT{1};1\n0101NAME{2}=\"one\";1\n");
    rel_forget_rules();
    ASSERT_EQ(ex_effect(sr("RAN=0")), 0);
    // The steps: an expression program, then a Perform step of file 1 with
    // rule 1 (its comma also ends the run string before it).
    // A last step reads the work file while it is open.
    std::string def =
        "RESET$=2 STEPS$='ExpEval RAN=RAN+1,Perform 1,1,ExpEval X=StatMove(\"TOP\");T#=TOT{2};NM$=FN$TRIM(NAME{2})' "
        "sl.COND$='AMT{1}>2' INDEX%=1";
    EXPECT_EQ(acc_stat_steps(sr(def)), 0) << str(err_detail_get());
    EXPECT_EQ(ex_int(sr("RAN")), 1);
    EXPECT_EQ(str(ex_text(sr("T#"))), "5.25") << "the lines of A over 2, by the section's COND$";
    EXPECT_EQ(str(ex_text(sr("NM$"))), "one");
    EXPECT_FALSE(wf_is_open(sums_)) << "closed at the end";
    EXPECT_FALSE(sysbit(UpBit::Accumulating));
    EXPECT_EQ(sysv_get(sysv::CURFIL), sums_);

    // No rule of the numbers asked: 163 "No RELOPT defined".
    rel_forget_rules();
    dir_.put("TSRELUPSQL.DAT", "");
    EXPECT_EQ(acc_stat_steps(sr("RESET$=2 STEPS$='Perform 1'")), ier::BADINPUTDATA);
    EXPECT_NE(str(err_detail_get()).find("No RELOPT defined"), std::string::npos);
}

}  // namespace
}  // namespace rt
