// The report engine: print documents run over records, compared as text.
#include <string>
#include <vector>

#include "runtime/core/env.h"
#include "runtime/core/scratch.h"
#include "runtime/core/startup.h"
#include "runtime/core/status.h"
#include "runtime/core/sysvar.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fixed.h"
#include "runtime/expr/fnlib.h"
#include "runtime/data/layer.h"
#include "runtime/expr/layer.h"
#include "runtime/expr/vars.h"
#include "runtime/report/layer.h"
#include "runtime/report/report.h"
#include "runtime/report/rptdoc.h"
#include "runtime/script/layer.h"
#include "runtime/script/proc.h"
#include "tests/support/rtfixture.h"

namespace rt {
namespace {

using test::str;

// Separators of the line kinds.
const std::string F = "\x17", R = "\x18", B = "\x19";

// Records held in memory: each move sets NAME$ and AMT# for expressions.
struct Fake {
    // Rows must be in key order. The name is both the key and field 1; the amount text is field 2.
    std::vector<std::pair<std::string, std::string>> rows;  // name, amount
    // Equals rows.size() once the pass has run past the last row.
    size_t at = 0;
    // Set by the first call to first. Later calls to first settle from the current row instead of
    // rewinding to row 0.
    bool on = false;
};

// Does nothing before first or past the end. Otherwise the amount is parsed at the runtime's
// current number precision before it is assigned.
void load(Fake* f) {
    if (!f->on || f->at >= f->rows.size()) return;
    var_assign(sr("NAME$"), Value::of_text(sr(f->rows[f->at].first)));
    Num n = 0;
    num_parse(sr(f->rows[f->at].second), num_precis(), &n);
    var_assign(sr("AMT#"), Value::number(n));
}

// The condition is ignored here. Appending "~" lets names that start with the limit pass: with
// limit "B", "Bravo" <= "B~" holds because 'r' < '~', while "Cima" fails.
bool within(Fake* f, const std::string& cond, const std::string& limit) {
    (void)cond;
    return limit.empty() || f->rows[f->at].first <= limit + "~";
}

// Loads each row from the current one onward. A row past the limit ends the pass with EndOfFile at
// once, and an empty condition takes the first row. Otherwise a row is taken only when cond
// evaluates without error to a nonzero number, and text or zero results move on to the next row.
IER settle(Fake* f, const std::string& cond, const std::string& limit) {
    for (; f->at < f->rows.size(); f->at++) {
        load(f);
        if (!within(f, cond, limit)) return ier::EndOfFile;
        if (cond.empty()) return 0;
        Value v;
        if (ex_eval(sr(cond), &v) == 0 && !v.is_text() && v.num) return 0;
    }
    return ier::EndOfFile;
}

// Every callback works on the Fake stored in ctx, which must outlive the run.
ReportRecords fake_records(Fake* fake) {
    ReportRecords r;
    r.ctx = fake;
    // No rows: no current file (a report of fixed lines only).
    r.has_file = [](void* c) { return !static_cast<Fake*>(c)->rows.empty(); };
    r.first = [](void* c, const std::string& cond, const std::string& limit) {
        Fake* f = static_cast<Fake*>(c);
        if (!f->on) {
            f->on = true;
            f->at = 0;
        }
        return settle(f, cond, limit);
    };
    r.next = [](void* c, const std::string& cond, const std::string& limit) {
        Fake* f = static_cast<Fake*>(c);
        // Once past the end, next reports EndOfFile without moving, so at never exceeds
        // rows.size().
        if (f->at >= f->rows.size()) return static_cast<IER>(ier::EndOfFile);
        f->at++;
        return settle(f, cond, limit);
    };
    r.key = [](void* c, std::string* out) {
        Fake* f = static_cast<Fake*>(c);
        *out = f->at < f->rows.size() ? f->rows[f->at].first : std::string("\x7F");
        return static_cast<IER>(0);
    };
    // Only an exact name matches. On a match the row is loaded; on a miss the position stays and
    // KeyNotFound is returned.
    r.seek = [](void* c, const std::string& k) {
        Fake* f = static_cast<Fake*>(c);
        for (size_t i = 0; i < f->rows.size(); i++)
            if (f->rows[i].first == k) {
                f->at = i;
                load(f);
                return static_cast<IER>(0);
            }
        return static_cast<IER>(ier::KeyNotFound);
    };
    r.field = [](void* c, int n, std::string* out) {
        Fake* f = static_cast<Fake*>(c);
        // Only fields 1 and 2 exist. Any other number, or having no current row, gives
        // DATAOUTBOUND.
        if (f->at >= f->rows.size() || n < 1 || n > 2) return static_cast<IER>(ier::DATAOUTBOUND);
        *out = n == 1 ? f->rows[f->at].first : f->rows[f->at].second;
        return static_cast<IER>(0);
    };
    return r;
}

// The report layer and the layers below it, as the programs install them.
const Layer* const kLayers[] = {&kLayerCore, &kLayerExpr, &kLayerScript, &kLayerSql, &kLayerDict, &kLayerRec, &kLayerReport};

class ReportTest : public test::RtTest {
protected:
    void SetUp() override {
        RtTest::SetUp();
        ASSERT_EQ(asm_install(kLayers), 0) << asm_refusal();
        // The scratch mark lets TearDown release everything the test allocated in scratch.
        m_ = scr_mark();
        cwd_ = std::make_unique<test::InFolder>(dir_.path);
    }
    void TearDown() override {
        cwd_.reset();
        scr_release(m_);
        script_done();
        asm_reset();
        vars_done();
        RtTest::TearDown();
    }
    // Runs a document over records; the pages as text.
    std::string run(const std::string& doc, Fake* fake, int lp, int wd = 60, IER* st = nullptr,
                    ReportRequest rq = {}) {
        dir_.put("doc.pdc", doc);
        rq.document = dir_.path + "/doc.pdc";
        std::string out;
        IER s = rpt_run_to_text(rq, lp, wd, fake_records(fake), &out);
        if (st) *st = s;
        else EXPECT_EQ(s, 0);
        return out;
    }
    // Ends every line with CRLF, as document files are read.
    static std::string lines(std::initializer_list<std::string> l) {
        std::string out;
        for (const auto& s : l) out += s + "\r\n";
        return out;
    }
    // The rows of text output, trailing blanks cut (a text picture is
    // filled to its width).
    static std::vector<std::string> rows(const std::string& out) {
        std::vector<std::string> r;
        size_t at = 0;
        while (at <= out.size()) {
            size_t e = out.find("\r\n", at);
            std::string row = out.substr(at, e == std::string::npos ? std::string::npos : e - at);
            while (!row.empty() && row.back() == ' ') row.pop_back();
            r.push_back(row);
            if (e == std::string::npos) break;
            at = e + 2;
        }
        return r;
    }
    test::TempDir dir_;
    std::unique_ptr<test::InFolder> cwd_;
    ScratchMark m_ = 0;
};

// The names are in key order and the amounts sum to 31.75.
Fake three() { return Fake{{{"Alba", "10.5"}, {"Bravo", "20.25"}, {"Cima", "1"}}}; }

TEST_F(ReportTest, ParsesTheLineParts) {
    struct Case {
        std::string text;
        int row, col;
        uint16_t kind;
        const char* picture;
        const char* exprs;
        const char* options;
        bool conditional;
        const char* cond;
    } cases[] = {
        {" 1  1Title", 1, 1, rk::Fixed, "Title", "", "", false, ""},
        {"10 12Name |###" + F + "A$,B# /WD:40", 10, 12, rk::Fixed, "Name |###", "A$,B#", " /WD:40", false, ""},
        {" 2  1x" + R + "1", 2, 1, rk::Relative, "x", "1", "", false, ""},
        {" 3  1\\  \\" + B + B + "NAME$ /MAXLINE%:8", 3, 1, rk::Block | rk::Continuation, "\\  \\", "NAME$",
         " /MAXLINE%:8", false, ""},
        {" 0  5A>1\tbig", 0, 5, rk::Fixed, "big", "", "", true, "A>1"},
        {"00  1A>1", 0, 1, rk::Fixed, "A>1", "", "", true, "A>1"},
        {"  ", 0, 0, rk::Fixed, "", "", "", true, ""},
    };
    for (const auto& c : cases) {
        ReportLine l;
        ASSERT_EQ(rpt_parse_line(c.text, &l), 0) << c.text;
        EXPECT_EQ(l.row, c.row) << c.text;
        EXPECT_EQ(l.col, c.col) << c.text;
        EXPECT_EQ(l.kind, c.kind) << c.text;
        EXPECT_EQ(l.picture, c.picture) << c.text;
        EXPECT_EQ(l.expressions, c.exprs) << c.text;
        EXPECT_EQ(l.options, c.options) << c.text;
        EXPECT_EQ(l.conditional, c.conditional) << c.text;
        EXPECT_EQ(l.condition, c.cond) << c.text;
    }
    ReportLine l;
    EXPECT_EQ(rpt_parse_line("x1  1text", &l), ier::BADINPUTDATA);
    // The option name may be followed by ':' or '=', and a quoted value comes back without its
    // quotes.
    EXPECT_EQ(rpt_option(" /MAXLINE%:-3 /COND$:'A>1' /WD=40", "MAXLINE%"), "-3");
    EXPECT_EQ(rpt_option(" /MAXLINE%:-3 /COND$:'A>1' /WD=40", "COND$"), "A>1");
    EXPECT_EQ(rpt_option(" /MAXLINE%:-3 /COND$:'A>1' /WD=40", "WD"), "40");
    // Commas inside parentheses or quotes do not split, and a trailing comma yields a final empty
    // expression.
    EXPECT_EQ(rpt_split_expressions("A,FN$PARM(X$;2),'a,b',"),
              (std::vector<std::string>{"A", "FN$PARM(X$;2)", "'a,b'", ""}));
}

TEST_F(ReportTest, HeaderBlockAndTotals) {
    Fake f = three();
    std::string out = run(lines({" 1  1LISTADO DE SALDOS",
                                 " 3  1\\        \\|###,##0.00" + B + "NAME$,AMT# /TOTALBASE%:1",
                                 " 8  1TOTAL     |###,##0.00" + F + ",_#(2)"}),
                          &f, 10);
    std::vector<std::string> r = rows(out);
    ASSERT_GE(r.size(), 8u);
    EXPECT_EQ(r[0], "LISTADO DE SALDOS");
    // The ten-wide text picture pads "Alba" to ten columns, '|' adds one, and ###,##0.00
    // right-aligns 10.50 in ten.
    EXPECT_EQ(r[2], "Alba            10.50");
    EXPECT_EQ(r[3], "Bravo           20.25");
    EXPECT_EQ(r[4], "Cima             1.00");
    EXPECT_EQ(r[7], "TOTAL           31.75") << "the total is the sum of the block";
    // A page length of 10 gives ten page rows, plus the empty entry after the final CRLF.
    EXPECT_EQ(r.size(), 11u) << "the pass ends at the top of the next page";
}

TEST_F(ReportTest, PlacementOfFixedRelativeAndConditionalLines) {
    Fake none;
    std::string out = run(lines({"10  1ten", " 5  1five"}), &none, 20);
    size_t ten = out.find("ten"), five = out.find("five");
    ASSERT_NE(five, std::string::npos);
    std::string between = out.substr(ten + 3, five - ten - 3);
    int crlf = 0;
    for (size_t i = 0; i + 1 < between.size(); i++)
        if (between[i] == '\r' && between[i + 1] == '\n') crlf++;
    // Eleven line ends close rows 10 to 20, then four more reach row 5 of the next page: 15 in
    // all.
    EXPECT_EQ(crlf, 15) << "row 5 after row 10 is on the next page";

    out = run(lines({" 1  1AAA|BBB", " 1 10\\|\\" + F + "'x','y'", " 3  1a" + R, " 5  1b" + R, " 0  11==1\tyes",
                     " 0  11==2\tno", " 0  11"}),
              &none, 20);
    std::vector<std::string> r = rows(out);
    EXPECT_EQ(r[0], "AAA BBB  x y") << "'|' takes one column";
    EXPECT_EQ(r[2], "a");
    // The two conditional lines that hold print on the rows following the last placed line, and
    // the false 1==2 line takes no row.
    EXPECT_EQ(r[4], "b") << "relative: two rows below the previous line";
    EXPECT_EQ(r[5], "yes");
    EXPECT_EQ(r[6], "1") << "without a TAB the whole text is the condition and the text";
}

TEST_F(ReportTest, PageOverflowPrintsTrailerAndHeaderAgain) {
    Fake f;
    for (int i = 1; i <= 10; i++) f.rows.push_back({"R" + std::to_string(i), std::to_string(i)});
    std::string out = run(lines({" 1  1Page |##" + F + F + ",_DEVPAG", " 3  1\\  \\" + B + "NAME$ /MAXLINE%:8",
                                 "10  1Suma y sigue" + F + F}),
                          &f, 20);
    // With 20 rows per page and MAXLINE%:8, rows 3 to 8 hold R1 to R6. The trailer closes page 1
    // at row 10, and page 2 starts at index 20 with R7 to R10 from row 3.
    std::vector<std::string> r = rows(out);
    ASSERT_GE(r.size(), 30u);
    EXPECT_EQ(r[0], "Page   1");
    EXPECT_EQ(r[2], "R1");
    EXPECT_EQ(r[7], "R6");
    EXPECT_EQ(r[9], "Suma y sigue");
    EXPECT_EQ(r[20], "Page   2");
    EXPECT_EQ(r[22], "R7");
    EXPECT_EQ(r[25], "R10");
    EXPECT_EQ(r[29], "Suma y sigue");
    // Without MAXLINE% the block stops two rows above the next fixed line,
    // a trailer that also prints at overflow included.
    Fake again;
    for (int i = 1; i <= 10; i++) again.rows.push_back({"R" + std::to_string(i), std::to_string(i)});
    EXPECT_EQ(run(lines({" 1  1Page |##" + F + F + ",_DEVPAG", " 3  1\\  \\" + B + "NAME$",
                         "10  1Suma y sigue" + F + F}),
                  &again, 20),
              out);
}

TEST_F(ReportTest, MaxlineCountsBackFromThePageLength) {
    Fake f;
    for (int i = 1; i <= 100; i++) f.rows.push_back({"N" + std::to_string(i), "1"});
    std::string out = run(lines({" 1  1Head" + F + F, " 3  1\\  \\" + B + "NAME$ /MAXLINE%:-3"}), &f, 66);
    std::vector<std::string> r = rows(out);
    // MAXLINE%:-3 on 66 rows leaves row 63 as the block's last, so rows 3 to 63 hold N1 to N61.
    // Page 2's header is at index 66, and N62 follows at index 68, on row 3.
    EXPECT_EQ(r[62], "N61") << "row 63 is the last the block uses";
    EXPECT_EQ(r[63], "");
    EXPECT_EQ(r[66], "Head");
    EXPECT_EQ(r[68], "N62");
}

TEST_F(ReportTest, CopiesStartFromTheSameRecordAndPage) {
    Fake f = three();
    ReportRequest rq;
    rq.copies = 2;
    std::string out = run(lines({" 1  1Page |##" + F + ",_DEVPAG", " 3  1\\    \\" + B + "NAME$"}), &f, 8, 40, nullptr, rq);
    std::vector<std::string> r = rows(out);
    // The checks expect three identical eight-row pages with copies set to 2, each restarting at
    // page 1 and at Alba.
    for (int copy = 0; copy < 3; copy++) {
        EXPECT_EQ(r[static_cast<size_t>(copy * 8)], "Page   1") << copy;
        EXPECT_EQ(r[static_cast<size_t>(copy * 8 + 2)], "Alba") << copy;
        EXPECT_EQ(r[static_cast<size_t>(copy * 8 + 4)], "Cima") << copy;
    }
}

TEST_F(ReportTest, RefusalsWriteNoOutput) {
    Fake f = three();
    IER st = 0;
    ReportRequest rq;
    // The request's list is a precondition expression; a false one stops the run with OutOfData
    // before any text is written.
    rq.list = "1==2";
    std::string out = run(lines({" 1  1x"}), &f, 20, 60, &st, rq);
    EXPECT_EQ(st, ier::OutOfData) << "a false precondition";
    EXPECT_EQ(out, "");
    // A document that includes itself stops at once.
    dir_.put("self.pdc", "     :INCLUDE 'self.pdc'\r\n 1  1x\r\n");
    out = run(lines({" 1  1a", "     :INCLUDE 'self.pdc'"}), &f, 20, 60, &st);
    EXPECT_EQ(st, ier::BADINPUTDATA);
    EXPECT_EQ(out, "");
    // A failed run still leaves the table of parsed lines empty.
    EXPECT_EQ(rpt_table_size(), 0) << "the line table is cut back";
    // A header taller than the block's room: 168, output bounded.
    Fake many;
    for (int i = 0; i < 50; i++) many.rows.push_back({"M" + std::to_string(i), "1"});
    // Five header rows precede a block at row 6 whose MAXLINE%:2 lies above its first row. The run
    // ends with DATAOUTBOUND and less than 2000 bytes of output.
    out = run(lines({" 1  1h1" + F + F, " 2  1h2" + F + F, " 3  1h3" + F + F, " 4  1h4" + F + F, " 5  1h5" + F + F,
                     " 6  1\\  \\" + B + "NAME$ /MAXLINE%:2"}),
              &many, 20, 60, &st);
    EXPECT_EQ(st, ier::DATAOUTBOUND);
    EXPECT_LT(out.size(), 2000u);
    // No document at all.
    ReportRequest missing;
    missing.document = dir_.path + "/none.pdc";
    // A missing document is reported as FileNotFound.
    EXPECT_EQ(rpt_run_to_text(missing, 20, 60, fake_records(&f), &out), ier::FileNotFound);
}

TEST_F(ReportTest, IncludesAndDynamicLines) {
    dir_.put("head.pdc", " 1  1Cabecera\r\n");
    // Dynamic lines are conditional lines: condition, TAB, text.
    dir_.put("dyn.txt", "1==1\tuno\r\n1==0\tnope\r\n1\tdos\r\n");
    Fake none;
    std::string out = run(lines({"     :INCLUDE 'head.pdc'", " 3  1cuerpo", "     :DYNAMIC_LINE 'dyn.txt'"}), &none, 20);
    std::vector<std::string> r = rows(out);
    EXPECT_EQ(r[0], "Cabecera");
    EXPECT_EQ(r[2], "cuerpo");
    EXPECT_EQ(r[3], "uno");
    // The included header takes row 1 and the body row 3. The dynamic lines that hold fill rows 4
    // and 5, and the false one takes no row.
    EXPECT_EQ(r[4], "dos");
    IER st = 0;
    run(lines({" 1  1a", "     :DYNAMIC_LINE 'gone.txt'"}), &none, 20, 60, &st);
    EXPECT_EQ(st, ier::FileNotFound);
}

TEST_F(ReportTest, RecordsFromATextFile) {
    dir_.put("rows.txt", "Alba,10.5\r\nBravo,20.25\r\n");
    ReportRequest rq;
    rq.text_records = dir_.path + "/rows.txt";
    Fake none;
    // With no fake rows the records come from rows.txt, one per line. FN$PARM splits _$() at its
    // commas into name and amount, which the output shows as Alba and 10.50.
    std::string out = run(lines({" 1  1\\    \\|##0.00" + B + "FN$PARM(_$();1),FN#VALN(FN$PARM(_$();2))"}), &none, 10,
                          60, nullptr, rq);
    std::vector<std::string> r = rows(out);
    EXPECT_EQ(r[0], "Alba    10.50");
    EXPECT_EQ(r[1], "Bravo   20.25");
}

}  // namespace
}  // namespace rt
