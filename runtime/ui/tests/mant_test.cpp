// Maintenance windows without a server: the screen definition file (its
// parameter and layout lines), and MantAux: the parameter file written and
// loaded again, the option set of the current screen.
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/wnd.h"
#include "runtime/core/assembly.h"
#include "runtime/core/file.h"
#include "runtime/core/msgbox.h"
#include "runtime/core/scratch.h"
#include "runtime/core/startup.h"
#include "runtime/core/status.h"
#include "runtime/core/sysvar.h"
#include "runtime/core/hooks.h"
#include "runtime/data/dict.h"
#include "runtime/data/layer.h"
#include "runtime/data/rec.h"
#include "runtime/expr/layer.h"
#include "runtime/script/layer.h"
#include "runtime/ui/layer.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fixed.h"
#include "runtime/expr/fnlib.h"
#include "runtime/expr/vars.h"
#include "runtime/script/proc.h"
#include "runtime/script/programs.h"
#include "runtime/ui/mant.h"
#include "runtime/ui/mantscan.h"
#include "runtime/ui/screen.h"
#include "runtime/ui/sevent.h"
#include "runtime/ui/swindow.h"
#include "runtime/ui/wm.h"
#include "runtime/ui/wstack.h"
#include "tests/support/rtfixture.h"

