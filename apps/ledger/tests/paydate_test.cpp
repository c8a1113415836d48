// Due dates of payment series, as PayDate$ gives them to expressions.
#include "apps/ledger/paydate.h"

#include <string>

#include "runtime/core/scratch.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fixed.h"
#include "runtime/expr/fnlib.h"
#include "runtime/expr/func.h"
#include "runtime/expr/vars.h"
#include "tests/support/rtfixture.h"

namespace rt {
namespace {

using test::str;

class PayDateTest : public test::RtTest {
protected:
    void SetUp() override {
        RtTest::SetUp();
        fnlib_install();
        ASSERT_EQ(pay_register(), 0);
        m_ = scr_mark();
    }
    void TearDown() override {
        scr_release(m_);
        fn_reset();
        vars_done();
        RtTest::TearDown();
    }
    std::string eval(const std::string& text) {
        Value v;
        IER s = ex_eval(sr(text), &v);
        if (s >= 128) return "error " + std::to_string(s);
        return v.is_text() ? str(v.text) : str(num_plain(v.num, num_precis()));
    }
    ScratchMark m_ = 0;
};

TEST_F(PayDateTest, DueDates) {
    struct Case {
        const char* expr;
        const char* want;
    } cases[] = {
        // offsets: a multiple of 30 with no day step is months, else days
        {"PayDate$('20240115';30;0;0;1)", "20240215"},
        {"PayDate$('20240115';45;0;0;1)", "20240229"},
        {"PayDate$('20240131';30;0;0;1)", "20240229"},   // a month later, clamped
        {"PayDate$('20240115';30;10;0;1)", "20240214"},  // day step: 30 days
        {"PayDate$('20240115';0;0;0;0)", "20240115"},    // n 0: as given
        {"PayDate$('20240115';0;0;0;0;'5')", "20240115"},
        // later payments by day step, else month step
        {"PayDate$('20240115';30;0;1;3)", "20240415"},
        {"PayDate$('20240101';0;15;0;3)", "20240131"},
        {"PayDate$('20241115';30;0;1;3)", "20250215"},
        // pay days
        {"PayDate$('20240112';0;0;0;1;'5,20')", "20240120"},
        {"PayDate$('20240125';0;0;0;1;'5,20')", "20240205"},
        {"PayDate$('20240410';0;0;0;1;'31')", "20240430"},
        {"PayDate$('20240410';0;0;0;1;'15,31')", "20240415"},
        {"PayDate$('20240131';0;0;0;1;'30')", "20240229"},
        {"PayDate$('20241220';0;0;0;1;'5')", "20250105"},
        {"PayDate$('20240120';0;0;0;1;'20')", "20240120"},
        {"PayDate$('20240120';0;0;0;1;'')", "20240120"},
        {"PayDate$('20240120';0;0;0;1;'40,0')", "20240120"},  // no day 1..31 listed
        // refusals
        {"PayDate$('20240115';30;0;0)", "error 147"},
        {"PayDate$('20240115';30;0;0;1;'5';7)", "error 147"},
        {"PayDate$('2024011';30;0;0;1)", "error 163"},
        {"PayDate$('20240230';30;0;0;1)", "error 163"},
        {"PayDate$('20240115';0;20000;0;2)", "error 155"},
    };
    for (const auto& c : cases) EXPECT_EQ(eval(c.expr), c.want) << c.expr;
}

// The generation's default expressions: the last payment takes what the
// rounding of the others left, so the schedule adds up to the total.
TEST_F(PayDateTest, ScheduleAddsUpToTheTotal) {
    ASSERT_EQ(eval("IMP#=100,VNE=3,VNEX=1").rfind("error", 0), std::string::npos);
    std::string due, amounts;
    for (int i = 0; i < 3; i++) {
        due += eval("PayDate$('20240115';30;0;1;VNEX)") + " ";
        amounts += eval("C#=IMP#/VNE,CHK#(VNE==VNEX;IMP#-(VNE-1)*C#;C#)") + " ";
        eval("VNEX=VNEX+1");
    }
    EXPECT_EQ(due, "20240215 20240315 20240415 ");
    EXPECT_EQ(amounts, "33.33 33.33 33.34 ");
}

}  // namespace
}  // namespace rt
