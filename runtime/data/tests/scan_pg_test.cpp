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
    void SetUp() override {
        DataPg::SetUp();
        if (skipped() || HasFatalFailure()) return;
        tables("CREATE TABLE cust (\"CODE\" varchar(4), \"NAME\" varchar(10));"
               "INSERT INTO cust VALUES ('C2','two'),('C1','one');"
               "CREATE TABLE items (\"CODE\" varchar(4), \"NAME\" varchar(10));"
               "INSERT INTO items VALUES ('I1','item');"
               "CREATE TABLE notes (\"CODE\" varchar(4), \"NAME\" varchar(10));"
               "INSERT INTO notes VALUES ('N5','five'),('N3','three');");
        cust_ = structure("cust", {{"CODE", 4, 'A'}, {"NAME", 10, 'A'}}, {{0, 4}});
        items_ = structure("items", {{"CODE", 4, 'A'}, {"NAME", 10, 'A'}}, {{0, 4}});
        notes_ = structure("notes", {{"CODE", 4, 'A'}, {"NAME", 10, 'A'}}, {{0, 4}});
        sysv_set(sysv::CURFIL, static_cast<int16_t>(cust_));
        sent();
    }
    int mode(int f) { return rec_control(f)->mode; }
};

TEST_F(Select, ModesCurrentFileAndRestore) {
    ASSERT_EQ(rec_move(cust_, mv::Top), 0);
    EXPECT_EQ(sel_select(sr("2;1,3")), 0) << str(err_detail_get());
    EXPECT_EQ(mode(cust_), selmode::Closed);
    EXPECT_EQ(mode(items_), selmode::ReadWrite);
    EXPECT_EQ(mode(notes_), selmode::Current);
    EXPECT_EQ(sysv_get(sysv::CURFIL), notes_);
    EXPECT_EQ(record(notes_), "N3|three") << "at its first key";
    EXPECT_EQ(sel_depth(), 1);

    // A second selection by name, then back to the first.
    EXPECT_EQ(sel_select(sr("notes;2, cust")), 0);
    EXPECT_EQ(mode(notes_), selmode::ReadOnly);
    EXPECT_EQ(mode(cust_), selmode::Current);
    EXPECT_EQ(mode(items_), selmode::Closed);
    EXPECT_EQ(sysv_get(sysv::CURFIL), cust_);
    EXPECT_EQ(record(cust_), "C1|one");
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

TEST_F(Select, AProcedureRunGivesItsSelectionsBack) {
    int index = -1;
    // FILESELECT is a command of the procedures, and FILESEL the function.
    ASSERT_EQ(proc_load_text(sr("FILESELECT '1;2,2'\r\nX=_CURFIL\r\nY=FILESEL('RESTORE')\r\n"), &index), 0);
    EXPECT_EQ(proc_run(index, 0), 0) << str(err_detail_get());
    EXPECT_EQ(ex_int(sr("X")), 2);
    EXPECT_EQ(ex_int(sr("Y")), 0);
    EXPECT_EQ(sel_depth(), 0);

    ASSERT_EQ(proc_load_text(sr("FILESELECT '1;2,2'\r\nFILESELECT '3'\r\n"), &index), 0);
    EXPECT_EQ(proc_run(index, 0), 0) << str(err_detail_get());
    EXPECT_EQ(sel_depth(), 0);
    EXPECT_EQ(sysv_get(sysv::CURFIL), cust_);
    EXPECT_EQ(mode(cust_), selmode::Closed);

    // Also when it fails half-way.
    ASSERT_EQ(proc_load_text(sr("FILESELECT '3'\r\nFILESELECT 'nothing'\r\n"), &index), 0);
    EXPECT_EQ(proc_run(index, 0), ier::FileOpening);
    EXPECT_EQ(sel_depth(), 0);
    EXPECT_EQ(sysv_get(sysv::CURFIL), cust_);
}

}  // namespace
}  // namespace rt
