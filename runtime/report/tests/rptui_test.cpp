// Reports in their windows, headless, over a data file the tests make up
// (a record port of twenty keys): the progress window's cancel, AUXLOAD$
// on stack 31 during the run only, the print port of document windows, the
// printer choice and the report window without input.
#include <string>
#include <vector>

#include <unistd.h>
#include <memory>

#include "platform/ui/wnd.h"
#include "runtime/core/assembly.h"
#include "runtime/core/env.h"
#include "runtime/core/file.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/core/strtab.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/layer.h"
#include "runtime/expr/layer.h"
#include "runtime/expr/recport.h"
#include "runtime/expr/vars.h"
#include "runtime/report/layer.h"
#include "runtime/report/report.h"
#include "runtime/report/rptui.h"
#include "runtime/script/layer.h"
#include "runtime/script/proc.h"
#include "runtime/script/programs.h"
#include "runtime/ui/layer.h"
#include "runtime/ui/progress.h"
#include "runtime/ui/scrimpl.h"
#include "runtime/ui/wctl.h"
#include "tests/support/rtfixture.h"

namespace rt {
namespace {

using namespace plat;
using test::str;

const Layer* const kLayers[] = {&kLayerCore, &kLayerExpr,    &kLayerScript, &kLayerSql,     &kLayerDict,
                                &kLayerUi,   &kLayerScreens, &kLayerReport, &kLayerReportUi};

// One data file of twenty records keyed K01..K20. After `cancel_at`
// records stepped to, the progress window's Cancel is pressed.
struct Records {
    std::vector<std::string> keys;
    size_t pos = 0;
    IER last = 2;
    int cancel_at = 0;
    int steps = 0;
    int index = -1;  // the index the last find went by
};
Records g_rec;

constexpr int kTop = 2, kNext = 5;

int file_number(StrRef) { return 1; }
IER record_count(int, long long* n) {
    *n = static_cast<long long>(g_rec.keys.size());
    return 0;
}
IER find(StrRef key, int, int index, int) {
    g_rec.index = index;
    std::string k(sv(key));
    for (size_t i = 0; i < g_rec.keys.size(); i++)
        if (g_rec.keys[i] >= k) {
            g_rec.pos = i;
            return g_rec.last = g_rec.keys[i] == k ? 0 : ier::KeyNotFound;
        }
    return g_rec.last = ier::EndOfFile;
}
IER relate(int, int, int, int, StrRef) { return 0; }
IER locate(int action, int) {
    if (action == kTop) {
        g_rec.pos = 0;
        return g_rec.last = g_rec.keys.empty() ? ier::EndOfFile : 0;
    }
    if (action == kNext) {
        if (g_rec.cancel_at && ++g_rec.steps == g_rec.cancel_at) {
            WndEvent ev;
            ev.type = WND_EV_COMMAND;
            ev.wnd = progress_state().window;
            ev.ctl = ctlid::ProgressCancel;
            ev.code = WND_N_CLICKED;
            wnd_post(ev);
        }
        if (g_rec.pos + 1 >= g_rec.keys.size()) return g_rec.last = ier::EndOfFile;
        g_rec.pos++;
        return g_rec.last = 0;
    }
    return 0;
}
IER select_files(StrRef) { return 0; }
IER key_text(int, int, int, int, StrRef* out) {
    *out = g_rec.pos < g_rec.keys.size() ? str_concat(sr(g_rec.keys[g_rec.pos]), sr_empty()) : sr_empty();
    return 0;
}
IER last_status(int, IER* st) {
    *st = g_rec.last;
    return 0;
}
IER field_chars(StrRef, int, StrRef* out) {
    *out = sr_empty();
    return 0;
}
const RecordPort kRecords{file_number, record_count, find, relate, locate, select_files, key_text, last_status, field_chars};

// A page header and one line per record with its key.
constexpr std::string_view kDoc = " 1  1Records\r\n 2  1\\   \\\x19KEY$()\r\n";

class ReportUiTest : public test::RtTest {
protected:
    void SetUp() override {
        RtTest::SetUp();
        ASSERT_EQ(asm_install(kLayers), 0) << asm_refusal();
        wnd_set_screen_size(24, 80);
        ASSERT_EQ(wnd_init(WND_HEADLESS), WND_OK);
        wnd_script_set("");
        rec_set_port(&kRecords);
        g_rec = Records{};
        for (int i = 1; i <= 20; i++) g_rec.keys.push_back((i < 10 ? "K0" : "K") + std::to_string(i));
        sysv_set(sysv::CURFIL, 1);
        m_ = scr_mark();
        cwd_ = std::make_unique<test::InFolder>(dir_.path);
        dir_.put("doc.pdc", std::string(kDoc));
    }
    void TearDown() override {
        if (in_ != kBadHandle) f_close(in_);
        sysv_set(sysv::INHND, 0);
        cwd_.reset();
        scr_release(m_);
        rec_set_port(nullptr);
        dev_close_all();
        script_done();
        asm_reset();
        vars_done();
        RtTest::TearDown();
    }
    IER run(const std::string& text) {
        dir_.put("t.prc", text);
        return proc_run_by_name(sr_empty(), sr(dir_.path + "/t.prc"), 0);
    }
    // Answers come from this file, as option INPUT gives them.
    void input(const std::string& content) {
        std::string p = dir_.put("answers.txt", content);
        in_ = f_open(sr(p), fmode::ReadOnly);
        ASSERT_NE(in_, kBadHandle);
        sysv_set(sysv::INHND, static_cast<int16_t>(in_));
    }
    bool exists(const std::string& rel) const { return ::access((dir_.path + "/" + rel).c_str(), F_OK) == 0; }
    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
        return n;
    }
    test::TempDir dir_;
    std::unique_ptr<test::InFolder> cwd_;
    uint16_t in_ = kBadHandle;
    ScratchMark m_ = 0;
};

// Every record within the limits, the device answered: all twenty keys.
TEST_F(ReportUiTest, ReportPrintsEveryRecordToTheAnsweredDevice) {
    input("all.txt /LP:40\r\n");
    ASSERT_EQ(run("REPORT 'doc.pdc'\n"), 0);
    EXPECT_EQ(sysv_get(sysv::STAT), 0);
    std::string out = dir_.read("all.txt");
    EXPECT_EQ(count(out, "K"), 20) << out;
    EXPECT_NE(out.find("K01"), std::string::npos);
    EXPECT_NE(out.find("K20"), std::string::npos);
}

// The Cancel of the progress window stops the run: REPORT leaves 122 in
// _STAT with the records before it printed; the Report program ends well.
TEST_F(ReportUiTest, ProgressCancelStopsTheRun) {
    g_rec.cancel_at = 5;
    ASSERT_EQ(run("REPORT 'part.txt /LP:40,doc.pdc'\n"), 0);
    EXPECT_EQ(sysv_get(sysv::STAT), ier::UserCanceled);
    std::string out = dir_.read("part.txt");
    EXPECT_GE(count(out, "K"), 1) << out;
    EXPECT_LT(count(out, "K"), 20) << out;
    EXPECT_FALSE(progress_is_open());

    g_rec = Records{g_rec.keys, 0, 2, 5, 0};
    ScratchMark m = scr_mark();
    EXPECT_EQ(rptui_program(sr("prog.txt /LP:40:doc.pdc")), 0);
    scr_release(m);
    EXPECT_LT(count(dir_.read("prog.txt"), "K"), 20);
}

// LIMITS$ over the key of index INDEX%: only K05 to K07.
TEST_F(ReportUiTest, LimitsBoundTheRecords) {
    ASSERT_EQ(run("LIMITS$=\"'K05','K07'\"\nREPORT 'lim.txt /LP:40,doc.pdc'\n"), 0);
    std::string out = dir_.read("lim.txt");
    EXPECT_EQ(count(out, "K"), 3) << out;
    EXPECT_NE(out.find("K05"), std::string::npos);
    EXPECT_NE(out.find("K07"), std::string::npos);

    // The same from a parameter file's section, the key read on INDEX%.
    dir_.put("LIM.PPN", " 1 DOCNAME$='doc.pdc'\r\n 1 DEVICE$='ppn.txt,LP:40'\r\n 1 LIMITS$=\"'K12','K13'\"\r\n"
                        " 1 INDEX%=2\r\n");
    ScratchMark m = scr_mark();
    EXPECT_EQ(rptui_program(sr("LIM.PPN,1")), 0);
    scr_release(m);
    EXPECT_EQ(g_rec.index, 2);
    out = dir_.read("ppn.txt");
    EXPECT_EQ(count(out, "K"), 2) << out;
    EXPECT_NE(out.find("K12"), std::string::npos);
}

// Option bit 1: the parameters come from the program whose window runs
// (its option set), not from the variables.
TEST_F(ReportUiTest, BitOneReadsTheRunningProgramsParameters) {
    ASSERT_EQ(run("LIMITS$=\"'K01','K09'\"\n"), 0);
    ui::option_set_push(sr("DOCNAME$='doc.pdc':LIMITS$=\"'K03','K04'\""));
    ASSERT_EQ(run("REPORT 'own.txt /LP:40,doc.pdc','','',1\n"), 0);
    ui::option_set_pop();
    std::string out = dir_.read("own.txt");
    EXPECT_EQ(count(out, "K"), 2) << out;
    EXPECT_NE(out.find("K03"), std::string::npos);
}

// AUXLOAD$: the lines of its files' sections joined with ':' are on stack
// 31 while the report runs, and gone after it.
TEST_F(ReportUiTest, AuxLoadIsPushedForTheRunOnly) {
    dir_.put("aux1.txt", " 1 first\r\n 1 second\r\n 2 other\r\n");
    dir_.put("aux2.txt", " 3 third\r\n");
    dir_.put("auxdoc.pdc", " 1  1\\                    \\\x17_$(31)\r\n");
    int before = st_count(grp::StkAux);
    ASSERT_EQ(run("AUXLOAD$='aux1.txt;1,aux2.txt;3'\nREPORT 'aux.txt /LP:5,auxdoc.pdc'\n"), 0);
    EXPECT_EQ(sysv_get(sysv::STAT), 0);
    EXPECT_NE(dir_.read("aux.txt").find("first:second:third"), std::string::npos) << dir_.read("aux.txt");
    EXPECT_EQ(st_count(grp::StkAux), before);
}

// "document;procedures": the document's expressions call the procedures of
// the file, loaded for the run and unloaded after it; a file that cannot be
// loaded ends the run before anything is opened.
TEST_F(ReportUiTest, DocumentProceduresLoadedForTheRun) {
    dir_.put("calc.prc", "DEF_FN sq\nV=7\nV*V\nEND\n");
    dir_.put("calcdoc.pdc", " 1  1Square |###\x17,FN#VALN(EXEC$('sq'))\r\n");
    int before = proc_count();
    ASSERT_EQ(run("REPORT 'sq.txt /LP:3,calcdoc.pdc;calc.prc'\n"), 0);
    EXPECT_EQ(sysv_get(sysv::STAT), 0);
    EXPECT_NE(dir_.read("sq.txt").find("Square   49"), std::string::npos) << dir_.read("sq.txt");
    EXPECT_EQ(proc_count(), before) << "unloaded after the run";
    ASSERT_EQ(run("REPORT 'no.txt /LP:3,calcdoc.pdc;missing.prc'\n"), ier::FileNotFound);
    EXPECT_FALSE(exists("no.txt"));
}

// The print port: the document over the current record into the device
// text; an empty text asks with the selection (the answer line), and with
// nothing to answer it gives 122 and writes nothing.
TEST_F(ReportUiTest, PrintPortRunsADocumentToADevice) {
    g_rec.pos = 3;
    g_rec.last = 0;
    EXPECT_EQ(rpt_print_document("pp.txt /LP:5", "doc.pdc"), 0);
    std::string out = dir_.read("pp.txt");
    EXPECT_NE(out.find("Records"), std::string::npos);
    EXPECT_NE(out.find("K04"), std::string::npos) << out;
    EXPECT_EQ(out.find("K03"), std::string::npos) << "from the current record";

    input("asked.txt /LP:5\r\n");
    EXPECT_EQ(rpt_print_document("", "doc.pdc"), 0);
    EXPECT_TRUE(exists("asked.txt"));

    EXPECT_EQ(rpt_print_document("", "doc.pdc"), ier::UserCanceled);
    EXPECT_EQ(rpt_print_document("x.txt", "missing.pdc"), ier::FileNotFound);
    EXPECT_FALSE(exists("x.txt"));
}

// The printer choice: the answer line names the printer; an unknown name is
// refused; with no input the choice is cancelled.
TEST_F(ReportUiTest, PrinterChoice) {
    std::vector<std::string> printers{"lab", "office", "store"};
    int chosen = -1;
    input("office\r\nattic\r\n");
    EXPECT_EQ(rptui_choose_printer(printers, 0, &chosen), 0);
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(rptui_choose_printer(printers, 0, &chosen), ier::BADINPUTDATA);
    EXPECT_EQ(rptui_choose_printer(printers, 2, &chosen), ier::UserCanceled);

    // In the window the default stands chosen: Enter takes it.
    f_close(in_);
    in_ = kBadHandle;
    sysv_set(sysv::INHND, 0);
    wnd_script_set("Enter");
    EXPECT_EQ(rptui_choose_printer(printers, 2, &chosen), 0);
    EXPECT_EQ(chosen, 2);
}

// The report window never waits for input that cannot come.
TEST_F(ReportUiTest, ReportWindowWithoutInput) {
    EXPECT_EQ(rptui_show_report("a\r\nb\r\n", 20, 10), ier::UserCanceled);
    wnd_script_set("Esc");
    EXPECT_EQ(rptui_show_report("a\r\nb\r\n", 20, 10), 0);
}

}  // namespace
}  // namespace rt
