// File selections and record scans on real tables of the private cluster:
// the statements sent (the statement hook) and the records visited.
// Skipped without a cluster.
#include <string>
#include <vector>

#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/strtab.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/data/rec.h"
#include "runtime/data/recscan.h"
#include "runtime/data/recsel.h"
#include "runtime/data/sql.h"
#include "runtime/data/tests/pgfixture.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fixed.h"
#include "runtime/script/proc.h"

namespace rt {
namespace {

using test::Lines;
using test::str;

// Three small files: customers (1), items (2), notes (3).
class Select : public test::DataPg {
protected:
    int cust_ = 0, items_ = 0, notes_ = 0;
    // The rows are inserted out of key order, C2 before C1 and N5 before N3, so a read at the
    // first key shows key order and not insertion order.
    void SetUp() override {
        DataPg::SetUp();
        // Without a cluster the base fixture skips the test, and no table is made.
        if (skipped() || HasFatalFailure()) return;
        tables("CREATE TABLE cust (\"CODE\" varchar(4), \"NAME\" varchar(10));"
               "INSERT INTO cust VALUES ('C2','two'),('C1','one');"
               "CREATE TABLE items (\"CODE\" varchar(4), \"NAME\" varchar(10));"
               "INSERT INTO items VALUES ('I1','item');"
               "CREATE TABLE notes (\"CODE\" varchar(4), \"NAME\" varchar(10));"
               "INSERT INTO notes VALUES ('N5','five'),('N3','three');");
        // All three structures have a 4-character CODE and a 10-character NAME, with one key on
        // CODE.
        cust_ = structure("cust", {{"CODE", 4, 'A'}, {"NAME", 10, 'A'}}, {{0, 4}});
        items_ = structure("items", {{"CODE", 4, 'A'}, {"NAME", 10, 'A'}}, {{0, 4}});
        notes_ = structure("notes", {{"CODE", 4, 'A'}, {"NAME", 10, 'A'}}, {{0, 4}});
        sysv_set(sysv::CURFIL, static_cast<int16_t>(cust_));
        // Drains the statements recorded during SetUp, so each test's sent() shows only its own.
        sent();
    }
    int mode(int f) { return rec_control(f)->mode; }
};

// Each comma-separated entry of a selection is a file number or name, optionally followed by ";"
// and a mode. In these cases 1 gives ReadWrite, 2 gives ReadOnly, the last entry becomes Current
// and CURFIL, and unlisted files become Closed. The current file is read at its first key.
TEST_F(Select, ModesCurrentFileAndRestore) {
    ASSERT_EQ(rec_move(cust_, mv::Top), 0);
    EXPECT_EQ(sel_select(sr("2;1,3")), 0) << str(err_detail_get());
    EXPECT_EQ(mode(cust_), selmode::Closed);
    EXPECT_EQ(mode(items_), selmode::ReadWrite);
    EXPECT_EQ(mode(notes_), selmode::Current);
    EXPECT_EQ(sysv_get(sysv::CURFIL), notes_);
    EXPECT_EQ(record(notes_), "N3|three") << "at its first key";
    // Selections form a stack; this is its first level.
    EXPECT_EQ(sel_depth(), 1);

    // A second selection by name, then back to the first.
    EXPECT_EQ(sel_select(sr("notes;2, cust")), 0);
    EXPECT_EQ(mode(notes_), selmode::ReadOnly);
    EXPECT_EQ(mode(cust_), selmode::Current);
    EXPECT_EQ(mode(items_), selmode::Closed);
    EXPECT_EQ(sysv_get(sysv::CURFIL), cust_);
    EXPECT_EQ(record(cust_), "C1|one");
    // RESTORE pops the second selection and brings back the modes and current file of the first.
    EXPECT_EQ(sel_select(sr("restore")), 0);
    EXPECT_EQ(sysv_get(sysv::CURFIL), notes_);
    EXPECT_EQ(mode(items_), selmode::ReadWrite);
    EXPECT_EQ(mode(notes_), selmode::Current);

    // The last RESTORE closes every file and gives the current file back.
    EXPECT_EQ(sel_select(sr("RESTORE")), 0);
    EXPECT_EQ(sysv_get(sysv::CURFIL), cust_);
    EXPECT_EQ(mode(notes_), selmode::Closed);
    EXPECT_EQ(sel_select(sr("RESTORE")), ier::INTERNALERROR);
    EXPECT_EQ(str(err_detail_get()).find("RESTORE") != std::string::npos, true) << str(err_detail_get());

    // A file that is not open: 166 with its name, nothing pushed.
    EXPECT_EQ(sel_select(sr("2,orders")), ier::FileOpening);
    EXPECT_NE(str(err_detail_get()).find("orders"), std::string::npos);
    EXPECT_EQ(sel_select(sr("2,9")), ier::FileOpening);
    EXPECT_EQ(sel_depth(), 0);
}

// cust is read only and notes current. Every write form, group delete and RC_UPDATE on cust is
// refused with PermissionDenied before any statement is sent, and the table keeps its rows.
TEST_F(Select, ReadOnlyFilesSendNoWrite) {
    ASSERT_EQ(sel_select(sr("1;2,3")), 0);
    ASSERT_EQ(rec_move(cust_, mv::Top), 0);
    sent();
    set(cust_, 2, "changed");
    EXPECT_EQ(rec_write(rw::Write, cust_, {}, {}), ier::PermissionDenied);
    EXPECT_EQ(rec_write(rw::Delete, cust_, {}, {}), ier::PermissionDenied);
    EXPECT_EQ(rec_write(rw::Insert, cust_, {}, {}), ier::PermissionDenied);
    EXPECT_EQ(rec_delete_group(cust_, 1, sr("C1"), 0), ier::PermissionDenied);
    EXPECT_EQ(command("RC_UPDATE 1,1,'','','','NAME{1}=\"x\"'"), ier::PermissionDenied);
    EXPECT_EQ(sent(), Lines{});
    EXPECT_EQ(sql("SELECT \"NAME\" FROM cust ORDER BY 1"), "one\ntwo");
    // The current file of the same selection is written.
    ASSERT_EQ(rec_move(notes_, mv::Top), 0);
    set(notes_, 2, "changed");
    EXPECT_EQ(rec_write(rw::Write, notes_, {}, {}), 0);
    EXPECT_EQ(sql("SELECT \"NAME\" FROM notes WHERE \"CODE\"='N3'"), "changed");
}

// _CURFIL inside the procedure is 2, the last entry of the selection, and FILESEL('RESTORE') gives
// 0.
TEST_F(Select, AProcedureRunGivesItsSelectionsBack) {
    Handle index{};
    // FILESELECT is a command of the procedures, and FILESEL the function.
    ASSERT_EQ(proc_load_text(sr("FILESELECT '1;2,2'\r\nX=_CURFIL\r\nY=FILESEL('RESTORE')\r\n"), &index), 0);
    EXPECT_EQ(proc_run(index, 0), 0) << str(err_detail_get());
    EXPECT_EQ(ex_int(sr("X")), 2);
    EXPECT_EQ(ex_int(sr("Y")), 0);
    EXPECT_EQ(sel_depth(), 0);

    // This procedure pushes two selections and restores neither; at its end both are gone, CURFIL
    // is cust again and cust is Closed.
    ASSERT_EQ(proc_load_text(sr("FILESELECT '1;2,2'\r\nFILESELECT '3'\r\n"), &index), 0);
    EXPECT_EQ(proc_run(index, 0), 0) << str(err_detail_get());
    EXPECT_EQ(sel_depth(), 0);
    EXPECT_EQ(sysv_get(sysv::CURFIL), cust_);
    EXPECT_EQ(mode(cust_), selmode::Closed);

    // Also when it fails half-way.
    ASSERT_EQ(proc_load_text(sr("FILESELECT '3'\r\nFILESELECT 'nothing'\r\n"), &index), 0);
    // The second FILESELECT fails with FileOpening, and the first selection is still taken back.
    EXPECT_EQ(proc_run(index, 0), ier::FileOpening);
    EXPECT_EQ(sel_depth(), 0);
    EXPECT_EQ(sysv_get(sysv::CURFIL), cust_);
}

}  // namespace
}  // namespace rt

