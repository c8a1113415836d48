// Menu files and the main window on the headless window system: the PMT and
// PPN forms read into menu lines, sections that reach themselves, the
// command table's limit, and menu commands run in child instances.
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/wnd.h"
#include "runtime/core/assembly.h"
#include "runtime/core/env.h"
#include "runtime/core/hooks.h"
#include "runtime/core/msgbox.h"
#include "runtime/core/scratch.h"
#include "runtime/core/startup.h"
#include "runtime/core/status.h"
#include "runtime/core/sysbits.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/layer.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/layer.h"
#include "runtime/expr/vars.h"
#include "runtime/script/layer.h"
#include "runtime/script/child.h"
#include "runtime/script/programs.h"
#include "runtime/expr/fnlib.h"
#include "runtime/script/proc.h"
#include "runtime/ui/layer.h"
#include "runtime/ui/menufile.h"
#include "runtime/ui/screen.h"
#include "runtime/ui/shell.h"
#include "runtime/ui/wm.h"
#include "tests/support/rtfixture.h"

namespace rt {
namespace {

using namespace plat;
using test::str;

// The layers of the ledger's main window.
const Layer* const kLayers[] = {&kLayerCore, &kLayerExpr, &kLayerScript, &kLayerSql,
                                &kLayerUi,   &kLayerScreens, &kLayerShell};

class MenuTest : public test::RtTest {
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
        child_set_executable("");
        script_done();
        vars_done();
        RtTest::TearDown();
    }
    // Reads the menu named in the test's folder.
    IER read(const std::string& name, std::vector<std::string>* lines) {
        test::InFolder in(dir_.path);
        return menu_read(sr(name), lines);
    }
    ScratchMark m_ = 0;
    test::TempDir dir_;
};

// ------------------------------------------------------------ menu files

struct FileCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;
    IER status;
    std::vector<std::string> lines;  // expected lines, or the detail's parts on a failure
};

TEST_F(MenuTest, MenuFilesGiveTheirLines) {
    const FileCase cases[] = {
        {"pmt_alone",
         {{"M.PMT", "Files\r\n\tAccounts,MantMain COCTA\r\n\tJournal,PrcExec day.prc\r\nHelp\r\n\tAbout,Help About\r\n"}},
         0,
         {"Files", "\tAccounts,MantMain COCTA", "\tJournal,PrcExec day.prc", "Help", "\tAbout,Help About"}},
        {"pmt_wins_over_ppn",
         {{"M.PMT", "Mine\r\n\tOne,Help About\r\n"}, {"M.PPN", " 1 CALLER$='2'\r\n 2 MENU$='Other,Two'\r\n"}},
         0,
         {"Mine", "\tOne,Help About"}},
        {"ppn_caller_exec_load",
         {{"M.PPN",
           " 1 CALLER$='2,0,3'\r\n"
           " 2 MENU$='Files,Accounts,Journal'\r\n"
           " 2 EXEC$=\"'MantMain COCTA'\"\r\n"
           " 2 LOAD$=\",'MORE.PPN,5'\"\r\n"
           " 3 MENU$='Help,About'\r\n"
           " 3 EXEC$=\"'Help About'\"\r\n"},
          {"MORE.PPN", " 5 MENU$='Daily,Monthly'\r\n 5 EXEC$=\"'PrcExec day.prc','PrcExec month.prc'\"\r\n"}},
         0,
         {"Files", "\tAccounts,MantMain COCTA", "\tJournal", "\t\tDaily,PrcExec day.prc",
          "\t\tMonthly,PrcExec month.prc", "Help", "\tAbout,Help About"}},
        {"ppn_numbers_from_the_prefix",  // no EXEC$: the caller's text and the base number give them
         {{"M.PPN",
           " 1 CALLER$='2'\r\n 2 MENU$='Lists,More'\r\n 2 LOAD$=\"'M.PPN,4'\"\r\n"
           " 4 MENU$='A,B'\r\n"}},
         0,
         {"Lists", "\tMore", "\t\tA,1,1", "\t\tB,1,2"}},
        {"ppn_old_names",
         {{"M.PPN", " 1 MODULOS$='2'\r\n 2 SUBMENU$='Old,One,Two'\r\n"}}, 0, {"Old", "\tOne,1", "\tTwo,2"}},
        {"ppn_section_reaches_itself",
         {{"M.PPN", " 1 CALLER$='2'\r\n 2 CALLER$='3'\r\n 3 CALLER$='2'\r\n"}}, ier::BADINPUTDATA, {"M.PPN", ",2"}},
        {"ppn_load_cycle_across_files",
         {{"M.PPN", " 1 CALLER$='2'\r\n 2 MENU$='T,X'\r\n 2 LOAD$=\"'B.PPN,3'\"\r\n"},
          {"B.PPN", " 3 MENU$='U,Y'\r\n 3 LOAD$=\"'M.PPN,2'\"\r\n"}},
         ier::BADINPUTDATA,
         {"M.PPN", ",2"}},
        {"ppn_missing_section", {{"M.PPN", " 1 CALLER$='7'\r\n"}}, ier::FileNotFound, {"M.PPN", ",7"}},
        {"no_menu_file", {}, 0, {}},
    };
    for (const FileCase& c : cases) {
        test::TempDir d;
        dir_.path.swap(d.path);
        for (const auto& f : c.files) dir_.put(f.first, f.second);
        std::vector<std::string> lines;
        IER st = read("M", &lines);
        EXPECT_EQ(st, c.status) << c.name;
        if (c.status == 0) {
            EXPECT_EQ(lines, c.lines) << c.name;
        } else {
            std::string detail = str(err_detail_get());
            for (const std::string& part : c.lines) EXPECT_NE(detail.find(part), std::string::npos) << c.name << ": " << detail;
        }
        EXPECT_FALSE(sysbit(CompatBit::MenuCompatible)) << c.name << ": the old names outlive the reading";
        dir_.path.swap(d.path);
    }
}