namespace rt {
namespace {

using namespace plat;
using test::str;

// The layers a record window needs, as the ledger installs them.
const Layer* const kLayers[] = {&kLayerCore, &kLayerExpr, &kLayerScript, &kLayerSql,
                                &kLayerDict, &kLayerRec,  &kLayerUi,     &kLayerScreens};

class MantTest : public test::RtTest {
protected:
    void SetUp() override {
        RtTest::SetUp();
        ASSERT_EQ(asm_install(kLayers), 0) << asm_refusal();
        wnd_set_screen_size(24, 80);
        ASSERT_EQ(wnd_init(WND_HEADLESS), WND_OK);
        m_ = scr_mark();
    }
    void TearDown() override {
        scr_release(m_);
        asm_reset();
        script_done();
        vars_done();
        RtTest::TearDown();
    }
    static void set(const char* name, const std::string& v) {
        ASSERT_EQ(var_assign(sr(name), Value::of_text(sr(v))), 0) << name;
    }
    static std::string text(const char* name) {
        Value v;
        if (var_read(sr(name), &v)) return "?";
        return v.is_text() ? str(v.text) : str(num_plain(v.num, num_precis()));
    }
    test::TempDir dir_;
    ScratchMark m_{};
};

// Layout lines: a first column that is any character, the screen number,
// the record, a last column that is not read; parameter lines joined by ':'.
TEST_F(MantTest, ScreenFileLines) {
    ASSERT_EQ(dict_open(0, sr("items"), sr("DATA")), 0);
    ASSERT_EQ(dict_add_field(sr("CODE"), 6, 'A'), 0);
    ASSERT_EQ(dict_add_field(sr("NAME"), 20, 'A'), 0);
    dict_complete(1);
    std::string path = dir_.put("S.PPN",
                                " 1 TITLE$=\"x\"\r\n"
                                "L0100101<?>Status text|\r\n"
                                "L0100201Code:|\r\n"
                                "L0110208010106A|\r\n"
                                "L0110308010220 |\r\n"
                                "L0110408010920A|\r\n"   // field 9 of the file: none, skipped
                                "L0210208010106A|\r\n"   // another screen
                                " 1 VOIDMODE%=3840\r\n"
                                " 2 OTHER=1\r\n");
    std::string options, fields, labels, status;
    ASSERT_EQ(mant_screen_file(sr(path), 1, &options, &fields, &labels, &status), 0);
    EXPECT_EQ(options, "TITLE$=\"x\":VOIDMODE%=3840");
    EXPECT_EQ(fields, "'':'A6':CODE{items}/ROW=2/COL=8,'':'A20':NAME{items}/ROW=3/COL=8")
        << "a blank type takes the dictionary's";
    EXPECT_EQ(labels, "2,1,Code:\n");
    EXPECT_EQ(status, "Status text") << "the <?> label is the status line, not drawn";
    EXPECT_EQ(mant_screen_file(sr(dir_.path + "/NONE.PPN"), 1, &options, &fields, &labels, &status),
              ier::FileNotFound);
}

// MantAux 0: listed items first (an expression or the variable's value),
// then the old items the list does not name, as they were; one line.
TEST_F(MantTest, ParameterFileWritten) {
    std::string path = dir_.put("parm.cfg", "B$='old b';KEEP$='kept';A$='old a'\r\n");
    set("PARM_FILE$", path);
    set("PARM_FILE_WRITE$", "A$,B$=FN$TRIM('  new b'),C#=2+3");
    set("A$", "new a");
    EXPECT_EQ(run_command(sr("MantAux 0")), 0);
    EXPECT_EQ(dir_.read("parm.cfg"), "A$='new a';B$='new b';C#=5;KEEP$='kept'");
    EXPECT_EQ(text("B$"), "new b") << "loaded again";
    EXPECT_EQ(text("KEEP$"), "kept");
}

// A value holding a quote and ";" stays one value: nothing else runs when
// the file is loaded again.
TEST_F(MantTest, ParameterFileValueNeverCode) {
    std::string path = dir_.put("parm.cfg", "");
    set("PARM_FILE$", path);
    set("PARM_FILE_WRITE$", "A$");
    set("A$", "x';HACKED$='yes");
    set("HACKED$", "no");
    EXPECT_EQ(run_command(sr("MantAux 0")), 0);
    EXPECT_EQ(dir_.read("parm.cfg"), "A$=\"x';HACKED$='yes\"");
    EXPECT_EQ(text("HACKED$"), "no");
    EXPECT_EQ(text("A$"), "x';HACKED$='yes");
}

// A value that no quote can hold (both quotes) gives 163 and the old file
// stays as it was; so does a file that cannot be replaced.
TEST_F(MantTest, ParameterFileKeptOnFailure) {
    std::string path = dir_.put("parm.cfg", "A$='old'");
    set("PARM_FILE$", path);
    set("PARM_FILE_WRITE$", "A$");
    set("A$", "both ' and \"");
    EXPECT_EQ(run_command(sr("MantAux 0")), ier::BADINPUTDATA);
    EXPECT_EQ(dir_.read("parm.cfg"), "A$='old'");

    set("A$", "fine");
    set("PARM_FILE$", dir_.path + "/no/such/folder/parm.cfg");
    EXPECT_NE(run_command(sr("MantAux 0")), 0) << "a folder that is not there";
    EXPECT_FALSE(dir_.exists("no/such/folder/parm.cfg"));
}

// Other operations: 163.
TEST_F(MantTest, AuxUnknownOperation) {
    EXPECT_EQ(run_command(sr("MantAux 7")), ier::BADINPUTDATA);
}

// AcceptRun with record handling: a record window filled from the record,
// its fields written into the record, the hook of ACCEPT_PRC% called on
// confirm; without a hook the program ends with 163 and no window stays.
std::vector<int> g_hook_events;
std::string g_hook_name, g_hook_code;
std::vector<std::string> g_hook_values;
IER record_hook(int, int event) {
    g_hook_events.push_back(event);
    // The confirm's values, as the simple form gives them to the same action.
    if (const AcceptResult* r = accept_confirmed()) g_hook_values = r->fields;
    StrRef v{};
    if (dict_value(1, 2, 1, &v) == 0) g_hook_name = str(v);
    while (!g_hook_name.empty() && g_hook_name.back() == ' ') g_hook_name.pop_back();
    g_hook_code = str(screen_value(screen_current(), 1));
    return 0;
}

TEST_F(MantTest, AcceptRunWithRecordHandling) {
    ASSERT_EQ(dict_open(0, sr("items"), sr("DATA")), 0);
    ASSERT_EQ(dict_add_field(sr("CODE"), 6, 'A'), 0);
    ASSERT_EQ(dict_add_field(sr("NAME"), 20, 'A'), 0);
    dict_complete(1);
    ASSERT_EQ(dict_set(1, 1, sr("B2")), 0);
    ASSERT_EQ(dict_set(1, 2, sr("second")), 0);
    std::string path = dir_.put("S.PPN",
                                " 1 ACCEPT_PRC%=9\r\n"
                                "L0110108010106A|\r\n"
                                "L0110208010220A|\r\n"
                                " 2 WINNAME$='none'\r\n"
                                "L0210108010106A|\r\n");
    hk_register_as(record_hook, 9);
    g_hook_events.clear();
    g_hook_values.clear();
    ASSERT_EQ(wnd_script_set("Dump Tab \"renamed\" C-End"), WND_OK);
    EXPECT_EQ(run_command(sr(("AcceptRun " + path + ",1,,,,,106").c_str())), 0);
    ASSERT_EQ(g_hook_events.size(), 1u);
    EXPECT_EQ(g_hook_events[0], sev_make(sev::Nav, nav::Confirm));
    EXPECT_EQ(g_hook_name, "renamed") << "the field went into the record";
    EXPECT_EQ(g_hook_code, "B2") << "the window was filled from the record";
    EXPECT_EQ(g_hook_values, (std::vector<std::string>{"B2", "renamed"})) << "the confirm's values";
    EXPECT_EQ(accept_confirmed(), nullptr);
    EXPECT_EQ(ws_count(), 0) << "the window closed";

    ASSERT_EQ(wnd_script_set("C-End"), WND_OK);
    EXPECT_EQ(run_command(sr(("AcceptRun " + path + ",2,,,,,106").c_str())), ier::BADINPUTDATA) << "no hook";
    EXPECT_EQ(ws_count(), 0);
    err_detail_clear();
    hk_register_as<std::remove_pointer_t<ScreenHandler>>(nullptr, 9);
}

// The serial scanner on a pseudo-terminal: a code ends at its line end; a
// device that keeps sending gives at most kScanReadMax characters (a code
// too long to use) and never holds the reader; a device that is not there
// gives 172 with its name.
struct Pty {
    int master = -1, slave = -1;
    std::string name;
    Pty() {
        char n[128] = {};
        if (openpty(&master, &slave, n, nullptr, nullptr) == 0) name = n;
    }
    ~Pty() {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
};

TEST_F(MantTest, SerialScannerCode) {
    Pty p;
    ASSERT_FALSE(p.name.empty());
    int fd = -1;
    ASSERT_EQ(scan_open(sr(p.name), &fd), 0);
    ASSERT_EQ(write(p.master, "12345\r", 6), 6);
    std::string code;
    EXPECT_EQ(scan_read(fd, &code), 0);
    EXPECT_EQ(code, "12345");
    EXPECT_EQ(scan_read(fd, &code), 0);
    EXPECT_EQ(code, "") << "nothing more was sent";
    scan_close(fd);
}

TEST_F(MantTest, SerialScannerThatKeepsSending) {
    Pty p;
    ASSERT_FALSE(p.name.empty());
    int fd = -1;
    ASSERT_EQ(scan_open(sr(p.name), &fd), 0);
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        int fl = fcntl(p.master, F_GETFL);
        fcntl(p.master, F_SETFL, fl | O_NONBLOCK);
        while (!stop) {
            if (write(p.master, "0123456789", 10) < 0) usleep(1000);
        }
    });
    std::string code;
    EXPECT_EQ(scan_read(fd, &code), 0) << "returns although the device never falls silent";
    stop = true;
    sender.join();
    EXPECT_GT(code.size(), size_t(kScanTextMax)) << "a stream is no code";
    EXPECT_LE(code.size(), size_t(kScanReadMax));
    scan_close(fd);
}

TEST_F(MantTest, SerialScannerMissing) {
    int fd = -1;
    EXPECT_EQ(scan_open(sr(dir_.path + "/no-such-device"), &fd), 172);
    EXPECT_EQ(fd, -1);
}

}  // namespace
}  // namespace rt
