// Payment schedules: the series generated (dates, amounts that add up to
// the total, counts refused) and saved over a document's earlier payments
// as one unit on a database of the private cluster.
#include "apps/ledger/paysched.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "runtime/core/assembly.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/data/dict.h"
#include "runtime/data/layer.h"
#include "runtime/data/rec.h"
#include "runtime/data/sql.h"
#include "runtime/expr/fixed.h"
#include "runtime/expr/layer.h"
#include "runtime/expr/vars.h"
#include "runtime/script/layer.h"
#include "tests/support/rtfixture.h"

namespace rt {
namespace {

std::string plain(Num v) { return test::str(num_plain(v, 2)); }

std::string schedule(const PaySeries& s) {
    std::vector<PayLine> lines;
    IER st = pay_schedule(s, 2, &lines);
    if (st) return "error " + std::to_string(st);
    std::string out;
    for (const PayLine& l : lines) out += (out.empty() ? "" : " ") + std::to_string(l.due) + ":" + plain(l.amount);
    return out;
}

class PaySchedule : public test::RtTest {
protected:
    void SetUp() override {
        RtTest::SetUp();
        m_ = scr_mark();
    }
    void TearDown() override {
        scr_release(m_);
        RtTest::TearDown();
    }
    ScratchMark m_ = 0;
};

TEST_F(PaySchedule, SeriesOfDatesAndAmounts) {
    struct Case {
        int32_t first;
        long long count, day_step, month_step;
        long long cents;
        const char* pay_days;
        const char* want;
    } cases[] = {
        // the last payment takes the remainder, whichever way the others round
        {20240115, 3, 0, 1, 10000, "", "20240115:33.33 20240215:33.33 20240315:33.34"},
        {20240115, 3, 0, 1, 20000, "", "20240115:66.67 20240215:66.67 20240315:66.66"},
        {20240115, 1, 0, 1, 10000, "", "20240115:100"},
        {20240110, 3, 10, 0, 1, "", "20240110:0 20240120:0 20240130:0.01"},
        // month steps from the 31st are clamped to the month's end
        {20240131, 3, 0, 1, 9000, "", "20240131:30 20240229:30 20240331:30"},
        // pay days move each due date to the next listed day
        {20240410, 2, 0, 1, 5000, "15,31", "20240415:25 20240515:25"},
        {20240425, 2, 0, 1, 5000, "5,20", "20240505:25 20240605:25"},
        // no payment, or more than the window allows: asked again
        {20240115, 0, 0, 1, 10000, "", "error 163"},
        {20240115, -2, 0, 1, 10000, "", "error 163"},
        {20240115, 37, 0, 1, 10000, "", "error 163"},
        {20240230, 2, 0, 1, 10000, "", "error 163"},
    };
    for (const Case& c : cases) {
        PaySeries s;
        s.first = c.first;
        s.count = c.count;
        s.day_step = c.day_step;
        s.month_step = c.month_step;
        s.total = c.cents;  // at 2 decimals a number is its cents
        s.pay_days = c.pay_days;
        EXPECT_EQ(schedule(s), c.want) << c.first << " x" << c.count << " " << c.cents;
    }
}

// ---- saving, on the private cluster

std::string env_or_empty(const char* n) {
    const char* v = std::getenv(n);
    return v ? v : "";
}

std::string direct(const std::string& db, const std::string& sql) {
    std::string host = env_or_empty("PGHOST"), user = env_or_empty("PGUSER");
    const char* keys[] = {"host", "dbname", "user", nullptr};
    const char* vals[] = {host.c_str(), db.c_str(), user.c_str(), nullptr};
    PGconn* c = PQconnectdbParams(keys, vals, 0);
    PGresult* r = PQexec(c, sql.c_str());
    std::string out;
    ExecStatusType s = PQresultStatus(r);
    if (s == PGRES_TUPLES_OK && PQntuples(r) > 0 && !PQgetisnull(r, 0, 0)) out = PQgetvalue(r, 0, 0);
    else if (s != PGRES_TUPLES_OK && s != PGRES_COMMAND_OK) out = std::string("ERROR: ") + PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(c);
    return out;
}

const Layer* const kLayers[] = {&kLayerCore, &kLayerExpr, &kLayerScript, &kLayerSql, &kLayerDict, &kLayerRec};

struct Fill {
    std::vector<PayLine> lines;
    int fail_at = -1;  // the line whose filling fails
};

IER fill_line(void* ctx, int file, int i) {
    Fill* f = static_cast<Fill*>(ctx);
    if (i == f->fail_at) return err_detail(ier::BADINPUTDATA, "refused");
    const PayLine& l = f->lines[static_cast<size_t>(i)];
    if (IER st = dict_set(file, 1, sr("F26"))) return st;
    if (IER st = dict_set(file, 2, sr("9"))) return st;
    if (IER st = dict_set(file, 3, sr(std::to_string(i + 1)))) return st;
    if (IER st = dict_set(file, 4, sr(std::to_string(l.due)))) return st;
    return dict_set(file, 5, num_plain(l.amount, 2));
}

class PayReplace : public test::RtTest {
protected:
    std::string db_;
    int file_ = 0;
    void SetUp() override {
        if (env_or_empty("PGHOST").empty() || env_or_empty("PGUSER").empty())
            GTEST_SKIP() << "no private cluster";
        RtTest::SetUp();
        ASSERT_EQ(asm_install(kLayers), 0) << asm_refusal();
        dict_clear();
        static std::atomic<int> seq{0};
        db_ = "qvpay_" + std::to_string(::getpid()) + "_" + std::to_string(seq++);
        ASSERT_EQ(direct("postgres", "CREATE DATABASE \"" + db_ + "\" ENCODING 'WIN1252' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0"), "");
        // Two documents' payments; the unique index refuses a line twice.
        ASSERT_EQ(direct(db_, "CREATE TABLE pays (\"SERIES\" varchar(3), \"DOC\" numeric(8), \"N_LINE\" numeric(3), "
                              "\"DUE\" varchar(8), \"AMOUNT\" numeric(12,2));"
                              "CREATE UNIQUE INDEX pays_line ON pays (\"SERIES\", \"DOC\", \"N_LINE\");"
                              "INSERT INTO pays VALUES ('F26',9,1,'20260301',50),('F26',9,2,'20260401',50),"
                              "('F26',10,1,'20260301',75);"),
                  "");
        ASSERT_EQ(sql_connect(sr(env_or_empty("PGHOST")), sr(db_), sr(env_or_empty("PGUSER")), sr(""), 0), 0);
        ASSERT_EQ(dict_open(0, sr("pays"), sr(""), &file_), 0);
        dict_add_field(sr("SERIES"), 3, 'A');
        dict_add_field(sr("DOC"), 8, 'N');
        dict_add_field(sr("N_LINE"), 3, 'N');
        dict_add_field(sr("DUE"), 8, 'D');
        dict_add_field(sr("AMOUNT"), 12, '2');
        KeySegment k[] = {{0, 3}, {3, 8}, {11, 3}};
        ASSERT_EQ(dict_add_key(file_, 3, k), 0);
        dict_complete(file_);
        ASSERT_EQ(rec_open(file_), 0);
    }
    void TearDown() override {
        if (db_.empty()) return;
        rec_reset_all();
        sql_disconnect_all();
        dict_clear();
        asm_reset();
        vars_done();
        direct("postgres", "DROP DATABASE IF EXISTS \"" + db_ + "\" WITH (FORCE)");
        RtTest::TearDown();
    }
    std::string rows() {
        return direct(db_, "SELECT string_agg(\"SERIES\" || '/' || \"DOC\" || '/' || \"N_LINE\" || ':' || \"DUE\" || ':' || "
                           "\"AMOUNT\", ' ' ORDER BY \"DOC\", \"N_LINE\") FROM pays");
    }
    std::string doc_key() { return "F26       9"; }  // series and document, as the key holds them
};

TEST_F(PayReplace, ThePaymentsOfTheDocumentReplacedAsOneUnit) {
    ScratchMark m = scr_mark();
    PaySeries s;
    s.first = 20260315;
    s.count = 3;
    s.month_step = 1;
    ASSERT_EQ(num_parse(sr("100.00"), 2, &s.total), 0);
    Fill f;
    ASSERT_EQ(pay_schedule(s, 2, &f.lines), 0);
    StrRef key = scr_copy(sr(doc_key()));
    // A failure on the second line leaves the old payments as they were.
    f.fail_at = 1;
    EXPECT_GE(pay_replace(file_, 1, key, 3, fill_line, &f), 128);
    EXPECT_EQ(rows(), "F26/9/1:20260301:50.00 F26/9/2:20260401:50.00 F26/10/1:20260301:75.00");
    EXPECT_EQ(rec_depth(), 0);
    // Saved: the document's two payments become the three of the series;
    // the other document keeps its own.
    f.fail_at = -1;
    EXPECT_EQ(pay_replace(file_, 1, key, 3, fill_line, &f), 0);
    EXPECT_EQ(rows(), "F26/9/1:20260315:33.33 F26/9/2:20260415:33.33 F26/9/3:20260515:33.34 F26/10/1:20260301:75.00");
    EXPECT_EQ(direct(db_, "SELECT sum(\"AMOUNT\") FROM pays WHERE \"DOC\" = 9"), "100.00");
    // No document key: nothing is touched.
    EXPECT_EQ(pay_replace(file_, 1, sr(""), 3, fill_line, &f), ier::BADINPUTDATA);
    EXPECT_EQ(direct(db_, "SELECT count(*) FROM pays"), "4");
    scr_release(m);
}

}  // namespace
}  // namespace rt
