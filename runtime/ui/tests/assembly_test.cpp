// The assembly of a program from its layers: the order of their needs, the
// lists it refuses, every port back to its default after a reset, command
// levels and program types shared by several layers, hook-slot defaults.
#include "runtime/core/assembly.h"

#include <iterator>
#include <string>
#include <vector>

#include "runtime/core/hooks.h"
#include "runtime/core/msgbox.h"
#include "runtime/core/startup.h"
#include "runtime/core/status.h"
#include "runtime/data/dict.h"
#include "runtime/data/layer.h"
#include "runtime/data/rec.h"
#include "runtime/expr/layer.h"
#include "runtime/report/device.h"
#include "runtime/report/layer.h"
#include "runtime/report/report.h"
#include "runtime/report/rptui.h"
#include "runtime/script/layer.h"
#include "runtime/script/proc.h"
#include "runtime/script/programs.h"
#include "runtime/ui/layer.h"
#include "runtime/ui/scriptwin.h"
#include "tests/support/rtfixture.h"

namespace rt {
namespace {

// These tests install lists of layers with asm_install and read the result back through
// asm_installed, asm_refusal, cmd_handler, asm_port and hk_get. Each layer names the layers it
// needs and brings command fills, program runners, port fills and hook fills. Layers go in by
// their needs, not by their place in the list. A list that cannot be installed is refused whole,
// and the refusal text says why. TearDown calls asm_reset after every test, so each test starts
// with default ports, no installed layers, an empty command chain and no program types.
const Layer* const kProgram[] = {&kLayerCore, &kLayerExpr, &kLayerScript, &kLayerSql,   &kLayerDict,
                                 &kLayerRec,  &kLayerUi,   &kLayerScreens, &kLayerReport, &kLayerReportUi};

// Layers of this test, above the procedures' layer.
std::string g_seen;
// Takes REPORT and EXPORT and writes its name into g_seen. For any other code it returns
// ier::NotMine, which lets dispatch go on to the next handler at the level: REPORT reaches this
// handler only after second_level7 has passed it on.
IER first_level7(int code, const ArgumentList&) {
    if (code != kw::REPORT && code != kw::EXPORT) return ier::NotMine;
    g_seen += "first ";
    return 0;
}
// Takes DOCPRINT and EXPORT. The later layer is asked first, so an EXPORT taken here never reaches
// first_level7.
IER second_level7(int code, const ArgumentList&) {
    if (code != kw::DOCPRINT && code != kw::EXPORT) return ier::NotMine;
    g_seen += "second ";
    return 0;
}
// Each runner returns its own value (11 or 12), so the result of prog_dispatch shows whose runner
// was picked.
IER first_runner(StrRef) { return 11; }
IER second_runner(StrRef) { return 12; }
void some_hook() {}

const CommandFill kFirstCommands[] = {{7, first_level7}};
// Both layers register Report, but only this one registers Copy, so Copy keeps this runner after
// kSecond is installed.
const RunnerFill kFirstRunners[] = {{ptype::Report, first_runner}, {ptype::Copy, first_runner}};
// Puts some_hook into hook slot 9, which the hook-slot test watches through a teardown and a
// rebuild of the stores.
const HookFill kFirstHooks[] = {{9, some_hook}};
// Needs "script", so it installs only when script is already in or is in the same list.
const Layer kFirst = {.name = "first",
                      .needs = "script",
                      .commands = kFirstCommands,
                      .runners = kFirstRunners,
                      .hooks = kFirstHooks};
const CommandFill kSecondCommands[] = {{7, second_level7}};
const RunnerFill kSecondRunners[] = {{ptype::Report, second_runner}};
// Needs "first": a list without kFirst is refused with "layer second needs first".
const Layer kSecond = {.name = "second", .needs = "first", .commands = kSecondCommands, .runners = kSecondRunners};

// Lists that cannot be installed.
const Layer kRoundA = {.name = "round-a", .needs = "core,round-b"};
// round-a and round-b need each other, and the list is refused as "needs itself".
const Layer kRoundB = {.name = "round-b", .needs = "round-a"};
// The port number lies 40 past port::Count, and the list is refused with "fills port".
const PortFill kStrayPorts[] = {{port::Count + 40, any_fn(some_hook)}};
const Layer kStray = {.name = "stray", .needs = "core", .ports = kStrayPorts};
// Brings commands with only core beneath it, and the list is refused as "no command chain".
const Layer kNoChain = {.name = "no-chain", .needs = "core", .commands = kFirstCommands};
// Seven more level-7 handlers: with the one from kFirst and the one from kSecond that makes 9,
// which gives the refusal "command level 7 holds 9 handlers".
const CommandFill kCrowd[] = {{7, first_level7}, {7, first_level7}, {7, first_level7}, {7, first_level7},
                              {7, first_level7}, {7, first_level7}, {7, first_level7}};
const Layer kCrowded = {.name = "crowded", .needs = "second", .commands = kCrowd};

class AssemblyTest : public test::RtTest {
protected:
    // Resets the assembly before the base teardown, so no layer, port or hook carries over into
    // the next test.
    void TearDown() override {
        asm_reset();
        RtTest::TearDown();
    }
};

TEST_F(AssemblyTest, LayersGoInByTheirNeedsWhateverTheOrderOfTheList) {
    const Layer* const reversed[] = {&kLayerReportUi, &kLayerReport, &kLayerScreens, &kLayerUi, &kLayerRec, &kLayerDict,
                                     &kLayerSql,    &kLayerScript,  &kLayerExpr, &kLayerCore};
    ASSERT_EQ(asm_install(reversed), 0) << asm_refusal();
    for (const Layer* l : kProgram) EXPECT_TRUE(asm_installed(l->name)) << l->name;
    // At a shared level the layer that builds on the other is tried first.
    EXPECT_EQ(cmd_handler(1, 0), rec_command);
    EXPECT_EQ(cmd_handler(1, 1), dict_command);
    // Index 2 at level 1 is empty: rec and dict are the only handlers there.
    EXPECT_EQ(cmd_handler(1, 2), nullptr);
    EXPECT_EQ(cmd_handler(2, 0), script_commands);
    EXPECT_NE(cmd_handler(2, 1), nullptr) << "the runtime's own level 2 behind the window system's";
    EXPECT_EQ(cmd_handler(0, 0), dev_command) << "the devices in front of the runtime's own level 0";
    EXPECT_NE(cmd_handler(0, 1), nullptr);
    EXPECT_EQ(cmd_handler(3, 0), rptui_command) << "the interactive REPORT in front of the engine's";
    EXPECT_EQ(cmd_handler(3, 1), rpt_command);
    // A list that names installed layers again passes them over.
    ASSERT_EQ(asm_install(kProgram), 0);
    EXPECT_EQ(cmd_handler(1, 2), nullptr);
}

TEST_F(AssemblyTest, AListWithANeedNotThereIsRefusedWhole) {
    struct Case {
        std::vector<const Layer*> list;
        std::string why;
    };
    const Case cases[] = {
        {{&kLayerCore, &kLayerExpr, &kLayerScript, &kLayerDict, &kLayerRec}, "layer rec needs sql"},
        {{&kLayerUi}, "layer ui needs core"},
        {{&kLayerCore, &kLayerExpr, &kLayerScript, &kLayerUi, &kLayerScreens}, "layer screens needs sql"},
        {{&kLayerCore, &kRoundA, &kRoundB}, "needs itself"},
        {{&kLayerCore, &kStray}, "fills port"},
        {{&kLayerCore, &kNoChain}, "no command chain"},
        {{&kLayerCore, &kLayerExpr, &kSecond}, "layer second needs first"},
    };
    for (const Case& c : cases) {
        // Every refusal of a need, a cycle, a port or a missing chain returns ier::INTERNALERROR.
        EXPECT_EQ(asm_install(c.list), ier::INTERNALERROR) << c.why;
        EXPECT_NE(std::string(asm_refusal()).find(c.why), std::string::npos) << asm_refusal();
        // The refusal is whole: no layer of the list stays installed, not even core.
        for (const Layer* l : c.list) EXPECT_FALSE(asm_installed(l->name)) << c.why << ": " << l->name;
        // An empty slot 0 at level 0 shows that core's handlers were taken out again.
        EXPECT_EQ(cmd_handler(0, 0), nullptr) << c.why;
    }
    // A level holds kCmdHandlersMax handlers: a list that would put nine at
    // level 7 is refused.
    const Layer* const crowded[] = {&kLayerCore, &kLayerExpr, &kLayerScript, &kFirst, &kSecond, &kCrowded};
    // Too many handlers at a level is a different status, ier::DATAOUTBOUND, not the INTERNALERROR
    // of the need checks.
    EXPECT_EQ(asm_install(crowded), ier::DATAOUTBOUND);
    EXPECT_EQ(asm_refusal(), "command level 7 holds 9 handlers");
    EXPECT_FALSE(asm_installed("first"));
    // What is installed already counts for the needs of a later list.
    const Layer* const below[] = {&kLayerCore, &kLayerExpr};
    const Layer* const above[] = {&kLayerScript};
    ASSERT_EQ(asm_install(below), 0);
    // core and expr from the earlier install meet script's needs. A successful install also clears
    // the refusal text, as the next checks show.
    EXPECT_EQ(asm_install(above), 0) << asm_refusal();
    EXPECT_TRUE(asm_installed("script"));
    EXPECT_EQ(asm_refusal(), "");
}

// Every port of the system: the layer that keeps it, and whether the
// programs' layers fill it (a port nobody fills keeps its default).
struct PortRow {
    int port;
    std::string_view owner;
    bool filled;
};
constexpr PortRow kPorts[] = {
    {port::WindowInstance, "core", true},
    {port::LoadDictionary, "core", true},
    {port::LoadFonts, "core", true},
    {port::AboutBox, "core", true},
    {port::OpenMainWindow, "core", false},
    {port::MessageLoop, "core", true},
    {port::RunningChildren, "core", true},
    {port::Substitute, "core", true},
    {port::ProgramType, "core", true},
    {port::Dispatch, "core", true},
    {port::Eval, "core", true},
    {port::ProgramRun, "core", false},
    {port::MsgBox, "core", true},
    {port::FieldResolve, "expr", true},
    {port::FieldRead, "expr", true},
    {port::FieldWrite, "expr", true},
    {port::FieldNames, "expr", true},
    {port::RecFileNumber, "expr", true},
    {port::RecCount, "expr", true},
    {port::RecFind, "expr", true},
    {port::RecRelate, "expr", false},
    {port::RecLocate, "expr", true},
    {port::RecSelect, "expr", false},
    {port::RecKeyText, "expr", true},
    {port::RecLastStatus, "expr", true},
    {port::RecFieldChars, "expr", true},
    {port::ScrPump, "script", true},
    {port::ScrCancelRequested, "script", true},
    {port::ScrOpenStructures, "script", true},
    {port::ScrRestoreStructures, "script", true},
    {port::ScrRestoreSelections, "script", false},
    {port::ScrCloseProgress, "script", true},
    {port::ScrProgressOpen, "script", true},
    {port::ScrCloseScriptWindows, "script", true},
    {port::ScrPrint, "script", false},
    {port::ScrWaitKey, "script", true},
    {port::Chooser, "script", true},
    {port::ChildLauncher, "script", true},
    {port::SqlDialog, "sql", true},
    {port::SqlStatement, "sql", false},
    {port::RelUpdate, "rec", false},
    {port::RelPresent, "rec", false},
    {port::UiFieldEditable, "ui", true},
    {port::UiFieldCheck, "ui", true},
    {port::UiFieldStore, "ui", true},
    {port::UiDefaultHandler, "ui", false},
    {port::DevShowReport, "report", true},
    {port::DevSelect, "report", true},
    {port::DevChoosePrinter, "report", true},
    {port::UiDocPrint, "screens", true},
    {port::NavOrderUnique, "screens", false},
};
// A row count equal to port::Count means a new port cannot be left out of the table. The loop
// below also checks that the rows follow port order.
static_assert(std::size(kPorts) == size_t(port::Count), "a row for every port");

void print_nowhere(int, int, StrRef) {}
int no_box(StrRef, StrRef, int) { return box::Ok; }

TEST_F(AssemblyTest, ResetPutsEveryPortBackToItsDefault) {
    ASSERT_EQ(asm_install(kProgram), 0) << asm_refusal();
    // What a test puts in by hand goes too.
    script_ports().print = print_nowhere;
    msgbox_set_port(no_box);
    for (int i = 0; i < port::Count; i++) {
        const PortRow& r = kPorts[i];
        ASSERT_EQ(r.port, i) << "rows in the order of the ports";
        EXPECT_EQ(asm_port_owner(r.port), r.owner) << r.port;
        // Only filled ports must differ from their default; unfilled ones are checked only after
        // the reset.
        if (r.filled) EXPECT_NE(asm_port(r.port), asm_port_default(r.port)) << r.port << " is filled";
    }
    asm_reset();
    for (const PortRow& r : kPorts) EXPECT_EQ(asm_port(r.port), asm_port_default(r.port)) << r.port;
    // The message-box port goes back to msgbox_stderr.
    EXPECT_EQ(msgbox_port(), msgbox_stderr);
    EXPECT_FALSE(asm_installed("core"));
    // The command chain and the program types are empty again.
    ArgumentList none;
    // With no command chain, dispatch answers ier::FEATUREREMOVED.
    EXPECT_EQ(cmd_dispatch(kw::MESSAGE, none), ier::FEATUREREMOVED);
    // The program type sits in the upper 16 bits of the code. With no runners registered, PrcExec
    // is refused with ier::BADINPUTDATA.
    EXPECT_EQ(prog_dispatch(uint32_t(ptype::PrcExec) << 16, sr("x")), ier::BADINPUTDATA);
}

TEST_F(AssemblyTest, TwoLayersAtOneCommandLevelAreBothReached) {
    const Layer* const list[] = {&kLayerCore, &kLayerExpr, &kLayerScript, &kFirst, &kSecond};
    ASSERT_EQ(asm_install(list), 0) << asm_refusal();
    ArgumentList none;
    struct Case {
        int code;
        IER want;
        std::string seen;
    };
    const Case cases[] = {
        {kw::REPORT, 0, "first "},
        {kw::DOCPRINT, 0, "second "},
        {kw::EXPORT, 0, "second "},  // both take it: the later layer is asked first
        {kw::FILESCAN, ier::SINTAXERROR, ""},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so g_seen holds only what that one dispatch reached.
        g_seen.clear();
        EXPECT_EQ(cmd_dispatch(c.code, none), c.want) << c.code;
        EXPECT_EQ(g_seen, c.seen) << c.code;
    }
    // Program types: the later layer's runner over the earlier one's.
    EXPECT_EQ(prog_dispatch(uint32_t(ptype::Report) << 16, sr("")), 12);
    EXPECT_EQ(prog_dispatch(uint32_t(ptype::Copy) << 16, sr("")), 11);
}

TEST_F(AssemblyTest, HookSlotDefaultsComeBackWithEveryBuildOfTheStores) {
    const Layer* const list[] = {&kLayerCore, &kLayerExpr, &kLayerScript, &kFirst};
    ASSERT_EQ(asm_install(list), 0) << asm_refusal();
    EXPECT_EQ(hk_get(9), some_hook);
    // Tearing down the stores empties slot 9. Building them again fills it once more from the
    // installed layers' hook fills.
    ASSERT_EQ(rt_stores_teardown(), 0);
    EXPECT_EQ(hk_get(9), nullptr);
    ASSERT_EQ(rt_stores_init(), 0);
    EXPECT_EQ(hk_get(9), some_hook);
    EXPECT_EQ(hk_get(hook::ExecProc), nullptr) << "slot 1 waits for the first compile";
    // After asm_reset no layer is left to fill slot 9, so it stays empty.
    asm_reset();
    EXPECT_EQ(hk_get(9), nullptr);
}

}  // namespace
}  // namespace rt