TEST_F(MenuTest, PpnChainDeeperThanTheLimitStops) {
    std::string ppn = " 1 CALLER$='2'\r\n";
    for (int s = 2; s <= 40; s++) ppn += (s < 10 ? " " : "") + std::to_string(s) + " CALLER$='" + std::to_string(s + 1) + "'\r\n";
    dir_.put("M.PPN", ppn);
    std::vector<std::string> lines;
    EXPECT_EQ(read("M", &lines), ier::BADINPUTDATA);
    EXPECT_NE(str(err_detail_get()).find("too deep"), std::string::npos) << str(err_detail_get());
}

// ------------------------------------------------------------ the table

TEST_F(MenuTest, BuildGivesIdsFromFifteenHundredAndKeepsTwoHundred) {
    std::vector<std::string> lines{"Files"};
    for (int i = 0; i < 205; i++) lines.push_back("\tEntry " + std::to_string(i) + ",PrcExec p" + std::to_string(i) + ".prc");
    MenuTable t;
    ASSERT_EQ(menu_build(lines, &t), 0);
    ASSERT_EQ(t.commands.size(), 200u);
    ASSERT_EQ(t.items.size(), 201u);
    EXPECT_EQ(t.items[1].id, 1500);
    EXPECT_EQ(t.items[200].id, 1699);
    EXPECT_EQ(t.items[200].text, "Entry 199");
    EXPECT_EQ(t.commands[199], "PrcExec p199.prc");
}

TEST_F(MenuTest, BuildLevels) {
    const struct {
        std::vector<std::string> lines;
        std::vector<int> levels;
    } cases[] = {
        {{"A", "\tB,x", "C", "\tD", "\t\tE,y"}, {0, 1, 0, 1, 2}},
        {{"A", "\t\t\tB,x", "\t\tC,y"}, {0, 1, 1}},      // a jump of three counts as one
        {{"A,x", "\tB,y"}, {0, 0}},                      // nothing opens under a command
        {{"\tA", "B"}, {0, 0}},                          // the first line is on the bar
    };
    for (const auto& c : cases) {
        MenuTable t;
        ASSERT_EQ(menu_build(c.lines, &t), 0);
        std::vector<int> got;
        for (const WndMenuItem& m : t.items) got.push_back(m.level);
        EXPECT_EQ(got, c.levels) << c.lines[0];
    }
}