namespace rt {
namespace {

// Tables of numbered rows: "K" the key (N6), "TXT" a text naming the row.
class Scans : public test::DataPg {
protected:
    void SetUp() override {
        DataPg::SetUp();
        if (skipped() || HasFatalFailure()) return;
        // The scan functions are registered before any test starts a scan.
        ASSERT_EQ(scan_register(), 0);
    }
    // Makes a table whose K is the SQL expression keys over i from 1 to 2000; rows where it is
    // NULL are left out. TXT is 'r' plus i padded to four digits, so each row names the i it came
    // from whatever its key. The key is K alone.
    int table(const std::string& name, const std::string& keys) {
        tables("CREATE TABLE " + name + " (\"K\" integer, \"TXT\" varchar(8));INSERT INTO " + name +
               " SELECT " + keys + ", 'r' || lpad(i::text, 4, '0') FROM generate_series(1, " + "2000" +
               ") AS i WHERE " + keys + " IS NOT NULL;");
        int f = structure(name, {{"K", 6, 'N'}, {"TXT", 8, 'A'}}, {{0, 6}});
        sent();
        return f;
    }
    // Scans key 1 with no start, bound or filter. The callback reads TXT of each record and keeps
    // it up to the first blank, because the buffer pads it to 8 characters. The scan must end with
    // EndOfFile.
    std::vector<std::string> visit(int f) {
        std::vector<std::string> seen;
        IER st = scan_batch(
            f, 1, {}, {}, {},
            [](int file, void* ctx) -> IER {
                StrRef v{};
                dict_value(file, 2, 1, &v);
                std::string t = str(v);
                static_cast<std::vector<std::string>*>(ctx)->push_back(t.substr(0, t.find(' ')));
                return 0;
            },
            &seen);
        EXPECT_EQ(st, ier::EndOfFile);
        return seen;
    }
    // Builds the TXT names "r0001"-style for each i from from to to, for comparison with what
    // visit collected.
    static std::vector<std::string> numbered(int from, int to) {
        std::vector<std::string> v;
        for (int i = from; i <= to; i++) {
            std::string n = std::to_string(i);
            v.push_back("r" + std::string(4 - n.size(), '0') + n);
        }
        return v;
    }
};

// 1,000 rows, rows 503 to 512 sharing one key: the first batch ends before
// them (502 rows) and the next begins with them.
TEST_F(Scans, ABatchNeverSplitsAKeyGroup) {
    // There are 1,000 rows, and rows 503 to 512 share key 503. The first batch of 512 would end on
    // that group, and its rows beyond the limit could not be told apart. So the batch keeps rows 1
    // to 502, and the next one starts with K >= 503 and reads the remaining 498 rows. TXT is part
    // of the order, so rows within the group come in name order.
    int f = table("big", "CASE WHEN i > 1000 THEN NULL WHEN i BETWEEN 503 AND 512 THEN 503 ELSE i END");
    std::vector<std::string> seen = visit(f);
    EXPECT_EQ(seen, numbered(1, 1000)) << "each row once, in key order";
    Lines s = sent();
    ASSERT_EQ(count_of(s, "SELECT *,ctid,xmin FROM \"big\""), 2u);
    std::vector<std::string> batches;
    for (const std::string& l : s)
        if (l.rfind("SELECT *,ctid,xmin FROM \"big\"", 0) == 0) batches.push_back(l);
    EXPECT_EQ(batches[0], "SELECT *,ctid,xmin FROM \"big\" ORDER BY \"K\" NULLS FIRST,\"TXT\" NULLS FIRST LIMIT 512;");
    EXPECT_EQ(batches[1],
              "SELECT *,ctid,xmin FROM \"big\" WHERE \"K\" >= 503 ORDER BY \"K\" NULLS FIRST,\"TXT\" NULLS FIRST LIMIT 512;");
}

// 600 rows of one key between a few others: the group is read whole, then
// the scan goes on after it.
TEST_F(Scans, AKeyGroupLargerThanABatchIsReadWhole) {
    // Rows 1 to 5 keep their i; rows 6 to 605 (600 rows) share key 100; rows 606 to 610 get 806 to
    // 810. The group is bigger than a batch, so it is read by its own query with no LIMIT, and a K
    // > 100 query continues after it.
    int f = table("day", "CASE WHEN i <= 5 THEN i WHEN i <= 605 THEN 100 WHEN i <= 610 THEN 200 + i END");
    std::vector<std::string> seen = visit(f);
    EXPECT_EQ(seen, numbered(1, 610));
    Lines s = sent();
    EXPECT_EQ(count_of(s, "SELECT *,ctid,xmin FROM \"day\" WHERE \"K\" = 100 ORDER BY \"K\" NULLS FIRST,\"TXT\" NULLS "
                          "FIRST;"),
              1u);
    EXPECT_EQ(count_of(s, "SELECT *,ctid,xmin FROM \"day\" WHERE \"K\" > 100 ORDER BY"), 1u);
}

TEST_F(Scans, FourFilesAtOnce) {
    int f[4];
    for (int i = 0; i < 4; i++) f[i] = table("t" + std::to_string(i), "CASE WHEN i <= 1100 THEN i END");
    // scan_start reads the first record itself, which is why each count starts at 1.
    for (int i = 0; i < 4; i++) ASSERT_EQ(scan_start(f[i], 1, {}, {}, {}), 0) << str(err_detail_get());
    int counts[4] = {1, 1, 1, 1};
    bool going = true;
    // The scans are stepped in turn until none moves. With 1,100 rows each, every scan needs a
    // second batch while the others are open, so each must keep its own place.
    while (going) {
        going = false;
        for (int i = 0; i < 4; i++) {
            if (!scan_active(f[i])) continue;
            IER st = scan_next(f[i]);
            if (st == 0) counts[i]++;
            else EXPECT_EQ(st, ier::EndOfFile) << str(err_detail_get());
            going = going || st == 0;
        }
    }
    for (int i = 0; i < 4; i++) EXPECT_EQ(counts[i], 1100) << i;
}

// StatMove's forms on the current file; each case: the call, its value
// (or the status that stops it) and the key of the record after it.
TEST_F(Scans, StatMoveForms) {
    // B1 is the only row whose TXT is "skip", which the filter of the first case leaves out.
    tables("CREATE TABLE sm (\"K\" varchar(4), \"TXT\" varchar(8));"
           "INSERT INTO sm VALUES ('A1','a1'),('A2','a2'),('B1','skip'),('B2','b2'),('B3','b3'),('C1','c1'),"
           "('D1','d1'),('E1','e1');");
    int f = structure("sm", {{"K", 4, 'A'}, {"TXT", 8, 'A'}}, {{0, 4}});
    sysv_set(sysv::CURFIL, static_cast<int16_t>(f));
    struct Case {
        std::string call;
        int value;
        std::string key;
    } cases[] = {
        {"StatMove('NEW';'A2';'C9';'TXT{}<>\"skip\"')", 0, "A2"},
        {"StatMove('')", 0, "B2"},
        {"StatMove('next')", 0, "B3"},
        {"StatMove()", ier::SINTAXERROR, "B3"},
        {"StatMove('PRV')", ier::SINTAXERROR, "B3"},
        {"StatMove('FND')", ier::SINTAXERROR, "B3"},
        {"StatMove('INS')", ier::SINTAXERROR, "B3"},
        {"StatMove('XYZ')", ier::SINTAXERROR, "B3"},
        {"StatMove('NXT';'';'';'';'')", ier::SINTAXERROR, "B3"},
        {"StatMove('RLD')", 0, "B3"},
        {"StatMove('SVE')", 0, "B3"},
        {"StatMove('NXT';'';'C')", 0, "C1"},
        {"StatMove('NXT';'';'C')", 2, "C1"},
        {"StatMove('TOP';'A';'C9')", 0, "A1"},
        {"StatMove('BOT';'A')", 0, "B2"},
        {"StatMove('BOTTOM';'B')", 0, "C1"},
        {"StatMove('BOT';'C')", 2, "C1"},
    };
    for (const Case& c : cases) {
        ScratchMark m = scr_mark();
        Value v;
        IER st = ex_eval(sr(c.call), &v);
        // A status of 128 or more stopped the evaluation and is compared as is; below that, the
        // integer part of the function's value is compared.
        int value = st >= 128 ? st : static_cast<int>(num_int_part(v.num, num_precis()));
        scr_release(m);
        EXPECT_EQ(value, c.value) << c.call << " " << str(err_detail_get());
        EXPECT_EQ(field(f, 1), c.key) << c.call;
        // When the call gave a value, the file's status holds that same value.
        if (st < 128) {
            EXPECT_EQ(rec_control(f)->status, c.value) << c.call;
        }
    }

    // A row read again that someone else deleted meanwhile: 2.
    ASSERT_EQ(scan_start(f, 1, sr("B2"), {}, {}), 0);
    ASSERT_EQ(sql("DELETE FROM sm WHERE \"K\" = 'B2'"), "");
    EXPECT_EQ(ex_int(sr("StatMove('RLD')")), 2);
}

TEST_F(Scans, TheScanStep) {
    int f = table("st", "CASE WHEN i <= 700 THEN i END");
    sysv_set(sysv::CURFIL, static_cast<int16_t>(f));
    // Without 0x80 a current record that satisfies the condition stays.
    ASSERT_EQ(rec_read_key(f, 1, sr("     5"), 0), 0);
    sent();
    // The flags are 0, without kScanStepNext, and record 5 already meets K{}>2, so it stays and
    // nothing is sent.
    EXPECT_EQ(scan_step(f, 0, sr("K{}>2"), {}), 0);
    EXPECT_EQ(field(f, 1), "5");
    EXPECT_EQ(sent(), Lines{});
    // One that does not lands on the first row from there that does.
    EXPECT_EQ(scan_step(f, 0, sr("K{}>600"), sr("   650")), 0);
    EXPECT_EQ(field(f, 1), "601");
    for (int k = 602; k <= 650; k++) {
        ASSERT_EQ(scan_step(f, kScanStepNext, sr("K{}>600"), sr("   650")), 0);
        ASSERT_EQ(field(f, 1), std::to_string(k));
    }
    // After 650 the bound is passed: the step gives 2, sets the file's status to 2 and ends the
    // scan.
    EXPECT_EQ(scan_step(f, kScanStepNext, sr("K{}>600"), sr("   650")), 2);
    EXPECT_EQ(rec_control(f)->status, 2);
    EXPECT_FALSE(scan_active(f)) << "the end releases the batch";

    // A file selected read only steps row by row.
    ASSERT_EQ(sel_select(sr("st;2,st")), 0);
    // The selection leaves st Current as its last entry, so the mode is set to ReadOnly directly.
    rec_control(f)->mode = selmode::ReadOnly;
    ASSERT_EQ(rec_read_key(f, 1, sr("    10"), 0), 0);
    sent();
    // From 10, the next record, 11, fails K{}>11, and 12 passes. Each is fetched by its own
    // one-row query, hence the two WHERE "K" > statements, each with LIMIT 1.
    EXPECT_EQ(scan_step(f, kScanStepNext | mv::Nxt, sr("K{}>11"), {}), 0);
    EXPECT_EQ(field(f, 1), "12");
    Lines s = sent();
    EXPECT_EQ(count_of(s, "SELECT *,ctid,xmin FROM \"st\" WHERE \"K\" > "), 2u);
    for (const std::string& l : s)
        if (l.rfind("SELECT *", 0) == 0) {
            EXPECT_NE(l.find("LIMIT 1;"), std::string::npos) << l;
        }
}

}  // namespace
}  // namespace rt
