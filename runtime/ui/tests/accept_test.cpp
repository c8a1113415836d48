// Screens and Accept windows on the headless window system: field names and
// places, storing and recomputing, moving and confirming, cancelling, the
// last values of a caption, conditions, answer files, the program types and
// the script commands.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/wnd.h"
#include "runtime/core/assembly.h"
#include "runtime/core/env.h"
#include "runtime/core/file.h"
#include "runtime/core/hooks.h"
#include "runtime/core/list.h"
#include "runtime/core/msgbox.h"
#include "runtime/core/scratch.h"
#include "runtime/core/startup.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/core/strtab.h"
#include "runtime/core/sysbits.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/data/layer.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fixed.h"
#include "runtime/expr/fnlib.h"
#include "runtime/expr/layer.h"
#include "runtime/expr/recport.h"
#include "runtime/expr/vars.h"
#include "runtime/script/layer.h"
#include "runtime/script/proc.h"
#include "runtime/script/programs.h"
#include "runtime/ui/layer.h"
#include "runtime/ui/scrimpl.h"
#include "runtime/ui/screen.h"
#include "runtime/ui/sevent.h"
#include "runtime/ui/swindow.h"
#include "runtime/ui/wctl.h"
#include "runtime/ui/wm.h"
#include "runtime/ui/wstack.h"
#include "tests/support/rtfixture.h"