// ------------------------------------------------------------ running

// Thirty-two children run (each notes its start and waits for a file); the
// thirty-third command is refused with 168 and starts nothing.
TEST_F(MenuTest, TheThirtyThirdChildIsRefused) {
    test::BoxRecorder boxes;
    std::string go = dir_.path + "/go", started = dir_.path + "/started";
    std::string script = dir_.put("child.sh", "#!/bin/sh\necho x >> '" + started + "'\nwhile [ ! -e '" + go +
                                                  "' ]; do sleep 0.05; done\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    child_set_executable(script);
    std::string pmt = "Work\r\n";
    for (int i = 0; i < kChildrenMax + 1; i++) pmt += "\tEntry " + std::to_string(i) + ",MantMain X" + std::to_string(i) + "\r\n";
    dir_.put("M.PMT", pmt);
    {
        test::InFolder in(dir_.path);
        ASSERT_EQ(shell_open(sr("M")), 0);
    }
    ASSERT_NE(shell_window(), 0);
    ASSERT_EQ(shell_command_count(), kChildrenMax + 1);
    for (int i = 0; i < kChildrenMax; i++) ASSERT_EQ(shell_run_command(i), 0) << i;
    EXPECT_EQ(child_count(), kChildrenMax);
    EXPECT_EQ(shell_run_command(kChildrenMax), ier::DATAOUTBOUND);
    EXPECT_EQ(child_count(), kChildrenMax);
    ASSERT_FALSE(boxes.boxes.empty());
    // The close box is refused while they run, with the count.
    EXPECT_FALSE(close_request());
    EXPECT_NE(boxes.boxes.back().text.find("32"), std::string::npos) << boxes.boxes.back().text;
    // Each child that started wrote its line: 32, and no 33rd appears.
    auto lines = [&] {
        std::ifstream f(started);
        int n = 0;
        for (std::string l; std::getline(f, l);) n++;
        return n;
    };
    for (int k = 0; k < 200 && lines() < kChildrenMax; k++) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(lines(), kChildrenMax);
    dir_.put("go", "");
    for (int k = 0; k < 400 && child_count() > 0; k++) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(child_count(), 0);
}

// The Menu type opens a main window of its own until it is closed; a
// second one in the same process is refused.
TEST_F(MenuTest, MenuProgramRunsUntilClosed) {
    test::BoxRecorder boxes;
    boxes.answer = box::Yes;
    dir_.put("SUB.PMT", "Other\r\n\tOne,Help About\r\n");
    test::InFolder in(dir_.path);
    ASSERT_EQ(wnd_script_set("F10 Enter Close"), WND_OK);
    EXPECT_EQ(run_command(sr("Menu SUB")), 0);
    EXPECT_EQ(shell_window(), 0) << "the window stays after the close";
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].caption, "About Box");
    EXPECT_NE(boxes.boxes[1].text.find("Close Program"), std::string::npos) << boxes.boxes[1].text;
    ASSERT_EQ(shell_open(sr("SUB")), 0);
    EXPECT_EQ(run_command(sr("Menu SUB")), ier::BADINPUTDATA);
}

