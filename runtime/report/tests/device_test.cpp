// Output devices: texts and kinds, files and printer ports byte for byte,
// the device stack of scripts, serial lines on a pseudo-terminal and the
// spooler through a fake lp.
#include "runtime/report/device.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "runtime/core/env.h"
#include "runtime/core/scratch.h"
#include "runtime/core/startup.h"
#include "runtime/core/status.h"
#include "runtime/core/sysbits.h"
#include "runtime/core/sysvar.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fixed.h"
#include "runtime/expr/fnlib.h"
#include "runtime/expr/func.h"
#include "runtime/data/layer.h"
#include "runtime/expr/layer.h"
#include "runtime/expr/vars.h"
#include "runtime/report/layer.h"
#include "runtime/script/layer.h"
#include "runtime/report/devimpl.h"
#include "runtime/script/proc.h"
#include "tests/support/rtfixture.h"

namespace rt {
namespace {

using test::str;

// The report layer and the layers below it, as the programs install them.
const Layer* const kLayers[] = {&kLayerCore, &kLayerExpr, &kLayerScript, &kLayerSql, &kLayerDict, &kLayerRec, &kLayerReport};

// Fixture shared by the device tests: it installs the report layer with the layers beneath it and
// makes a docs folder that is at once the data path and the working folder, so relative device
// files land where file() reads them back.
class DeviceTest : public test::RtTest {
protected:
    void SetUp() override {
        RtTest::SetUp();
        ASSERT_EQ(asm_install(kLayers), 0) << asm_refusal();
        // The scratch mark taken here is released in TearDown, so each scratch allocation made
        // during a test is given back.
        m_ = scr_mark();
        docs_ = dir_.path + "/docs";
        // Putting a placeholder file makes the docs folder exist before InFolder enters it.
        dir_.put("docs/.keep", "");
        env_set(env::DataPath, sr(docs_));
        // A command line without /MODE options; PrintToFileMode changes it and sets it back
        // itself.
        env_set(env::CommandLine, "/opt/qv/ledger");
        cwd_ = std::make_unique<test::InFolder>(docs_);
        // Device state starts empty for each test; the configuration tests call dev_reset again
        // after writing their file so that the file is read.
        dev_reset();
    }
    // Open devices are closed first, while the working folder and the layers they write through
    // still exist; the rest undoes SetUp in reverse order.
    void TearDown() override {
        dev_close_all();
        dev_reset();
        cwd_.reset();
        scr_release(m_);
        script_done();
        asm_reset();
        vars_done();
        RtTest::TearDown();
    }
    // Evaluates an expression and returns text as it is and numbers as their integer part, so
    // eval("_DEVHIG") gives "66"; statuses of 128 and above come back as "error N".
    std::string eval(const std::string& e) {
        Value v;
        IER st = ex_eval(sr(e), &v);
        if (st >= 128) return "error " + std::to_string(st);
        return v.is_text() ? str(v.text) : std::to_string(num_int_part(v.num, 2));
    }
    // Runs a procedure written into the document folder; its status.
    IER run(const std::string& text) {
        dir_.put("docs/t.prc", text);
        return proc_run_by_name(sr_empty(), sr(docs_ + "/t.prc"), 0);
    }
    std::string file(const std::string& name) { return dir_.read("docs/" + name); }
    test::TempDir dir_;
    std::string docs_;
    std::unique_ptr<test::InFolder> cwd_;
    ScratchMark m_ = 0;
};

// Each row is parsed and then classified by its parsed name only; -1 means the option was not
// given and the step defaults to 1.
TEST_F(DeviceTest, TextsAndKinds) {
    struct Case {
        const char* text;
        const char* name;
        int kind, lines, width, step;
        bool view;
    } cases[] = {
        {"", "CON", 0x82, -1, -1, 1, false},
        {"CON /LP:20", "CON", 0x82, 20, -1, 1, false},
        {"LPT1 /LP:66 /WD:132", "LPT1", 0xC5, 66, 132, 1, false},
        {"lpt2", "lpt2", 0xC5, -1, -1, 1, false},
        {"lp0", "lp0", 0xC5, -1, -1, 1, false},
        {"usb3 /ST:2", "usb3", 0xC5, -1, -1, 2, false},
        {"COM1:", "COM1:", 0xC8, -1, -1, 1, false},
        // a serial line is known by its first five characters
        {"COM1:9600,N,8,1 /LP:0", "COM1:9600,N,8,1", 0xC8, 0, -1, 1, false},
        {"COMMENTS.TXT", "COMMENTS.TXT", 0x81, -1, -1, 1, false},
        {"out.txt /VW:Y /WD:40", "out.txt", 0x81, -1, 40, 1, true},
        {"out.txt /VW:N", "out.txt", 0x81, -1, -1, 1, false},
        {"Report.Pdf", "Report.Pdf", 0xA0, -1, -1, 1, false},
        {"WINPRN", "WINPRN", 0x81, -1, -1, 1, false},  // before any selection: a file
        {"/srv/out/x.txt", "/srv/out/x.txt", 0x81, -1, -1, 1, false},
    };
    for (const auto& c : cases) {
        DeviceText t;
        // ASSERT stops at the first text that fails to parse, naming it in the message.
        ASSERT_EQ(dev_parse(c.text, &t), 0) << c.text;
        EXPECT_EQ(t.name, c.name) << c.text;
        // Classification takes the name without options, so "COM1:9600,N,8,1" gets the same kind
        // as "COM1:".
        EXPECT_EQ(dev_classify(t.name), c.kind) << c.text;
        EXPECT_EQ(t.lines, c.lines) << c.text;
        EXPECT_EQ(t.width, c.width) << c.text;
        EXPECT_EQ(t.step, c.step) << c.text;
        EXPECT_EQ(t.view, c.view) << c.text;
    }
    DeviceText t;
    // LANDSCAPE has no column in the table, so it is checked on its own.
    dev_parse("LPT1 /LANDSCAPE", &t);
    EXPECT_TRUE(t.landscape);
}

// LPT1$ names the file the printer port writes to; the sizes of an open device are read back
// through _DEVHIG and _DEVWID.
TEST_F(DeviceTest, PrinterPortSizesFromOptionsOrDefaults) {
    ASSERT_EQ(eval("LPT1$='lpt1.prn'"), "lpt1.prn");
    ASSERT_EQ(run("DEVICE 'LPT1 /LP:66 /WD:132'\nENDDEVICE\n"), 0);
    EXPECT_EQ(eval("_DEVHIG"), "66");
    EXPECT_EQ(eval("_DEVWID"), "132");
    ASSERT_EQ(run("DEVICE 'LPT1'\nENDDEVICE\n"), 0);
    // Without options, and with no configuration file in this test, a printer port gets 72 lines
    // and 80 columns.
    EXPECT_EQ(eval("_DEVHIG"), "72");
    EXPECT_EQ(eval("_DEVWID"), "80");
    // The variable is looked up by its name, never evaluated.
    ASSERT_EQ(eval("LPT2$=\"FN$ENVIRON('HOME')\""), "FN$ENVIRON('HOME')");
    OutputDevice d;
    ASSERT_EQ(dev_open("LPT2", &d), 0);
    // The path ends in the variable's 18 characters as written, so the function call in it was
    // never run.
    EXPECT_EQ(d.path.substr(d.path.size() - 18), "FN$ENVIRON('HOME')");
    dev_close(&d);
}

TEST_F(DeviceTest, WrapPlaceAndNewPages) {
    OutputDevice d;
    ASSERT_EQ(dev_open("wrap.txt /LP:66 /WD:80", &d), 0);
    // 100 characters at width 80 give 80, a new line, and 20 more; row and column are counted from
    // 1, so the cursor stands at row 2, column 21.
    ASSERT_EQ(dev_write(&d, std::string(100, 'x')), 0);
    EXPECT_EQ(d.row, 2);
    EXPECT_EQ(d.col, 21);
    ASSERT_EQ(dev_close(&d), 0);
    // No new line follows the last 20, since that line is not full.
    EXPECT_EQ(file("wrap.txt"), std::string(80, 'x') + "\r\n" + std::string(20, 'x'));

    // From row 10, row 5 is on the next page: 56 new lines to the page's
    // end, one to row 1, four more.
    ASSERT_EQ(dev_open("place.txt /LP:66 /WD:80", &d), 0);
    ASSERT_EQ(dev_place(&d, 10, 1), 0);
    ASSERT_EQ(dev_write(&d, "A"), 0);
    ASSERT_EQ(dev_place(&d, 5, 1), 0);
    EXPECT_EQ(d.page, 2);
    ASSERT_EQ(dev_write(&d, "B"), 0);
    // On the same row, column 10 after "B" (the cursor at column 2) means 8 blanks.
    ASSERT_EQ(dev_place(&d, 5, 10), 0);
    ASSERT_EQ(dev_write(&d, "C"), 0);
    ASSERT_EQ(dev_close(&d), 0);
    std::string crlf9;
    for (int i = 0; i < 9; i++) crlf9 += "\r\n";
    std::string crlf61;
    for (int i = 0; i < 61; i++) crlf61 += "\r\n";
    EXPECT_EQ(file("place.txt"), crlf9 + "A" + crlf61 + "B" + std::string(8, ' ') + "C");

    // A line that fills the width exactly is followed by a new line; a
    // width of 1 puts each character on a line of its own.
    ASSERT_EQ(dev_open("narrow.txt /WD:1", &d), 0);
    ASSERT_EQ(dev_write(&d, "abc"), 0);
    ASSERT_EQ(dev_close(&d), 0);
    EXPECT_EQ(file("narrow.txt"), "a\r\nb\r\nc\r\n");
}

// Targets that can never be reached return at once.
TEST_F(DeviceTest, UnreachablePlacesReturnAtOnce) {
    // Traced: DLOCATE 10,1 writes 9 CRLFs (18 bytes) before x; 0,5 stays on row 10 and pads 3
    // blanks before y; 5,-3 does nothing at all, not even the page change row 5 would need; -7,8
    // pads 2 blanks before z; 18 + 8 = 26 bytes.
    ASSERT_EQ(run("DEVICE 'bad.txt /LP:66'\nDLOCATE 10,1\nDPRINT 'x'\nDLOCATE 0,5\nDPRINT 'y'\n"
                  "DLOCATE 5,-3\nDLOCATE -7,8\nDPRINT 'z'\nENDDEVICE\n"),
              0);
    std::string out = file("bad.txt");
    EXPECT_EQ(out.size(), 26u);
    EXPECT_EQ(out.substr(out.size() - 8), "x   y  z") << "row 0 or below stays on the current row; column -3 stays put";
    // Sizes read back as negative are no pages and no wrapping.
    OutputDevice d;
    ASSERT_EQ(dev_open("neg1.txt /LP:66 /WD:80", &d), 0);
    // dev_refresh takes the sizes from these system variables, so negative values read back become
    // 0 lines and 0 width.
    sysv_set(sysv::DEVHIG, -1);
    sysv_set(sysv::DEVWID, -1);
    dev_refresh(&d);
    EXPECT_EQ(d.lines, 0);
    EXPECT_EQ(d.width, 0);
    ASSERT_EQ(dev_place(&d, 3, 2), 0);
    ASSERT_EQ(dev_place(&d, 1, 1), 0);
    EXPECT_EQ(d.row, 4) << "without pages a row above is the next one";
    dev_close(&d);
    // Negative options are clamped the same way when the device is opened.
    ASSERT_EQ(dev_open("neg.txt /LP:-5 /WD:-2", &d), 0);
    EXPECT_EQ(d.lines, 0);
    EXPECT_EQ(d.width, 0);
    dev_close(&d);
}

TEST_F(DeviceTest, CharacterSetsAndControlCodes) {
    // Printer 1's record: slot 0 (0x0F) "<c>", slots 1, 3 "<r1>" "<r3>",
    // width 40, lines 30.
    std::string cfg(160, ' ');
    // A 160-byte header whose first line holds ten comma-separated entries; printer 1's 96-byte
    // record follows it at once.
    cfg.replace(0, 20, "a,b,c,d,e,f,g,h,i,j\r");
    std::string rec(96, '\0');
    rec.replace(0, 3, "<c>");
    // Control sequence slots are 8 bytes apart, so slot 1 starts at 8 and slot 3 at 24; the width
    // is the byte at 80 and the lines the byte at 88.
    rec.replace(8, 4, "<r1>");
    rec.replace(24, 4, "<r3>");
    rec[80] = 40;
    rec[88] = 30;
    dir_.put("data/QVPRNP00.DAT", cfg + rec);
    dev_reset();
    ASSERT_EQ(eval("LPT1$='port.prn'"), "port.prn");
    OutputDevice d;
    ASSERT_EQ(dev_open("LPT1", &d), 0);
    EXPECT_EQ(d.width, 40);
    EXPECT_EQ(d.lines, 30);
    // Three printable bytes move the column from 1 to 4; the 0x0F between them is sent as slot 0
    // and takes no column.
    ASSERT_EQ(dev_write(&d, "\xF1\x0F" "a\xE9"), 0);
    EXPECT_EQ(d.col, 4) << "a control code takes no column";
    ASSERT_EQ(dev_finish(&d), 0);
    ASSERT_EQ(dev_close(&d), 0);
    // Opening sends slots 1 and 3, the two non-ASCII bytes are translated rather than copied, and
    // dev_finish sends slot 1 once more.
    EXPECT_EQ(file("port.prn"), "<r1><r3>\xA4<c>a\x82<r1>");
    // In a text file the letters stay and the control character is a blank.
    ASSERT_EQ(dev_open("plain.txt", &d), 0);
    ASSERT_EQ(dev_write(&d, "\xF1\x0F" "a\x14"), 0);
    ASSERT_EQ(dev_close(&d), 0);
    // In a plain file 0x0F becomes a blank while 0x14 leaves nothing.
    EXPECT_EQ(file("plain.txt"), "\xF1 a");
}

TEST_F(DeviceTest, ShortConfigurationFileGivesTheBuiltInRecord) {
    // 200 bytes cannot hold the 160-byte header and a 96-byte record, so the built-in sizes of 72
    // and 80 apply.
    dir_.put("data/QVPRNP00.DAT", std::string(200, '\x07'));
    dev_reset();
    ASSERT_EQ(eval("LPT1$='short.prn'"), "short.prn");
    OutputDevice d;
    ASSERT_EQ(dev_open("LPT1", &d), 0);
    EXPECT_EQ(d.lines, 72);
    EXPECT_EQ(d.width, 80);
    dev_close(&d);
    EXPECT_EQ(file("short.prn"), "") << "no control codes from beyond the file";
}

TEST_F(DeviceTest, LogFilesGrowTextFilesAreReplaced) {
    for (int i = 0; i < 2; i++) {
        // The same two devices are written twice: the .log file keeps both runs, the .txt file
        // only the last.
        ASSERT_EQ(run("DEVICE 'run.log'\nDPRINT 'line'\nENDDEVICE\nDEVICE 'run.txt'\nDPRINT 'line'\nENDDEVICE\n"), 0);
    }
    EXPECT_EQ(file("run.log"), "lineline");
    EXPECT_EQ(file("run.txt"), "line");
    // A file in a folder that does not exist: 164, nothing pushed.
    EXPECT_EQ(run("DEVICE 'nofolder/x.txt'\n"), ier::FileNotFound);
    EXPECT_EQ(eval("_STAT"), "164");
    EXPECT_EQ(dev_depth(), 0);
}

TEST_F(DeviceTest, PrintToFileMode) {
    env_set(env::CommandLine, "/opt/qv/ledger /MODE:PRNTOFILE");
    // With /MODE:PRNTOFILE the LPT2 port writes to unixprn.txt in the working folder.
    ASSERT_EQ(run("DEVICE 'LPT2'\nDPRINT 'two'\nENDDEVICE\n"), 0);
    env_set(env::CommandLine, "/opt/qv/ledger");
    // lp0 then adds to the same file rather than replacing it, giving "two-zero".
    ASSERT_EQ(run("DEVICE 'lp0'\nDPRINT '-zero'\nENDDEVICE\n"), 0);
    EXPECT_EQ(file("unixprn.txt"), "two-zero");
}

TEST_F(DeviceTest, TheStackOfSeven) {
    std::string proc;
    for (int i = 1; i <= 7; i++) proc += "DEVICE 'd" + std::to_string(i) + ".txt'\n";
    // The seven devices stay pushed after the procedure ends, since the stack outlives each run.
    ASSERT_EQ(run(proc), 0);
    EXPECT_EQ(dev_depth(), 7);
    // An eighth push is refused with DATAOUTBOUND and changes nothing.
    EXPECT_EQ(run("DEVICE 'd8.txt'\n"), ier::DATAOUTBOUND);
    EXPECT_EQ(dev_depth(), 7);
    // DPRINT writes to the top device only, so d7.txt alone gets the text.
    ASSERT_EQ(run("DPRINT 'top'\nENDDEVICE\n"), 0);
    EXPECT_EQ(file("d7.txt"), "top");
    dev_close_all();
    // With the stack empty, DPRINT, ENDDEVICE and DLOCATE each fail with DATAOUTBOUND.
    EXPECT_EQ(run("DPRINT 'x'\n"), ier::DATAOUTBOUND);
    EXPECT_EQ(run("ENDDEVICE\n"), ier::DATAOUTBOUND);
    EXPECT_EQ(run("DLOCATE 1,1\n"), ier::DATAOUTBOUND);
    // Without a selection window a blank DEVICE is a cancel: 122 in _STAT,
    // nothing opened, the procedure goes on.
    ASSERT_EQ(run("DEVICE ''\nA=1\n"), 0);
    EXPECT_EQ(eval("_STAT"), "122");
    EXPECT_EQ(eval("A"), "1");
    EXPECT_EQ(dev_depth(), 0);
}

TEST_F(DeviceTest, SerialLineOnAPseudoTerminal) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string slave = ptsname(master);
    // QV_COM1 tells the device layer which file is line COM1, here the slave side of the
    // pseudo-terminal.
    setenv("QV_COM1", slave.c_str(), 1);
    OutputDevice d;
    ASSERT_EQ(dev_open("COM1:9600,N,8,1", &d), 0);
    ASSERT_EQ(dev_write(&d, "hello"), 0);
    char buf[64] = {};
    ssize_t n = read(master, buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "hello");
    termios t{};
    int fd = open(slave.c_str(), O_RDWR | O_NOCTTY);
    if (fd >= 0) {  // exclusive: root may still look
        ASSERT_EQ(tcgetattr(fd, &t), 0);
        // The options after "COM1:" set the line to 9600 baud and 8 data bits.
        EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        close(fd);
    }
    // Nobody reads: the line fills and a write passes its deadline.
    IER st = 0;
    std::string chunk(256, 'z');
    // At most 4000 writes of 256 bytes, stopping at the first non-zero status, which must be
    // DEVICETIMEOUT.
    for (int i = 0; i < 4000 && st == 0; i++) st = dev_write_raw(&d, chunk);
    EXPECT_EQ(st, ier::DEVICETIMEOUT);
    dev_close(&d);
    close(master);
    unsetenv("QV_COM1");
    // COM2 has no QV_COM2 variable, so opening it fails.
    ASSERT_NE(dev_open("COM2:9600,N,8,1", &d), 0) << "no such line";
}

// A spooler made of two scripts first on PATH.
class SpoolTest : public DeviceTest {
protected:
    // The fake lpstat lists office and lab and names office as default unless a nodefault file
    // exists; the fake lp records its arguments, copies its last argument to job, and exits 1 if a
    // fail file exists.
    void SetUp() override {
        DeviceTest::SetUp();
        bin_ = dir_.path + "/bin";
        dir_.put("bin/lpstat", "#!/bin/sh\n[ \"$1\" = -e ] && { echo office; echo lab; exit 0; }\n"
                               "[ -f \"$(dirname \"$0\")/nodefault\" ] && { echo 'no system default destination'; exit 0; }\n"
                               "echo 'system default destination: office'\n");
        dir_.put("bin/lp", "#!/bin/sh\nd=$(dirname \"$0\")\necho \"$@\" > \"$d/args\"\n"
                           "for f; do last=$f; done\ncp \"$last\" \"$d/job\"\n[ -f \"$d/fail\" ] && exit 1\nexit 0\n");
        chmod((bin_ + "/lp").c_str(), 0755);
        chmod((bin_ + "/lpstat").c_str(), 0755);
        const char* p = std::getenv("PATH");
        old_path_ = p ? p : "";
        // The fake tools come first on PATH; TearDown restores the old PATH.
        setenv("PATH", (bin_ + ":" + old_path_).c_str(), 1);
        // With this compatibility bit a queue name classifies as a spooler, and WINPRN gets 0x80
        // here instead of the 0x81 it gets in TextsAndKinds.
        sysv_set(sysv::SYSCOMPAT, sysbit_value(SysCompatBit::WindowsPrinters));
    }
    void TearDown() override {
        setenv("PATH", old_path_.c_str(), 1);
        sysv_set(sysv::SYSCOMPAT, 0);
        DeviceTest::TearDown();
    }
    std::string bin_, old_path_;
};

TEST_F(SpoolTest, RawJobsGoToTheQueue) {
    EXPECT_EQ(dev_classify("office"), 0x90);
    EXPECT_EQ(dev_classify("nowhere.txt"), 0x81);
    EXPECT_EQ(dev_classify("WINPRN"), 0x80);
    ASSERT_EQ(run("DEVICE 'office'\nDPRINT 'Factura 1'\nENDDEVICE\n"), 0);
    std::string args = dir_.read("bin/args");
    // A queue job is passed to lp as raw data, and the job file holds exactly the printed bytes.
    EXPECT_NE(args.find("-d office -o raw"), std::string::npos) << args;
    EXPECT_EQ(dir_.read("bin/job"), "Factura 1");
    std::string def;
    EXPECT_EQ(spool_default(&def), 0);
    EXPECT_EQ(def, "office");
    dir_.put("bin/nodefault", "");
    // Without a "system default destination:" line there is no default, and the result is
    // INTERNALERROR.
    EXPECT_EQ(spool_default(&def), ier::INTERNALERROR);
    dir_.put("bin/fail", "");
    // When lp fails, ENDDEVICE returns DEVICEIOERROR but the device is still popped.
    EXPECT_EQ(run("DEVICE 'lab'\nDPRINT 'x'\nENDDEVICE\n"), ier::DEVICEIOERROR);
    EXPECT_EQ(dev_depth(), 0);
}

}  // namespace
}  // namespace rt