namespace rt {
namespace {

using namespace plat;
using test::str;

// The layers a screen needs, as the programs install them.
const Layer* const kLayers[] = {&kLayerCore, &kLayerExpr, &kLayerScript, &kLayerSql, &kLayerUi, &kLayerScreens};

// Each test gets the runtime layers of kLayers installed, a headless 24 by 80 window system and a
// scratch mark; TearDown closes any answer file, clears INHND, releases the mark and undoes the
// layers, scripts and variables, so no window, variable or answer file of one test reaches the
// next.
class AcceptTest : public test::RtTest {
protected:
    void SetUp() override {
        RtTest::SetUp();
        // A refused install reports asm_refusal(), which names what the layers could not get;
        // nothing later in the test can run without them.
        ASSERT_EQ(asm_install(kLayers), 0) << asm_refusal();
        // The size is set before wnd_init, so the headless system starts with 24 rows and 80
        // columns, the screen against which the field places and widths below are measured.
        wnd_set_screen_size(24, 80);
        ASSERT_EQ(wnd_init(WND_HEADLESS), WND_OK);
        // Strings the test makes in scratch space stay valid until TearDown releases this mark.
        m_ = scr_mark();
    }
    void TearDown() override {
        // The answer file opened by input() is closed and INHND cleared before the layers go, so a
        // later test's Accept window is never replayed from this one's file.
        if (in_ != kBadHandle) f_close(in_);
        sysv_set(sysv::INHND, 0);
        scr_release(m_);
        asm_reset();
        script_done();
        vars_done();
        RtTest::TearDown();
    }
    // Queues the keys the headless window system will deliver; a script it cannot read fails the
    // test with the script in the message.
    static void keys(const std::string& script) { ASSERT_EQ(wnd_script_set(script), WND_OK) << script; }
    static void set_text(const char* name, const char* v) { ASSERT_EQ(var_assign(sr(name), Value::of_text(sr(v))), 0); }
    // Gives "?" when the variable cannot be read; a number comes back as num_plain text at the
    // current precision, so a quantity of 12 compares as "12".
    static std::string text(const char* name) {
        Value v;
        if (var_read(sr(name), &v)) return "?";
        return v.is_text() ? str(v.text) : str(num_plain(v.num, num_precis()));
    }
    // Unlike keys(), the script status is not checked here; the window then takes its keys from
    // that script, or from an answer file when INHND holds one.
    static AcceptResult accept(const std::string& caption, const std::string& list, const std::string& k) {
        wnd_script_set(k);
        return accept_window(sr(caption), sr(list));
    }
    // Answers come from this file, as option INPUT gives them.
    void input(const std::string& content) {
        // The file lives in the test's temporary folder; its handle is kept in in_ so TearDown can
        // close it.
        path_ = dir_.put("answers.txt", content);
        in_ = f_open(sr(path_), fmode::ReadOnly);
        ASSERT_NE(in_, kBadHandle);
        // Setting INHND to the open handle is what makes every following Accept window read its
        // answers from this file.
        sysv_set(sysv::INHND, static_cast<int16_t>(in_));
    }
    // Confirms are recorded in this file, as option OUTPUT asks.
    std::string output() {
        std::string p = dir_.path + "/out.txt";
        // The path is quoted inside /OUTPUT:'...' on the command line, as a program would get it;
        // the path is returned for slurp.
        EXPECT_EQ(env_set(env::CommandLine, "prog /OUTPUT:'" + p + "'"), 0);
        return p;
    }
    static std::string slurp(const std::string& p) {
        // Read in binary so the "\r\n" that ends each recorded answer line reaches the comparisons
        // unchanged.
        std::ifstream f(p, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    ScratchMark m_ = 0;
    test::TempDir dir_;
    std::string path_;
    uint16_t in_ = kBadHandle;
};

// ---------------------------------------------------------------- building

// The steps of screen_build, each with its cases.

TEST_F(AcceptTest, BuildStepParseRefusesWhatIsNoFieldList) {
    // Each case gives a field list, the status build_parse should return and, on success, how many
    // items it found.
    const struct {
        const char* list;
        IER status;
        size_t items;
    } cases[] = {
        {"'a':'A1','b':'N2'", 0, 2},
        {"'a':'A1' /FD$=X$", 0, 1},
        {"", ier::BADINPUTDATA, 0},
        {"'a':'A1',,'b'", ier::BADINPUTDATA, 0},  // an item without parts
    };
    for (auto& c : cases) {
        FieldSpec fs;
        // An option block after a blank (" /FD$=X$") counts as no item, so the second case has
        // one; an empty list or an empty item between two commas is refused with BADINPUTDATA.
        EXPECT_EQ(ui::build_parse(sr(c.list), &fs), c.status) << c.list;
        // A refusal leaves an error detail behind; clearing it keeps the next case's status and
        // detail its own.
        err_detail_clear();
        if (!c.status) {
            EXPECT_EQ(fs.items.size(), c.items) << c.list;
        }
    }
}

TEST_F(AcceptTest, BuildStepTypesGivesTypesLengthsAndPrompts) {
    // len is the stored length, maxc the characters taken and width the cells shown: "D10" takes
    // 10 but shows and stores 8, "A999" is cut to kFieldLengthMax in all three, "N0" and a bare
    // "A" give 1.
    const struct {
        const char* item;
        char type;
        int len, maxc, width, flags;
        const char* prompt;
    } cases[] = {
        {"'Name':'A20'", 'A', 20, 20, 20, 0, "Name"},
        {"'When':'D10'", 'D', 8, 10, 8, 0, "When"},  // a date shows in 8, takes the length given
        {"'Pin':'P6'", 'P', 6, 6, 6, sff::Password, "Pin"},
        {"'Zero':'N0'", 'N', 1, 1, 1, 0, "Zero"},
        {"'Big':'A999'", 'A', kFieldLengthMax, kFieldLengthMax, kFieldLengthMax, 0, "Big"},
        {"'Note':'A'", 'A', 1, 1, 1, 0, "Note"},
        {"'Bound':'A4':N$", 'A', 4, 4, 4, 0, "Bound"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.item);
        ui::ScreenLayout L;
        ASSERT_EQ(ui::build_parse(sr(c.item), &L.fs), 0);
        // build_types needs the items that build_parse filled into L.fs, so the two steps run in
        // that order.
        ASSERT_EQ(ui::build_types(L), 0);
        ASSERT_EQ(L.f.size(), 1u);
        const ui::ScreenField& f = L.f[0];
        EXPECT_EQ(f.type, c.type);
        EXPECT_EQ(f.len, c.len);
        EXPECT_EQ(f.maxc, c.maxc);
        EXPECT_EQ(f.width, c.width);
        EXPECT_EQ(f.flags, c.flags);
        EXPECT_EQ(f.item.prompt, c.prompt);
    }
    // a part 3 that names no variable, a data-file field of no file
    for (const char* bad : {"'Bad':'A4':'x y'", "'Free'"}) {
        ui::ScreenLayout L;
        ASSERT_EQ(ui::build_parse(sr(bad), &L.fs), 0);
        EXPECT_EQ(ui::build_types(L), ier::BADINPUTDATA) << bad;
        err_detail_clear();
    }
}

TEST_F(AcceptTest, BuildStepOptionsNameModeAndMarkTheFields) {
    // Expected name, edit mode, width, type and flags of one field after screen_build.
    struct Want {
        const char* name;
        int mode, width;
        char type;
        int flags;  // the bits looked at: Editable, Password, Alarm, Assign, Plain
    };
    const struct {
        const char* options;
        std::vector<Want> want;
    } cases[] = {
        {"", {{"_SCRF1$", 1, 5, 'A', sff::Editable | sff::Plain}, {"_SCRF2#", 2, 3, 'N', sff::Editable | sff::Plain}}},
        {" /FD$=X$", {{"X$", 1, 5, 'A', sff::Editable | sff::Plain}, {"_SCRF2#", 2, 3, 'N', sff::Editable | sff::Plain}}},
        {" /WIDTHS$=\"2,\":TYPES$=\",P\"",
         {{"_SCRF1$", 1, 2, 'A', sff::Editable | sff::Plain}, {"_SCRF2#", 2, 3, 'P', sff::Editable | sff::Plain | sff::Password}}},
        {" /HIDDEN$=_SCRF1$", {{"_SCRF1$", kEditHidden, 5, 'A', sff::Plain}, {"_SCRF2#", 2, 3, 'N', sff::Editable | sff::Plain}}},
        {" /NOEDIT$=_SCRF2#", {{"_SCRF1$", 1, 5, 'A', sff::Editable | sff::Plain}, {"_SCRF2#", 0, 3, 'N', sff::Plain}}},
        {" /EDIT$=\"_SCRF2#,_SCRF1$\"", {{"_SCRF1$", 2, 5, 'A', sff::Editable | sff::Plain}, {"_SCRF2#", 1, 3, 'N', sff::Editable | sff::Plain}}},
        {" /ALARM$=\"A$<>''\":ASSIGN$=\",Q#=1\":CLEAR$=\"1\"",
         {{"_SCRF1$", 1, 5, 'A', sff::Editable | sff::Alarm}, {"_SCRF2#", 2, 3, 'N', sff::Editable | sff::Plain | sff::Assign}}},
    };
    // Only these flag bits are compared, so other bits that screen_build sets do not make a case
    // fail.
    const int looked = sff::Editable | sff::Password | sff::Alarm | sff::Assign | sff::Plain;
    for (auto& c : cases) {
        std::string list = std::string("'a':'A5','b':'N3'") + c.options;
        SCOPED_TRACE(list);
        int sc = -1;
        ASSERT_EQ(screen_build(sr(list), 0, &sc), 0);
        ui::ScreenLayout* L = ui::layout(sc);
        ASSERT_NE(L, nullptr);
        ASSERT_EQ(L->f.size(), c.want.size());
        for (size_t i = 0; i < c.want.size(); i++) {
            const ui::ScreenField& f = L->f[i];
            EXPECT_EQ(f.name, c.want[i].name) << i;
            EXPECT_EQ(f.mode, c.want[i].mode) << i;
            EXPECT_EQ(f.width, c.want[i].width) << i;
            EXPECT_EQ(f.type, c.want[i].type) << i;
            EXPECT_EQ(f.flags & looked, c.want[i].flags) << i;
        }
        // Each screen built in the loop is released, so its record is free again before the next
        // case builds one.
        screen_release(sc);
    }
    // the screen's own settings
    int sc = -1;
    // BOUNDS$ names the range last field first; the layout still keeps bound_first 2 and
    // bound_last 3, so the order written does not matter.
    ASSERT_EQ(screen_build(sr("'a':'A1','b':'A1','c':'A1' /BOUNDS$=\"_SCRF3$,_SCRF2$\":BEGINFLD%=_SCRF2$:KEYMAP%=1:HELP$=H1"),
                           0, &sc), 0);
    ui::ScreenLayout* L = ui::layout(sc);
    ASSERT_NE(L, nullptr);
    EXPECT_EQ(L->bound_first, 2);
    EXPECT_EQ(L->bound_last, 3);
    // BEGINFLD% names a field by its FD$ name and becomes its number, 2.
    EXPECT_EQ(L->beginfld, 2);
    EXPECT_EQ(L->keymap, 1);
    EXPECT_EQ(L->help, "H1");
    screen_release(sc);
}

TEST_F(AcceptTest, BuildStepLayoutPlacesTheFields) {
    struct Field {
        // brace_row and brace_col come from a place in braces before the prompt; at_row and at_col
        // from ROW= and COL=; zero means not given.
        const char* prompt;
        int width, maxc;
        int brace_row = 0, brace_col = 0, at_row = 0, at_col = 0;
    };
    struct Place {
        int row, col, width, voff;
    };
    const struct {
        const char* what;
        std::vector<Field> fields;
        int flags, grid_cols;
        std::vector<Place> want;
    } cases[] = {
        {"prompts end at one column", {{"Name", 20, 20}, {"Quantity", 5, 6}}, 0, 80, {{1, 8, 20, 0}, {2, 8, 5, 20}}},
        {"side by side", {{"Name", 20, 20}, {"Qty", 5, 5}}, kBuildSideBySide, 80, {{1, 1, 20, 0}, {1, 22, 5, 20}}},
        {"a place in braces follows its prompt", {{"ab", 4, 4, 3, 10}}, 0, 80, {{3, 12, 4, 0}}},
        {"ROW= and COL= hold over the rest", {{"ab", 4, 4, 3, 10, 7, 30}}, 0, 80, {{7, 30, 4, 0}}},
        {"the width is cut at the grid's edge", {{"Name", 20, 20}}, 0, 20, {{1, 4, 15, 0}}},
        {"at least one cell is left", {{"x", 5, 5, 0, 0, 0, 40}}, 0, 20, {{1, 40, 1, 0}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        ui::ScreenLayout L;
        for (const Field& in : c.fields) {
            ui::ScreenField f;
            f.item.prompt = in.prompt;
            f.item.brace_row = in.brace_row;
            f.item.brace_col = in.brace_col;
            f.item.at_row = in.at_row;
            f.item.at_col = in.at_col;
            f.width = in.width;
            f.maxc = in.maxc;
            L.f.push_back(f);
        }
        // build_layout fills row, col, width and voff of each field and sizes the values and
        // remembered texts.
        ui::build_layout(L, c.flags, c.grid_cols);
        int total = 0;
        for (size_t i = 0; i < c.want.size(); i++) {
            EXPECT_EQ(L.f[i].row, c.want[i].row) << i;
            EXPECT_EQ(L.f[i].col, c.want[i].col) << i;
            EXPECT_EQ(L.f[i].width, c.want[i].width) << i;
            EXPECT_EQ(L.f[i].voff, c.want[i].voff) << i;
            total += L.f[i].maxc;
        }
        // The values text holds maxc characters for every field, blank to begin with; remembered
        // has the same length.
        EXPECT_EQ(L.values, std::string(size_t(total), ' '));
        EXPECT_EQ(L.remembered.size(), size_t(total));
    }
}

TEST_F(AcceptTest, FieldNamesFromFdOrNumbered) {
    // FD$ starts empty so no variable left from another test can name the fields.
    set_text("FD$", "");
    struct Case {
        const char* list;
        std::vector<std::string> names;
    } cases[] = {
        {"'Kgs:':'26':,'Tot:':'26'", {"_SCRF1#", "_SCRF2#"}},
        {"'N:':'A20','D:':'D8','P:':'P8','T:':'T5','L:':'L1'", {"_SCRF1$", "_SCRF2$", "_SCRF3$", "_SCRF4#", "_SCRF5#"}},
        {"'a':'A1','b':'N2' /FD$=FIRST$", {"FIRST$", "_SCRF2#"}},
        {"'a':'A1':X$,'b':'N2' /FD$=\"ONE$,TWO#\"", {"ONE$", "TWO#"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        int sc = -1;
        ASSERT_EQ(screen_build(sr(c.list), 0, &sc), 0);
        ASSERT_EQ(screen_fields(sc), int(c.names.size()));
        std::string all;
        for (int i = 0; i < screen_fields(sc); i++) {
            EXPECT_EQ(str(screen_field_name(sc, i + 1)), c.names[size_t(i)]);
            all += (i ? "," : "") + c.names[size_t(i)];
        }
        // the completed list goes back into the options
        EXPECT_EQ(str(screen_param(sc, sr("FD$"))), all);
    }
    // a script variable stands in for a missing option
    set_text("FD$", "V1$,V2#");
    int sc = -1;
    ASSERT_EQ(screen_build(sr("'a':'A1','b':'N2'"), 0, &sc), 0);
    EXPECT_EQ(str(screen_field_name(sc, 1)), "V1$");
    EXPECT_EQ(str(screen_field_name(sc, 2)), "V2#");
}

TEST_F(AcceptTest, FieldPlaces) {
    struct Case {
        const char* list;
        int n, row, col, width;
    } cases[] = {
        {"'Name:':'A30'/ROW=5/COL=20", 1, 5, 20, 30},
        {"'Kgs:':'26','Total:':'26'", 1, 1, 6, 6},  // a common column after the longest prompt
        {"'Kgs:':'26','Total:':'26'", 2, 2, 6, 6},
        {"{3,10}'Host:':'A30'", 1, 3, 15, 30},      // column plus the prompt's length
        {"'Name';'A20';N$,'Qty';'N5';Q#", 2, 2, 4, 5},
        {"'When:':'D10'", 1, 1, 5, 8},              // a date shows in 8 at most
        {"'Long:':'A200'", 1, 1, 5, 74},            // the field ends inside the window
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        int sc = -1;
        ASSERT_EQ(screen_build(sr(c.list), 0, &sc), 0);
        int row, col, width;
        screen_field_place(sc, c.n, &row, &col, &width);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(col, c.col);
        EXPECT_EQ(width, c.width);
    }
    int sc = -1;
    ASSERT_EQ(screen_build(sr("'Name';'A20';N$,'Qty';'N5';Q#"), 0, &sc), 0);
    EXPECT_EQ(str(screen_field_name(sc, 1)), "_SCRF1$");  // FD$ names, not the bound variables
    EXPECT_EQ(screen_field_type(sc, 2), 'N');
}

TEST_F(AcceptTest, VariableTypesComeFromVn) {
    int sc = -1;
    // A type V<n> is looked up in the variable _V<n>$; while _V3$ is missing the build fails with
    // VariableScreenField.
    EXPECT_EQ(screen_build(sr("'a':'V3':X$"), 0, &sc), ier::VariableScreenField);
    set_text("_V3$", "N8");
    // With _V3$ holding "N8" the field is a number field 8 wide.
    ASSERT_EQ(screen_build(sr("'a':'V3':X$"), 0, &sc), 0);
    EXPECT_EQ(screen_field_type(sc, 1), 'N');
    int row, col, width;
    screen_field_place(sc, 1, &row, &col, &width);
    EXPECT_EQ(width, 8);
    // With CompatBit::NoVTypes V<n> is no variable type, and nothing is missing
    sysv_set(sysv::COMPAT, sysbit_value(CompatBit::NoVTypes));
    EXPECT_EQ(screen_build(sr("'a':'V7':X$"), 0, &sc), 0);
    sysv_set(sysv::COMPAT, 0);
}

TEST_F(AcceptTest, EditModes) {
    int sc = -1;
    // EDIT$ lists field 4 before field 1, so field 4 gets mode 1 and field 1 mode 2; HIDDEN$ and
    // NOEDIT$ give kEditHidden and 0.
    ASSERT_EQ(screen_build(sr("'a':'A1','b':'A1','c':'A1','d':'A1' /HIDDEN$=_SCRF2$:NOEDIT$=_SCRF3$:EDIT$=\"_SCRF4$,_SCRF1$\""), 0, &sc), 0);
    EXPECT_EQ(screen_field_mode(sc, 1), 2);
    EXPECT_EQ(screen_field_mode(sc, 2), kEditHidden);
    EXPECT_EQ(screen_field_mode(sc, 3), 0);
    EXPECT_EQ(screen_field_mode(sc, 4), 1);
}

TEST_F(AcceptTest, StoreFormatsByType) {
    int sc = -1;
    ASSERT_EQ(screen_build(sr("'n':'N8','l':'L1','a':'A3','d':'D8'"), 0, &sc), 0);
    struct Case {
        int n, flags;
        const char* in;
        const char* out;
    } cases[] = {
        {1, stf::Edit, " 12.50 ", "12.5"},
        {2, stf::Edit, "yes", "Y"},
        {2, stf::Edit, "n", "N"},
        {3, stf::Edit, "abcdef", "abc"},
        {4, stf::Edit, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        ASSERT_EQ(screen_store(sc, c.flags, c.n, sr(c.in)), 0);
        EXPECT_EQ(str(screen_value(sc, c.n)), c.out);
    }
}

// ---------------------------------------------------------------- the window

TEST_F(AcceptTest, ConfirmingAndCancellingByKey) {
    // Name binds NAME$ and Qty binds QTY#; each case starts them at "keep" and 7 to see whether
    // the window assigned them.
    const char* list = "'Name:':'A20':NAME$,'Qty:':'N5':QTY#";
    struct Case {
        const char* keys;
        IER status;
        const char* name;
        const char* qty;
    } cases[] = {
        {"\"Smith\" Enter \"12\" Enter", 0, "Smith", "12"},    // Enter past the last field confirms
        {"\"Smith\" Tab \"12\" Tab", 0, "Smith", "12"},
        {"\"Smith\" Down \"12\" Down", 0, "Smith", "12"},
        {"\"Smith\" Enter \"12\" PgDn", 0, "Smith", "12"},     // Page Down on the last field
        {"\"Smith\" PgDn", 0, "Smith", "0"},                   // and on any other
        {"\"Smith\" C-End", 0, "Smith", "0"},
        {"\"Smith\" Enter \"12\" Esc", 122, "keep", "7"},      // Escape changes nothing
        {"\"Smith\" Enter Close", 122, "keep", "7"},           // the close box after Enter cancels
        {"\"Smith\"", 122, "keep", "7"},                       // no input left
        {"\"Smith\" Enter \"12\" PgUp Up Esc", 122, "keep", "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        set_text("NAME$", "keep");
        ASSERT_EQ(var_assign(sr("QTY#"), Value::number(num_from_int(7, num_precis()))), 0);
        // The keys are part of the caption, so each case has its own caption and no values
        // remembered from an earlier case come back.
        AcceptResult r = accept("Order " + std::string(c.keys), list, c.keys);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(text("NAME$"), c.name);
        EXPECT_EQ(text("QTY#"), c.qty);
        // Whatever the outcome, no window is left on the stack.
        EXPECT_EQ(ws_count(), 0);
    }
}

TEST_F(AcceptTest, OkButtonConfirms) {
    // nothing to edit: the focus is on Ok, and Enter presses it
    AcceptResult r = accept("k", "'a:':'A5':A$:'v' /NOEDIT$=_SCRF1$", "Enter");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(text("A$"), "v");
    EXPECT_EQ(ws_count(), 0);
}

TEST_F(AcceptTest, EnterWrapsInsideBounds) {
    struct Case {
        const char* list;
        const char* keys;
        IER status;
        const char* a;
        const char* b;
        const char* c;
    } cases[] = {
        // without BOUNDS$ Enter on the last field confirms
        {"'a':'A5':A$,'b':'A5':B$,'c':'A5':C$", "\"1\" Enter \"2\" Enter \"3\" Enter", 0, "1", "2", "3"},
        // inside the range it wraps to the range's first field
        {"'a':'A5':A$,'b':'A5':B$,'c':'A5':C$ /BOUNDS$=\"_SCRF1$,_SCRF2$\"", "\"1\" Enter \"2\" Enter \"9\" C-End", 0, "9",
         "2", ""},
        // and backwards to its last
        {"'a':'A5':A$,'b':'A5':B$,'c':'A5':C$ /BOUNDS$=\"_SCRF1$,_SCRF2$\"", "S-Tab \"7\" C-End", 0, "", "7", ""},
        // before the first field outside a range the cursor stays
        {"'a':'A5':A$,'b':'A5':B$", "S-Tab \"5\" C-End", 0, "5", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        set_text("A$", "");
        set_text("B$", "");
        set_text("C$", "");
        // Keys and list are in the caption so that no two cases share one and remembered values
        // stay out of the results.
        AcceptResult r = accept(std::string("b ") + c.keys + c.list, c.list, c.keys);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(text("A$"), c.a);
        EXPECT_EQ(text("B$"), c.b);
        EXPECT_EQ(text("C$"), c.c);
    }
}

TEST_F(AcceptTest, LastConfirmedValuesPerCaption) {
    // City has the default 'Rome'; Pw is a password field.
    const char* list = "'Name:':'A20':NAME$,'Pw:':'P8':PW$,'City:':'A20':CITY$:'Rome'";
    struct Step {
        const char* caption;
        const char* keys;
        const char* name;
        const char* pw;
        const char* city;
    } steps[] = {
        {"Customer", "\"Smith\" Enter \"secret\" Enter \"Paris\" Enter", "Smith", "secret", "Paris"},
        // the same caption: the name comes back, the password never does,
        // a field with a default takes its default
        {"Customer", "Enter Enter Enter", "Smith", "", "Rome"},
        {"Other", "Enter Enter Enter", "", "", "Rome"},
        // another caption in between forgets them
        {"Customer", "Enter Enter Enter", "", "", "Rome"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.keys);
        // The steps run in order: each depends on what the step before confirmed under its
        // caption.
        AcceptResult r = accept(s.caption, list, s.keys);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(text("NAME$"), s.name);
        EXPECT_EQ(text("PW$"), s.pw);
        EXPECT_EQ(text("CITY$"), s.city);
    }
    // After the steps the last caption is "Customer" and its remembered values are those of the
    // last confirm.
    EXPECT_EQ(accept_last_caption(), "Customer");
    // The values are quoted and comma separated: the name empty, the password empty, the city
    // 'Rome'.
    EXPECT_EQ(accept_last_values(), "'','','Rome'");
}

TEST_F(AcceptTest, EscapeKeepsEveryVariable) {
    set_text("A$", "one");
    set_text("B$", "two");
    // C$ has an empty default and a fourth part X$; a cancel after typing in two fields leaves A$
    // and B$ as they were.
    AcceptResult r = accept("e", "'a':'A5':A$,'b':'A5':B$:'dflt','c':'A5':C$:'':X$", "\"zz\" Enter \"yy\" Esc");
    EXPECT_EQ(r.status, ier::UserCanceled);
    EXPECT_EQ(text("A$"), "one");
    EXPECT_EQ(text("B$"), "two");
    // Nothing was confirmed, so X$ was never even created.
    EXPECT_EQ(var_find(sr("X$")), -1);
}

TEST_F(AcceptTest, HiddenFieldStillAssigned) {
    const char* list =
        "'Qty:':'N5':Q#,'Price:':'N5':P#:4,'Total:':'N8':T# /HIDDEN$=\"_SCRF2#,_SCRF3#\":"
        "ASSIGN$=\",,_SCRF1#*_SCRF2#\":_SCRF1#$=_SCRF3#";
    // Typing 3 in the one editable field and Enter confirms: Total becomes 3 times 4.
    AcceptResult r = accept("h", list, "\"3\" Enter");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(text("Q#"), "3");
    EXPECT_EQ(text("P#"), "4");   // the default of a hidden field
    EXPECT_EQ(text("T#"), "12");  // its ASSIGN$ result
    // The hidden values are in the result too, in field order.
    EXPECT_EQ(r.values, "'3','4','12'");
}

TEST_F(AcceptTest, CalculatorFollowUps) {
    const char* list =
        "'Kgs:':'26':,'Tot:':'26' /ASSIGN$=\"0,_SCRF1#+_SCRF2#\":_SCRF1#$=\"_SCRF2#,_SCRF1#\":NOEDIT$=\"_SCRF2#\"";
    // Kgs is added to the total and then cleared (its ASSIGN$ is 0)
    AcceptResult r = accept("calc", list, "\"5\" Enter");
    ASSERT_EQ(r.status, 0);
    // Typing 5: Tot becomes 0 + 5 = 5, then Kgs is cleared to 0.
    EXPECT_EQ(r.values, "'0','5'");
}

TEST_F(AcceptTest, FieldsThatUpdateEachOtherEnd) {
    // each recomputes the other: the chain stops at its depth limit
    const char* list = "'a':'N8':A#,'b':'N8':B# /ASSIGN$=\"_SCRF2#+1,_SCRF1#+1\":_SCRF1#$=_SCRF2#:_SCRF2#$=_SCRF1#";
    AcceptResult r = accept("loop", list, "\"1\" Enter Enter");
    ASSERT_EQ(r.status, 0);
    Value a, b;
    ASSERT_EQ(var_read(sr("A#"), &a), 0);
    ASSERT_EQ(var_read(sr("B#"), &b), 0);
    // The limit stops the chain long before 100 rounds, and B still holds a value it computed.
    EXPECT_LT(a.num, num_from_int(100, num_precis()));
    EXPECT_GT(b.num, 0);
}

TEST_F(AcceptTest, FailedAssignReportsAndKeeps) {
    test::BoxRecorder boxes;
    // Field 2's ASSIGN$ "1+*" is no expression; the window still confirms.
    AcceptResult r = accept("f", "'a':'N5':A#,'b':'N5':B#:9 /ASSIGN$=\"0,1+*\":_SCRF1#$=_SCRF2#", "\"1\" Enter Enter");
    ASSERT_EQ(r.status, 0);
    // The failed ASSIGN$ leaves B# at its default 9 and reports it in a box naming screen field 2.
    EXPECT_EQ(text("B#"), "9");
    bool seen = false;
    for (const test::Box& b : boxes.boxes) {
        if (b.text.find("Bad params for screen field 2") != std::string::npos) seen = true;
    }
    EXPECT_TRUE(seen);
}

TEST_F(AcceptTest, AlarmKeepsTheCursor) {
    test::BoxRecorder boxes;
    // The 5 fails ALARM$ "_SCRF1#>10", the cursor stays on the field, Backspace removes the 5 and
    // 20 passes; x then goes into M$.
    AcceptResult r = accept("al", "'n':'N5':N#,'m':'A5':M$ /ALARM$=\"_SCRF1#>10\"", "\"5\" Enter BkSp \"20\" Enter \"x\" Enter");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(text("N#"), "20");
    EXPECT_EQ(text("M$"), "x");
    ASSERT_FALSE(boxes.boxes.empty());
    // The box shows the failing condition and "Bad user data".
    EXPECT_NE(boxes.boxes[0].text.find("_SCRF1#>10"), std::string::npos) << boxes.boxes[0].text;
    EXPECT_NE(boxes.boxes[0].text.find("Bad user data"), std::string::npos) << boxes.boxes[0].text;
}

TEST_F(AcceptTest, ConditionFromFieldsWithOperators) {
    struct Case {
        const char* keys;
        IER status;
        const char* cond;
    } cases[] = {
        {"\"12\" Enter \"Smith\" Enter", 0, "CODE{1}>=12&&NAME{1}=='Smith'"},
        {"\"12x\" Enter \"O'Hara\" Enter", 0, "CODE{1}>=12&&NAME{1}==\"O'Hara\""},
        {"Enter \"a')||1||('\" Enter", 0, "NAME{1}==\"a')||1||('\""},  // an empty field adds nothing
        {"Enter Enter", 0, ""},
        {"Enter \"a'b\\\"c\" Enter", ier::BADINPUTDATA, ""},  // both quotes: refused, never pasted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        AcceptResult r = accept(std::string("cond ") + c.keys, "'From:':'N8':CODE{1}>=,'Name:':'A20':NAME{1}==", c.keys);
        EXPECT_EQ(r.status, c.status);
        if (!c.status) {
            EXPECT_EQ(r.cond, c.cond);
            // The condition is also kept as entry 1 of the Runtime string group.
            EXPECT_EQ(str(st_get(grp::Runtime, 1)), c.cond);
        }
    }
}

// Refuses only the first call made with 2 fields, with BadUserData; the static count stays raised
// for the rest of the process.
IER refuse_once(int fields) {
    static int calls = 0;
    return fields == 2 && calls++ == 0 ? IER(ier::BadUserData) : IER(0);
}

TEST_F(AcceptTest, CheckCallbackMayRefuse) {
    test::BoxRecorder boxes;
    // The first confirm is refused by the check; the extra Enter confirms a second time, when the
    // check accepts.
    wnd_script_set("\"a\" Enter \"b\" Enter Enter");
    // The last argument of accept_window is the check called with the field count before a confirm
    // is taken.
    AcceptResult r = accept_window(sr("chk"), sr("'a':'A5':A$,'b':'A5':B$"), 0, refuse_once);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(text("A$"), "a");
    EXPECT_EQ(text("B$"), "b");
}

// ---------------------------------------------------------------- answer files

TEST_F(AcceptTest, ConfirmRecordsTheValuesWithoutPasswords) {
    // output() sets /OUTPUT, so each confirm appends one answer line to out.txt.
    std::string out = output();
    const char* list = "'Name:':'A20':NAME$,'Pw:':'P8':PW$,'Note:':'A20':NOTE$";
    ASSERT_EQ(accept("rec", list, "\"Smith\" Enter \"secret\" Enter \"it's\" Enter").status, 0);
    // A cancelled window appends nothing to the answer file, and the cancel leaves PW$ at
    // "secret".
    ASSERT_EQ(accept("rec", list, "Esc").status, 122);  // a cancel records nothing
    EXPECT_EQ(text("PW$"), "secret");
    // One line for the one confirm: the password recorded as '', and "it's" in double quotes
    // because it holds a single quote.
    EXPECT_EQ(slurp(out), "'Smith','',\"it's\"\r\n");
}

TEST_F(AcceptTest, ReplayTakesTheAnswerWithoutAWindow) {
    // Two answer lines: the first answers this window, the second the next one.
    input("'Smith','12',\"it's\"\r\n'next'\r\n");
    // This Esc is only there to show whether a window opened: a replayed answer takes no key.
    keys("Esc");  // a window would take this and cancel
    AcceptResult r = accept_window(sr("rp"), sr("'Name:':'A20':NAME$,'Qty:':'N5':QTY#,'Note:':'A9':NOTE$"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(text("NAME$"), "Smith");
    EXPECT_EQ(text("QTY#"), "12");
    EXPECT_EQ(text("NOTE$"), "it's");
    // The Esc is still queued, so no window was shown.
    EXPECT_EQ(wnd_script_left(), 1);
    // the next dialog takes the next line
    r = accept_window(sr("rp2"), sr("'X:':'A9':X$"));
    EXPECT_EQ(text("X$"), "next");
    // and at the end of the file the user answers
    r = accept_window(sr("rp3"), sr("'Y:':'A9':Y$"));
    // With the file at its end a window opens, takes the Esc and cancels with 122.
    EXPECT_EQ(r.status, 122);
    EXPECT_EQ(wnd_script_left(), 0);
}

TEST_F(AcceptTest, ReplayAsksForThePassword) {
    // The password is recorded empty, so the replay opens the window for it alone and takes the
    // other fields from the line.
    input("'Smith','',''\r\n");
    keys("\"pw\" Enter");
    AcceptResult r = accept_window(sr("rp"), sr("'Name:':'A20':NAME$,'Pw:':'P8':PW$,'Note:':'A9':NOTE$"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(text("NAME$"), "Smith");
    EXPECT_EQ(text("PW$"), "pw");
    EXPECT_EQ(text("NOTE$"), "");
}

// What was typed is what the answer line records and what its replay
// gives back, whatever quotes a value holds; the result gives every value
// exactly, a password with its blanks.
TEST_F(AcceptTest, AnswersGiveBackExactlyWhatWasTyped) {
    std::string out = output();
    const char* list = "'A:':'A30':A$,'B:':'A30':B$,'C:':'A30':C$,'Pw:':'P12':PW$";
    // In the keys, \" is a double quote inside a typed text: the four values hold both quote
    // kinds, a comma and, in the password, blanks at both ends.
    AcceptResult r = accept("ex", list,
                            "\"don't \\\"panic\\\"\" Enter \"say \\\"hi\\\"\" Enter \"it's, ok\" Enter \" p'w\\\"d  \" Enter");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(text("A$"), "don't \"panic\"");
    EXPECT_EQ(text("PW$"), " p'w\"d  ") << "a password keeps every blank";
    EXPECT_EQ(r.fields, (std::vector<std::string>{"don't \"panic\"", "say \"hi\"", "it's, ok", " p'w\"d  "}));
    // A value holding both quotes is in single quotes with each single quote doubled; a value
    // holding only single quotes goes in double quotes.
    EXPECT_EQ(r.values, "'don''t \"panic\"','say \"hi\"',\"it's, ok\",' p''w\"d  '");
    std::string recorded = slurp(out);
    // The recorded line is the values line with the password replaced by ''.
    EXPECT_EQ(recorded, "'don''t \"panic\"','say \"hi\"',\"it's, ok\",''\r\n");
    set_text("A$", "");
    set_text("B$", "");
    set_text("C$", "");
    input(recorded);
    // The replayed line left the password empty, so it is typed again, with its trailing blank.
    keys("\"pw \" Enter");  // the password is asked for again
    r = accept_window(sr("again"), sr(list));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(text("A$"), "don't \"panic\"");
    EXPECT_EQ(text("B$"), "say \"hi\"");
    EXPECT_EQ(text("C$"), "it's, ok");
    EXPECT_EQ(text("PW$"), "pw ");
}

// An answer file that cannot be written (its folder missing, or not
// writable) is no success: the person is told which file and why, and the
// window ends with a failure, whether it was typed or replayed.
TEST_F(AcceptTest, AnAnswerFileThatCannotBeWrittenFails) {
    // The folder "nosuch" does not exist, so the answer file cannot be created.
    std::string bad = dir_.path + "/nosuch/out.txt";
    ASSERT_EQ(env_set(env::CommandLine, "prog /OUTPUT:'" + bad + "'"), 0);
    const char* list = "'Name:':'A20':NAME$";
    set_text("NAME$", "before");
    {
        test::BoxRecorder boxes;
        AcceptResult r = accept("out", list, "\"Smith\" Enter");
        // The confirm fails with DiskIO, one box names the file and the system's reason, and NAME$
        // keeps "before".
        EXPECT_EQ(r.status, ier::DiskIO);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_NE(boxes.boxes[0].text.find("OUTPUT file " + bad + ": No such file or directory"), std::string::npos)
            << boxes.boxes[0].text;
        EXPECT_EQ(text("NAME$"), "before") << "a confirm that failed assigns nothing";
    }
    {
        // Esc after the failed confirm cancels.
        test::BoxRecorder boxes;
        // After the failed confirm the window is still open: the Esc that follows cancels it.
        EXPECT_EQ(accept("out", list, "\"Smith\" Enter Esc").status, ier::UserCanceled);
    }
    // A replayed answer fails in the same way, and the error detail names the OUTPUT file.
    input("'Jones'\r\n");
    keys("");
    EXPECT_EQ(accept_window(sr("out2"), sr(list)).status, ier::DiskIO) << "replayed";
    EXPECT_EQ(text("NAME$"), "before");
    EXPECT_NE(str(err_detail_get()).find("OUTPUT file " + bad), std::string::npos) << str(err_detail_get());
}

TEST_F(AcceptTest, ReplayRecordsAgain) {
    std::string out = output();
    input("'a','b'\r\n");
    // The answer comes from the input file, and the confirm writes it to the output file again,
    // unchanged.
    ASSERT_EQ(accept_window(sr("x"), sr("'1':'A5':A$,'2':'A5':B$")).status, 0);
    EXPECT_EQ(slurp(out), "'a','b'\r\n");
}

// ---------------------------------------------------------------- programs and commands

AcceptResult g_seen;
// What on_confirm last saw: the screen window, the event and a copy of the confirmed values, plus
// how often it ran.
int g_calls = 0, g_sw = 0, g_event = 0;
IER on_confirm(int sw, int event) {
    g_sw = sw;
    g_event = event;
    // accept_confirmed is read inside the hook and copied, because the values are only there
    // during the call.
    if (const AcceptResult* r = accept_confirmed()) g_seen = *r;
    g_calls++;
    return 0;
}

TEST_F(AcceptTest, AcceptRunProgram) {
    test::InFolder here(dir_.path);
    // Three sections of ACC.PPN: 1 with fields, caption and ACCEPT_PRC%, 2 without ACCEPT_PRC%, 3
    // without ACBOUND$.
    dir_.put("ACC.PPN",
             " 1 ACBOUND$=\"'Name:':'A20':NAME$,'Qty:':'N5':QTY#\"\r\n 1 WINNAME$='Order'\r\n 1 ACCEPT_PRC%=9\r\n"
             " 2 ACBOUND$=\"'Name:':'A20':NAME$\"\r\n"
             " 3 WINNAME$='Nothing'\r\n 3 ACCEPT_PRC%=9\r\n");
    // Registered as hook 9, the number ACCEPT_PRC%=9 names.
    hk_register_as(on_confirm, 9);
    g_calls = 0;
    keys("\"Jo\" Enter \"4\" Enter");
    // The program type is in the upper 16 bits of the first argument; "ACC,1" is the screen file
    // and its section.
    EXPECT_EQ(prog_dispatch(uint32_t(ptype::AcceptRun) << 16, sr("ACC,1")), 0);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(g_seen.values, "'Jo','4'");
    EXPECT_EQ(g_sw, -1) << "the simple form has no window left";
    // The hook gets the Nav event with parameter Confirm, sev_make(25, 100), and sw -1 because the
    // simple form's window is gone.
    EXPECT_EQ(g_event, sev_make(sev::Nav, nav::Confirm));
    EXPECT_EQ(accept_confirmed(), nullptr) << "the values are there only during the call";
    EXPECT_EQ(text("NAME$"), "Jo");
    EXPECT_EQ(accept_last_caption(), "Order");
    // no ACCEPT_PRC%: 163 with its name
    keys("\"x\" Enter");
    // The Accept type needs ACCEPT_PRC%; the detail names the missing parameter.
    EXPECT_EQ(prog_dispatch(uint32_t(ptype::Accept) << 16, sr("ACC,2")), ier::BADINPUTDATA);
    EXPECT_NE(str(err_detail_get()).find("ACCEPT_PRC%"), std::string::npos);
    err_detail_clear();
    // no ACBOUND$
    EXPECT_EQ(prog_dispatch(uint32_t(ptype::AcceptRun) << 16, sr("ACC,3")), ier::BADINPUTDATA);
    EXPECT_NE(str(err_detail_get()).find("ACBOUND$"), std::string::npos);
    err_detail_clear();
    // a cancel is the program's status, and the hook is not called
    keys("Esc");
    // A cancel is returned as the program's status, and the hook count stays 1.
    EXPECT_EQ(prog_dispatch(uint32_t(ptype::AcceptRun) << 16, sr("ACC,1")), ier::UserCanceled);
    EXPECT_EQ(g_calls, 1);
    // the form with record handling is a record window in transaction mode
    // (flags 82): without a server its transaction cannot start, and no
    // window stays behind
    int below = ws_count();
    // Seven fields in the text ask for record handling; its transaction cannot start, and the
    // window count is what it was before.
    EXPECT_EQ(prog_dispatch(uint32_t(ptype::AcceptRun) << 16, sr("ACC,1,a,b,c,d,0")), ier::SQLERROR);
    EXPECT_EQ(ws_count(), below);
    EXPECT_EQ(g_calls, 1);
    err_detail_clear();
    // Unregistering hook 9 keeps on_confirm from running in later tests.
    hk_register(nullptr, 9);
}

TEST_F(AcceptTest, ScriptCommandsAcceptReadBounds) {
    test::BoxRecorder boxes;
    Handle idx;
    // LOCATE places the next ACCEPT; the ACCEPTs and BOUNDS are collected, and READ's option text
    // gives field 2 the ALARM$ "_SCRF2#>0", with 1 for field 1.
    ASSERT_EQ(proc_load_text(sr("LOCATE 2,10\r\n"
                                "ACCEPT \"'Name:':'A20':NAME$\"\r\n"
                                "LOCATE 3,10\r\n"
                                "ACCEPT \"'Qty:':'N5':QTY#\"\r\n"
                                "READ '/ALARM$=\"1,_SCRF2#>0\"'\r\n"
                                "BOUNDS \"'City:':'A10':CITY$\"\r\n"),
                             &idx),
              0);
    // The 0 typed in Qty fails the alarm, Backspace removes it and 3 passes; Oslo fills the BOUNDS
    // field.
    keys("\"Ann\" Enter \"0\" Enter BkSp \"3\" Enter \"Oslo\" Enter");
    EXPECT_EQ(proc_run(idx, 0), 0);
    EXPECT_EQ(text("NAME$"), "Ann");
    EXPECT_EQ(text("QTY#"), "3");
    EXPECT_EQ(text("CITY$"), "Oslo");
    // The collected fields are gone from StkScreen once the window has run.
    EXPECT_EQ(st_count(grp::StkScreen), 0);
    ASSERT_EQ(boxes.boxes.size(), 1u);  // the quantity 0 was refused once
    EXPECT_NE(boxes.boxes[0].text.find("_SCRF2#>0"), std::string::npos);
    proc_unload(idx);
    // the window's name among READ's options is its caption
    ASSERT_EQ(proc_load_text(sr("LOCATE 1,10\r\n"
                                "ACCEPT \"'Name:':'A20':NAME$:NAME$\"\r\n"
                                "READ \"WINNAME$='Limits'\"\r\n"),
                             &idx),
              0);
    // Ctrl+End confirms at once, so NAME$ keeps Ann.
    keys("C-End");
    EXPECT_EQ(proc_run(idx, 0), 0);
    EXPECT_EQ(accept_last_caption(), "Limits");
    EXPECT_EQ(text("NAME$"), "Ann") << "the default kept";
    proc_unload(idx);
    // READ with nothing queued, ACCEPT without its text
    ASSERT_EQ(proc_load_text(sr("READ ''\r\n"), &idx), 0);
    EXPECT_EQ(proc_run(idx, 0), ier::SINTAXERROR);
    proc_unload(idx);
    err_detail_clear();
}

TEST_F(AcceptTest, ScrbackCopiesTheValues) {
    // ON_CONFIRM$ "SCRBACK:BUF$" copies the values into BUF$ on confirm.
    AcceptResult r = accept("s", "'a':'A3':A$,'b':'A2':B$ /ON_CONFIRM$=\"SCRBACK:BUF$\"", "\"xy\" Enter \"z\" Enter");
    ASSERT_EQ(r.status, 0);
    Value v;
    int idx[1] = {0};
    ASSERT_EQ(var_array_read(sr("BUF$("), idx, 1, &v), 0);
    // Each value padded to its field's length, side by side: "xy " for A3 and "z " for A2.
    EXPECT_EQ(str(v.text), "xy z ");
}

// A data-file field as an item of one part: its name and width from the
// record layer.
IER fake_chars(StrRef ref, int, StrRef* out) {
    // Knows only NAME{...} fields, whose text is ten characters; any other gives FILEOUTBOUND.
    if (sv(ref).rfind("NAME{", 0) != 0) return ier::FILEOUTBOUND;
    *out = scr_copy(sr("Smith     "));
    return 0;
}

TEST_F(AcceptTest, FileFieldItems) {
    RecordPort p = rec_port();
    p.field_chars = fake_chars;
    rec_set_port(&p);
    int sc = -1;
    // The item NAME{CUST}== has no prompt or type: its width is the length of the text the record
    // port gives, 10.
    ASSERT_EQ(screen_build(sr("NAME{CUST}==,'x':'A1'"), 0, &sc), 0);
    int row, col, width;
    screen_field_place(sc, 1, &row, &col, &width);
    EXPECT_EQ(width, 10);
    test::BoxRecorder boxes;
    EXPECT_EQ(screen_build(sr("CODE{9}"), 0, &sc), ier::FILEOUTBOUND);
    // The refusal's detail names the field as "Field:CODE{9}".
    EXPECT_NE(str(err_detail_get()).find("Field:CODE{9}"), std::string::npos);
    err_detail_clear();
    AcceptResult r = accept("ff", "NAME{CUST}==", "\"Smith\" Enter");
    // The operator part makes the typed value a condition term, quoted as text.
    EXPECT_EQ(r.cond, "NAME{CUST}=='Smith'");
}

}  // namespace
}  // namespace rt

namespace rt {
namespace {

// ---------------------------------------------------------------- the connection dialog

TEST_F(AcceptTest, ConnectionDialogFromDefaults) {
    // layout is the message number of the field layout; defaults is the connection text whose
    // items fill the fields; entered is the connection text expected back.
    struct Case {
        int layout;
        const char* defaults;
        const char* keys;
        const char* entered;
    } cases[] = {
        {91, "db1,books,ann,pw0,1", "Enter Enter Enter Enter \"Y\" Enter", "db1,books,ann,pw0,1"},
        {91, "db1,books,ann,,0", "Enter \"shop\" Enter Enter \"x'y\" Enter \"N\" Enter", "db1,shop,ann,\"x'y\",0"},
        {92, "h2,ignored,x,y", "Enter \"d\" Enter Enter \"p\" Enter", "h2,d,postgres,p"},
        {93, "h3", "Enter Enter \"p\" Enter", "h3,,postgres,p"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        keys(c.keys);
        StrRef entered{};
        ASSERT_EQ(sql_accept_dialog(c.layout, sr(c.defaults), &entered), 0);
        EXPECT_EQ(str(entered), c.entered);
    }
    keys("Esc");
    StrRef entered{};
    // An Esc cancels and the dialog returns UserCanceled.
    EXPECT_EQ(sql_accept_dialog(91, sr("h,d,u,p"), &entered), ier::UserCanceled);
}

TEST_F(AcceptTest, ConnectionDialogPassesThePasswordAsTyped) {
    keys("\"h\" Enter \"d\" Enter \"u\" Enter \"p'w\\\"d  \" Enter \"N\" Enter");
    StrRef entered{};
    ASSERT_EQ(sql_accept_dialog(91, sr(""), &entered), 0);
    // A password holding both quotes is put in single quotes with its single quote doubled, blanks
    // kept.
    EXPECT_EQ(str(entered), "h,d,u,'p''w\"d  ',0");
    // the connection text read back as the SQL layer reads it
    EXPECT_EQ(str(str_unquote_item(str_trim(lst_field(entered, 4)))), "p'w\"d  ");
}

TEST_F(AcceptTest, ConnectionDialogRecordedAndReplayedWithoutPassword) {
    std::string out = output();
    keys("\"dbhost\" Enter \"books\" Enter \"ann\" Enter \"secret\" Enter \"Y\" Enter");
    StrRef entered{};
    ASSERT_EQ(sql_accept_dialog(91, sr(""), &entered), 0);
    EXPECT_EQ(str(entered), "dbhost,books,ann,secret,1");
    std::string recorded = slurp(out);
    // The password is never in the answer file; Y is recorded as typed.
    EXPECT_EQ(recorded.find("secret"), std::string::npos);
    EXPECT_EQ(recorded, "'dbhost','books','ann','','Y'\r\n");
    // replayed: the password is asked for, everything else comes from the line
    input(recorded);
    keys("\"again\" Enter");
    // On replay the defaults of the call do not count: the recorded line gives everything but the
    // password, which is typed.
    ASSERT_EQ(sql_accept_dialog(91, sr("other,x,y,z"), &entered), 0);
    EXPECT_EQ(str(entered), "dbhost,books,ann,again,1");
}

}  // namespace
}  // namespace rt

namespace rt {
namespace {

TEST_F(AcceptTest, LogicalFieldAsCheckBox) {
    struct Case {
        int auxstat;
        const char* keys;
        const char* value;
    } cases[] = {
        {sysbit_value(AuxBit::CheckBoxes), "\" \" Enter", "Y"},    // Space toggles the box
        {sysbit_value(AuxBit::CheckBoxes), "Enter", ""},
        {0, "\"y\" Enter", "Y"},    // without the bit an edit box
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        sysv_set(sysv::AUXSTAT, static_cast<int16_t>(c.auxstat));
        // The AUXSTAT value is in the caption, so the cases do not share remembered values.
        AcceptResult r = accept(std::string("chk ") + c.keys + std::to_string(c.auxstat), "'Paid:':'L1':PAID$", c.keys);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(text("PAID$"), c.value);
    }
    // AUXSTAT is reset so later tests get edit boxes.
    sysv_set(sysv::AUXSTAT, 0);
}

TEST_F(AcceptTest, ReturnedValueFillsTheFieldThatGetsTheFocus) {
    // The pushed result text stands for what a window below returned: it fills the field that gets
    // the focus, here field 1.
    ASSERT_EQ(st_push(grp::StkWinResults, sr("'from below':_SCRF2$")), 0);
    AcceptResult r = accept("ret", "'a':'A12':A$,'b':'A12':B$ /ASSIGN$=\",_SCRF1$+'!'\"", "Enter Enter");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(text("A$"), "from below");
    // Field 2's ASSIGN$ then adds "!" to field 1's value.
    EXPECT_EQ(text("B$"), "from below!");
    // The result is taken off the stack, so it fills only one field.
    EXPECT_EQ(st_count(grp::StkWinResults), 0);
}

TEST_F(AcceptTest, RecallTakesTheRememberedValue) {
    int sc = -1;
    ASSERT_EQ(screen_build(sr("'a':'A3','b':'A2'"), 0, &sc), 0);
    int size[1] = {1};
    // KEEP$(0) holds "abcde": "abc" for field a (A3) and "de" for field b (A2) at offset 3.
    ASSERT_EQ(var_array_make(sr("KEEP$("), size, 1, Value::of_text(sr("abcde"))), 0);
    ASSERT_EQ(screen_scrback_load(sc, sr("SCRBACK:KEEP$")), 0);
    // With Recall the field takes its remembered text, not the text given: field 2 gets "de", not
    // "zz".
    ASSERT_EQ(screen_store(sc, stf::Edit | stf::Recall, 2, sr("zz")), 0);
    EXPECT_EQ(str(screen_value(sc, 2)), "de");
    // an ON_CONFIRM$ of another form does nothing
    EXPECT_EQ(screen_scrback_save(sc, sr("OTHER:KEEP$")), 0);
}

}  // namespace
}  // namespace rt

namespace rt {
namespace {

TEST_F(AcceptTest, PerformAndUpdFields) {
    ASSERT_EQ(var_assign(sr("HITS#"), Value::number(0)), 0);
    // PERFORM$ runs each time a listed UPDFIELDS$ field changes; field 2 is recomputed as field 1
    // times 2.
    AcceptResult r = accept("pu", "'a':'N5':A#,'b':'N5':B# /PERFORM$=\"HITS#=HITS#+1\":UPDFIELDS$=\"_SCRF2#\":ASSIGN$=\",_SCRF1#*2\"",
                            "\"4\" Enter Enter");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(text("B#"), "8");
    // Typing 4 changes B# once, to 8, so HITS# is raised once.
    EXPECT_EQ(text("HITS#"), "1");  // once: the value changed once
}

TEST_F(AcceptTest, BoundPartMustBeAVariable) {
    struct Case {
        const char* list;
        IER status;
    } cases[] = {
        {"'a':'A5':NAME$", 0},
        {"'a':'A5':T$(2)", 0},
        {"'a':'A5':1X$", ier::BADINPUTDATA},
        {"'a':'A5':'quoted'", ier::BADINPUTDATA},
        {"'a':'A5':A B", ier::BADINPUTDATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        int sc = -1;
        EXPECT_EQ(screen_build(sr(c.list), 0, &sc), c.status);
        err_detail_clear();
    }
}

// The text the fake record buffer holds; fake_write sets it and fake_read gives it back.
std::string g_written;
IER fake_resolve(StrRef file, StrRef field, FieldRef* out) {
    // Resolves only field NAME of file "1", to a fixed FieldRef of type A; any other gives
    // FILEOUTBOUND.
    if (sv(file) != "1" || sv(field) != "NAME") return ier::FILEOUTBOUND;
    *out = FieldRef{1, 1, 'A'};
    return 0;
}
IER fake_read(const FieldRef&, StrRef* t) {
    *t = scr_copy(sr(g_written));
    return 0;
}
IER fake_write(const FieldRef&, StrRef t) {
    g_written = str(t);
    return 0;
}

TEST_F(AcceptTest, StoreIntoTheRecordBuffer) {
    // A field port whose resolve, read and write are the fakes above; its last entry is left null.
    FieldPort port{fake_resolve, fake_read, fake_write, nullptr};
    ex_set_field_port(&port);
    int sc = -1;
    ASSERT_EQ(screen_build(sr("'n':'A20':NAME{1}"), 0, &sc), 0);
    // Values with quotes, and one that would read as code if pasted into an expression, must each
    // reach the record buffer exactly as given.
    for (const char* v : {"O'Hara", "x\"y", "a')+FN$X('"}) {
        ASSERT_EQ(screen_store(sc, stf::Edit | stf::Record, 1, sr(v)), 0) << v;
        EXPECT_EQ(g_written, v);
    }
}

}  // namespace
}  // namespace rt

namespace rt {
namespace {

TEST_F(AcceptTest, FileFieldItemsFromTheDictionary) {
    // Opens dictionary CUST with NAME as a 20-character text and AMOUNT as a 10-wide number.
    ASSERT_EQ(dict_open(0, sr("CUST"), sr_empty()), 0);
    ASSERT_EQ(dict_add_field(sr("NAME"), 20, 'A'), 0);
    ASSERT_EQ(dict_add_field(sr("AMOUNT"), 10, 'N'), 0);
    struct Case {
        const char* list;
        const char* prompt_name;
        char type;
        int width;
    } cases[] = {
        {"NAME{CUST}", "NAME", 'A', 20},
        {"AMOUNT{CUST}>=", "AMOUNT", 'N', 10},
    };
    // Type and width of a file field come from the dictionary.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        int sc = -1;
        ASSERT_EQ(screen_build(sr(c.list), 0, &sc), 0);
        EXPECT_EQ(screen_field_type(sc, 1), c.type);
        int row, col, width;
        screen_field_place(sc, 1, &row, &col, &width);
        EXPECT_EQ(width, c.width);
        screen_release(sc);
    }
    // the prompt carries the word of the operator
    AcceptResult r = accept("dict", "AMOUNT{CUST}>=", "\"12.50\" Enter");
    ASSERT_EQ(r.status, 0);
    // "12.50" typed in a number field becomes 12.5 in the condition, without quotes.
    EXPECT_EQ(r.cond, "AMOUNT{CUST}>=12.5");
    int sc = -1;
    // An item with neither quotes nor braces is no field and is refused.
    EXPECT_EQ(screen_build(sr("NOBRACES"), 0, &sc), ier::BADINPUTDATA);
    err_detail_clear();
}

}  // namespace
}  // namespace rt

namespace rt {
namespace {

TEST_F(AcceptTest, ParametersWithTheSectionPrefixFirst) {
    // With section 2, LOAD, current, a parameter prefixed "LOAD." wins over the bare one.
    ASSERT_EQ(sections_set(2, sr("INIT,LOAD")), 0);
    int sc = -1;
    ASSERT_EQ(screen_build(sr("'a':'A1','b':'A1' /FD$=\"P$,Q$\":LOAD.FD$=\"L1$,L2$\""), 0, &sc), 0);
    EXPECT_EQ(str(screen_field_name(sc, 1)), "L1$");
    screen_release(sc);
    ASSERT_EQ(screen_build(sr("'a':'A1','b':'A1' /FD$=\"P$,Q$\""), 0, &sc), 0);
    // Without a LOAD.FD$ the bare FD$ is taken.
    EXPECT_EQ(str(screen_field_name(sc, 1)), "P$");  // the bare name second
    screen_release(sc);
    // the option block wins over a variable of the same name
    set_text("FD$", "V$,W$");
    ASSERT_EQ(screen_build(sr("'a':'A1','b':'A1' /FD$=\"P$,Q$\""), 0, &sc), 0);
    EXPECT_EQ(str(screen_field_name(sc, 2)), "Q$");
    screen_release(sc);
    // Sections and the FD$ variable are reset so later builds read only their own options.
    ASSERT_EQ(sections_set(0, sr("")), 0);
    set_text("FD$", "");
}

// A released screen's record goes to the next screen; the old handle then
// names nothing, instead of the new screen's fields.
TEST_F(AcceptTest, AStaleScreenHandleIsRefused) {
    int old = -1, now = -1;
    ASSERT_EQ(screen_build(sr("'a':'A1','b':'A1' /FD$=\"P$,Q$\""), 0, &old), 0);
    EXPECT_EQ(str(screen_field_name(old, 2)), "Q$");
    // The record index of the first screen, to be compared with the one the next screen gets.
    int slot = screen_index(old);
    ASSERT_GE(slot, 0);
    screen_release(old);
    ASSERT_EQ(screen_build(sr("'x':'A1' /FD$=\"X$\""), 0, &now), 0);
    EXPECT_EQ(screen_index(now), slot);  // the record is reused
    EXPECT_NE(now, old);
    const struct {
        int handle;
        const char* what;
    } stale[] = {{old, "released"}, {now + (kScreensMax << 4), "made up"}, {-1, "none"}};
    for (auto& c : stale) {
        SCOPED_TRACE(c.what);
        Screen rec{};
        EXPECT_EQ(screen_index(c.handle), -1);
        EXPECT_FALSE(screen_read(c.handle, &rec));
        EXPECT_FALSE(screen_hold(c.handle));
        EXPECT_EQ(screen_fields(c.handle), 0);
        EXPECT_EQ(str(screen_field_name(c.handle, 1)), "");
        // A store through a stale handle is refused with ScreenStructErr and changes nothing in
        // the new screen.
        EXPECT_EQ(screen_store(c.handle, stf::Plain, 1, sr("zz")), ier::ScreenStructErr);
    }
    EXPECT_EQ(str(screen_field_name(now, 1)), "X$");
    EXPECT_EQ(str(screen_value(now, 1)), "");  // the refused store did not reach it
    Screen rec{};
    ASSERT_TRUE(screen_read(now, &rec));
    // screen_build returns the handle with one holder, which screen_release gives back.
    EXPECT_EQ(rec.use_count, 1);
    screen_release(now);
}

TEST_F(AcceptTest, ControlsOfTheFields) {
    // CheckBoxes is set so the logical field becomes a check box.
    sysv_set(sysv::AUXSTAT, sysbit_value(AuxBit::CheckBoxes));
    int sc = -1;
    ASSERT_EQ(screen_build(sr("'n':'N8','p':'P6','l':'L1','r':'A4','h':'A2','t':'A30' /NOEDIT$=_SCRF4$:HIDDEN$=_SCRF5$"), 0, &sc), 0);
    WinSpec ws;
    ws.kind = wkind::Dialogx;
    ws.rows = 12;
    ws.cols = 60;
    // A dialog window with a screen window over it and no handler of its own; screen_set_win then
    // makes the controls of the screen given to it.
    int sw = sw_open(ws, nullptr);
    ASSERT_GE(sw, 0);
    sw_get(sw)->screen = sc;
    ASSERT_EQ(screen_set_win(sw), 0);
    int w = sw_get(sw)->wnd;
    struct Case {
        int field, kind, style;
    } cases[] = {
        {1, WND_EDIT, WND_CS_RIGHT},
        {2, WND_EDIT, WND_CS_PASSWORD},
        {3, WND_CHECK, 0},
        {4, WND_EDIT, WND_CS_READONLY},
        {5, 0, 0},  // hidden: no control
        {6, WND_EDIT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        int id = ctlid::FieldBase + c.field;
        EXPECT_EQ(wnd_ctl_kind(w, id), c.kind);
        if (c.kind == WND_EDIT) {
            EXPECT_EQ(wnd_ctl_style(w, id) & (WND_CS_RIGHT | WND_CS_PASSWORD | WND_CS_READONLY), c.style);
        }
    }
    // thirty characters: half a cell less for each ten beyond the first ten
    WndRect r;
    ASSERT_EQ(wnd_ctl_rect(w, ctlid::FieldBase + 6, &r), WND_OK);
    // Thirty characters are two tens beyond the first ten, one cell less, so the control is 29
    // columns wide.
    EXPECT_EQ(r.cols, 29);
    sw_close(sw);
    screen_release(sc);
    sysv_set(sysv::AUXSTAT, 0);
}

// A number field shows every decimal of its type in the decimal character
// of the format parameters, keeps the plain value, and reads its own text
// back as that value: showing "42.60" is no change of "42.6".
TEST_F(AcceptTest, NumbersShowTheirTypesDecimals) {
    using namespace std::string_literals;
    int sc = -1;
    ASSERT_EQ(screen_build(sr("'amount':'29','count':'N8','rate':'16'"), 0, &sc), 0);
    // Shows each number with all the decimals of its type, as the cases below expect.
    ASSERT_EQ(screen_show_decimals(sc, true), 0);  // as a maintenance window shows a record
    WinSpec ws;
    ws.kind = wkind::Dialogx;
    ws.rows = 12;
    ws.cols = 60;
    int sw = sw_open(ws, nullptr);
    ASSERT_GE(sw, 0);
    sw_get(sw)->screen = sc;
    ASSERT_EQ(screen_set_win(sw), 0);
    int w = sw_get(sw)->wnd;
    const std::string spanish = ",.'0123456789,-D',' NY','  ,NO,YES'\0''\0 "s;
    struct Case {
        bool es;
        int n;
        const char* in;
        const char* kept;
        const char* shown;
    } cases[] = {
        {false, 1, "42.6", "42.6", "42.60"},
        {false, 1, "-3", "-3", "-3.00"},
        {false, 1, ".5", "0.5", "0.50"},
        {false, 1, "123456", "123456", "123456.00"},      // no thousands in a field
        {false, 1, "1234567", "1234567", "1234567"},      // "1234567.00" would not fit: as kept
        {false, 1, "", "", ""},
        {false, 2, "12.50", "12.5", "12.5"},              // no decimals in the type
        {false, 3, "7", "7", "7.0"},
        {true, 1, "42,6", "42.6", "42,60"},                // typed and shown with the comma
        {true, 1, "51503", "51503", "51503,00"},
        {true, 3, "0,5", "0.5", "0,5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " " + c.in);
        // Each case sets the format parameters it needs: the Spanish text for the es cases, none
        // for the rest.
        ASSERT_EQ(env_set(env::FormatParams, c.es ? sr(spanish) : sr("")), 0);
        ASSERT_EQ(screen_store(sc, stf::Edit, c.n, sr(c.in)), 0);
        EXPECT_EQ(str(screen_value(sc, c.n)), c.kept);
        std::string t;
        ASSERT_EQ(wnd_get_text(w, ctlid::FieldBase + c.n, &t), WND_OK);
        EXPECT_EQ(t, c.shown);
        // The control's text, decimals and decimal character included, reads back as the kept
        // value, so it counts as no change.
        EXPECT_FALSE(screen_ctl_differs(sc, c.n));
        ASSERT_EQ(wnd_set_text(w, ctlid::FieldBase + c.n, "9"), WND_OK);
        // A number typed over the shown one is a change.
        EXPECT_TRUE(screen_ctl_differs(sc, c.n));  // a number typed over it is a change
    }
    ASSERT_EQ(env_set(env::FormatParams, sr("")), 0);
    // Without it (a window whose fields are typed) the value is shown as kept.
    ASSERT_EQ(screen_show_decimals(sc, false), 0);
    ASSERT_EQ(screen_store(sc, stf::Edit, 1, sr("42.6")), 0);
    std::string t;
    ASSERT_EQ(wnd_get_text(w, ctlid::FieldBase + 1, &t), WND_OK);
    EXPECT_EQ(t, "42.6");
    sw_close(sw);
    screen_release(sc);
}

TEST_F(AcceptTest, PlainStoresKeepTheText) {
    int sc = -1;
    ASSERT_EQ(screen_build(sr("'a':'N8','b':'N8' /CLEAR$=\"0,1\""), 0, &sc), 0);
    struct Case {
        int n, flags;
        const char* in;
        const char* out;
    } cases[] = {
        {1, stf::Plain, " 12.50", " 12.50"},      // bit 1 in both: as given
        {1, stf::Edit, " 12.50", "12.5"},
        {2, stf::Plain, " 12.50", "12.5"},         // CLEAR$ took the field's bit 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        ASSERT_EQ(screen_store(sc, c.flags, c.n, sr(c.in)), 0);
        EXPECT_EQ(str(screen_value(sc, c.n)), c.out);
    }
    screen_release(sc);
}

}  // namespace
}  // namespace rt

namespace rt {
namespace {

std::string g_help;
// Stands in for the Help program type, recording the page text it is asked for.
IER help_runner(StrRef params) {
    g_help = str(params);
    return 0;
}

TEST_F(AcceptTest, F1AsksForTheHelpPageOfTheField) {
    prog_register_runner(ptype::Help, help_runner);
    g_help.clear();
    // Enter moves to field 2; F1 there asks the Help runner for HELP$ and the field number, and
    // the window stays open for "x".
    AcceptResult r = accept("help", "'a':'A5':A$,'b':'A5':B$ /HELP$=ORDERS", "Enter F1 \"x\" Enter");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(g_help, "ORDERS,2");
    EXPECT_EQ(text("B$"), "x");
    // Unregistering the runner keeps later tests off help_runner.
    prog_register_runner(ptype::Help, nullptr);
}

TEST_F(AcceptTest, FiledefBindsAFieldToTheRecord) {
    FieldPort port{fake_resolve, fake_read, fake_write, nullptr};
    ex_set_field_port(&port);
    g_written.clear();
    int sc = -1;
    // FILEDEF$ "1;NAME" binds field 1 to field NAME of file 1 through the field port; field 2
    // stays unbound.
    ASSERT_EQ(screen_build(sr("'n':'A20','m':'A5' /FILEDEF$=\"1;NAME\""), 0, &sc), 0);
    EXPECT_TRUE(screen_field_flags(sc, 1) & sff::FileBound);
    EXPECT_FALSE(screen_field_flags(sc, 2) & sff::FileBound);
    // A store into the bound field writes to the record buffer through fake_write.
    ASSERT_EQ(screen_store(sc, stf::Edit, 1, sr("Jones")), 0);
    EXPECT_EQ(g_written, "Jones");
    screen_release(sc);
}

}  // namespace
}  // namespace rt