// Help and FontSet run here; so does everything while OUTPUT records.
TEST_F(MenuTest, HelpCommandsRunInThisProcess) {
    test::BoxRecorder boxes;
    child_set_executable("/nonexistent/program");
    dir_.put("M.PMT", "Help\r\n\tAbout,Help About\r\n\tPage,Help PAGES.HLP,3\r\n\tMissing,Help PAGES.HLP,9\r\n");
    dir_.put("PAGES.HLP", " 3 Taxes\r\n 3 Line one\r\n 3 Line two\r\n");
    test::InFolder in(dir_.path);
    ASSERT_EQ(shell_open(sr("M")), 0);
    ASSERT_EQ(shell_run_command(0), 0);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "About Box");
    ASSERT_EQ(shell_run_command(1), 0);
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].caption, "Taxes");
    EXPECT_EQ(boxes.boxes[1].text, "Line one\r\nLine two");
    EXPECT_EQ(shell_run_command(2), ier::FileNotFound);
    EXPECT_EQ(child_count(), 0);
}

// ------------------------------------------------------------ F1

class ToolsTest : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        dir_.put("PAGES.HLP",
                 " 1 Name help\r\n 1 Type the name\r\n 1 as on the invoice\r\n"
                 "0101 Long help\r\n0101 From a numbered page\r\n");
    }
    AcceptResult accept(const std::string& list, const std::string& keys) {
        test::InFolder in(dir_.path);
        EXPECT_EQ(wnd_script_set(keys), WND_OK) << keys;
        return accept_window(sr_empty(), sr(list));
    }
};

TEST_F(ToolsTest, F1ShowsTheHelpPageOfTheField) {
    const struct {
        const char* help;
        const char* keys;
        const char* caption;
        const char* text;
    } cases[] = {
        // one item: the file, and the field number after a comma
        {"PAGES.HLP", "F1 Esc", "Name help", "Type the name\r\nas on the invoice"},
        // a file and a section: the field number in two digits after it
        {"PAGES.HLP,1", "F1 Esc", "Long help", "From a numbered page"},
        // field 2 has no page
        {"PAGES.HLP", "Tab F1 Esc", "Help Pages", "Help Page not defined\r\nPAGES.HLP,2"},
    };
    for (const auto& c : cases) {
        test::BoxRecorder boxes;
        accept(std::string("'Name:':'A10','City:':'A10' /HELP$=\"") + c.help + "\"", c.keys);
        ASSERT_EQ(boxes.boxes.size(), 1u) << c.help << " " << c.keys;
        EXPECT_EQ(boxes.boxes[0].caption, c.caption) << c.help;
        EXPECT_EQ(boxes.boxes[0].text, c.text) << c.help;
    }
}

// The calculator adds what is entered in Kgs to Tot: 2, then 3 in its
// place, leave 5, which goes into the field F1 was pressed in.
TEST_F(ToolsTest, TheCalculatorPutsItsTotalIntoTheField) {
    test::BoxRecorder boxes;
    AcceptResult r = accept("'Weight:':'N10' /WINDOWS$=\"Calculator\"",
                            "F1 \"2\" S-Tab Bksp \"3\" C-End C-End");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.values, "'5'") << "boxes: " << boxes.boxes.size();
}

TEST_F(ToolsTest, SeveralEntriesAreOfferedInAPopup) {
    test::BoxRecorder boxes;
    // Help and the calculator: Down Enter takes the second, the calculator.
    AcceptResult r = accept("'Weight:':'N10' /HELP$=\"PAGES.HLP\":WINDOWS$=\"Calculator\"",
                            "F1 Down Enter \"4\" C-End C-End");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.values, "'4'");
    EXPECT_TRUE(boxes.boxes.empty());
}

// Attached windows of the field: the last item is a condition unless it is
// quoted; a Help text with About shows the About box.
TEST_F(ToolsTest, AttachedWindowsOfTheField) {
    {
        test::BoxRecorder boxes;
        accept("'Weight:':'N10' /WINDOWS$=\"Help About;'Calculator'\"", "F1 Enter Esc");
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].caption, "About Box");
    }
    {
        // "1==1" is the condition: Help About is the one entry, run at once.
        test::BoxRecorder boxes;
        accept("'Weight:':'N10' /WINDOWS$=\"Help About;1==1\"", "F1 Esc");
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].caption, "About Box");
    }
}

}  // namespace
}  // namespace rt
