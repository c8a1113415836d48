// The grid and context menus, driven as a user drives them: keys and clicks
// from a key script, then the cells of the headless screen, the events the
// program saw and the tree dump.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/ui/tests/ui_fixture.h"
#include "platform/ui/wnd.h"

using namespace plat;

namespace {

// A grid of five rows under three columns (22 cells wide with the lines
// between them) showing three rows at once, and an edit after it. The
// window's client area starts at screen cell (3, 5): the header is on row 3,
// the rows on 4 to 6.
class Grid : public Ui {
protected:
    int w = 0;
    void make(int style = WND_CS_CELLS, int cols = 22) {
        w = window();
        add(w, WND_GRID, 1, 0, 0, cols, "", style, 4);
        wnd_grid_add_column(w, 1, "Code", 4, 0);
        wnd_grid_add_column(w, 1, "Name", 8, 0);
        wnd_grid_add_column(w, 1, "Amount", 8, WND_CS_RIGHT | WND_CS_READONLY);
        const char* rows[][3] = {{"A1", "Ann", "1.00"}, {"B2", "Bea", "2.00"}, {"C3", "Cid", "3.00"},
                                 {"D4", "Dot", "4.00"}, {"E5", "Eve", "5.00"}};
        for (int r = 0; r < 5; r++) {
            wnd_list_add(w, 1, rows[r][0]);
            wnd_grid_set_cell(w, 1, r, 1, rows[r][1]);
            wnd_grid_set_cell(w, 1, r, 2, rows[r][2]);
        }
        add(w, WND_EDIT, 2, 5, 0, 10);
    }
    std::string cell(int row, int col) {
        std::string t;
        wnd_grid_cell(w, 1, row, col, &t);
        return t;
    }
    static std::vector<int> codes(const std::vector<WndEvent>& evs, int id) {
        std::vector<int> out;
        for (auto& e : evs)
            if (e.type == WND_EV_COMMAND && e.ctl == id) out.push_back(e.code);
        return out;
    }
};

TEST_F(Grid, KeysAndClicksMoveTheCurrentCell) {
    const struct {
        const char* script;
        int row, col;
        std::vector<int> codes;
        int focus;     // the control with the focus afterwards
        int line;      // a screen row to look at, and what it shows from column 5
        const char* shows;
    } cases[] = {
        {"Down", 0, 0, {WND_N_SELCHANGE}, 1, 4, "A1  #Ann     #    1.00"},
        {"Down Tab Tab", 0, 2, {WND_N_SELCHANGE}, 1, 3, "Code#  Name  # Amount "},
        {"Down Tab Tab Tab", 0, 2, {WND_N_SELCHANGE}, 2, 4, "A1  #Ann"},  // Tab leaves after the last column
        {"Down Tab S-Tab S-Tab", 0, 0, {WND_N_SELCHANGE}, 2, 4, "A1"},    // and Shift+Tab before the first
        {"Down Right Right Left", 0, 1, {WND_N_SELCHANGE}, 1, 4, "A1"},
        {"PgDn", 3, 0, {WND_N_SELCHANGE}, 1, 4, "B2  #Bea"},             // a page is the three rows shown
        {"End", 4, 0, {WND_N_SELCHANGE}, 1, 6, "E5  #Eve"},
        {"End Home Up", 0, 0, {WND_N_SELCHANGE, WND_N_SELCHANGE}, 1, 4, "A1"},
        {"Click:5,10", 1, 1, {WND_N_SELCHANGE, WND_N_CLICKED}, 1, 5, "B2  #Bea"},
        {"Click:6,20", 2, 2, {WND_N_SELCHANGE, WND_N_CLICKED}, 1, 6, "C3  #Cid     #    3.0#"},  // more rows below
        {"DClick:4,6", 0, 0, {WND_N_SELCHANGE, WND_N_DBLCLK}, 1, 4, "A1"},
        {"Down Down Enter", 1, 0, {WND_N_SELCHANGE, WND_N_SELCHANGE, WND_N_DBLCLK}, 1, 5, "B2"},
    };
    for (auto& c : cases) {
        make();
        auto evs = run(w, c.script);
        int row = -2, col = -2;
        wnd_grid_current(w, 1, &row, &col);
        EXPECT_EQ(row, c.row) << c.script;
        EXPECT_EQ(col, c.col) << c.script;
        EXPECT_EQ(codes(evs, 1), c.codes) << c.script;
        int fw, fc;
        wnd_focus(&fw, &fc);
        EXPECT_EQ(fc, c.focus) << c.script;
        EXPECT_EQ(cells(c.line, 5, int(std::string(c.shows).size())), c.shows) << c.script;
        wnd_destroy(w);
    }
}

TEST_F(Grid, CellsAreEditedInPlace) {
    const struct {
        const char* script;
        int row, col;       // the current cell afterwards
        int er, ec;         // the cell the script edits
        const char* text;   // and its text afterwards
        std::vector<int> codes;
        const char* shows;  // screen row 4 from column 5
    } cases[] = {
        {"Down F2 End \"9\" Enter", 0, 0, 0, 0, "A19", {WND_N_SELCHANGE, WND_N_CELLEDIT}, "A19 #Ann"},
        {"Down Tab \"Bob\" Enter", 0, 1, 0, 1, "Bob", {WND_N_SELCHANGE, WND_N_CELLEDIT}, "A1  #Bob     #"},
        {"Down Tab \"Bob\"", 0, 1, 0, 1, "Ann", {WND_N_SELCHANGE}, "A1  #Bob     #"},  // still editing: the editor shows
        {"Down Tab \"Bob\" Esc", 0, 1, 0, 1, "Ann", {WND_N_SELCHANGE}, "A1  #Ann     #"},  // Esc drops the edit only
        {"Down F2 Bksp Bksp \"Z\" Tab", 0, 1, 0, 0, "Z", {WND_N_SELCHANGE, WND_N_CELLEDIT}, "Z   #Ann"},
        {"Down \"Q\" Down", 1, 0, 0, 0, "Q", {WND_N_SELCHANGE, WND_N_CELLEDIT, WND_N_SELCHANGE}, "Q   #Ann"},
        {"Down F2 Enter", 0, 0, 0, 0, "A1", {WND_N_SELCHANGE}, "A1  #Ann"},  // unchanged: nothing posted
        {"Down Tab Tab F2 \"7\"", 0, 2, 0, 2, "1.00", {WND_N_SELCHANGE}, "A1  #Ann     #    1.00"},  // a read-only column
        {"F2 \"x\"", -1, 0, 0, 0, "A1", {}, "A1  #Ann"},  // no current row: nothing to edit
    };
    for (auto& c : cases) {
        make();
        auto evs = run(w, c.script);
        int row = -2, col = -2;
        wnd_grid_current(w, 1, &row, &col);
        EXPECT_EQ(row, c.row) << c.script;
        EXPECT_EQ(col, c.col) << c.script;
        EXPECT_EQ(cell(c.er, c.ec), c.text) << c.script;
        EXPECT_EQ(codes(evs, 1), c.codes) << c.script;
        EXPECT_TRUE(wnd_exists(w)) << c.script;
        EXPECT_EQ(cells(4, 5, int(std::string(c.shows).size())), c.shows) << c.script;
        wnd_destroy(w);
    }
}

TEST_F(Grid, WithoutCellStyleTypingFindsARow) {
    make(0);
    auto evs = run(w, "\"c\" F2");
    int row, col;
    wnd_grid_current(w, 1, &row, &col);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(cell(2, 0), "C3");
    EXPECT_EQ(wnd_grid_edit(w, 1), WND_EARG);
}

TEST_F(Grid, ANarrowGridScrollsToTheCurrentColumn) {
    make(WND_CS_CELLS, 12);
    run(w, "Down Tab Tab");
    // the last column's eight cells show whole at the right edge
    EXPECT_EQ(cells(3, 5, 12), "e  # Amount ");
    EXPECT_EQ(cells(4, 5, 12), "   #    1.00");
    run(w, "S-Tab S-Tab");
    EXPECT_EQ(cells(3, 5, 12), "Code#  Name ");
}

TEST_F(Grid, TheTreeDumpShowsTheCurrentCellAndTheEdit) {
    make();
    run(w, "Down Tab \"Jo\"");
    std::string t = wnd_dump_tree();
    EXPECT_NE(t.find("  grid 1 - at 0,0 size 4x22 sel 0 col 1 editing \"Jo\" cells focus\n"), std::string::npos) << t;
    EXPECT_NE(t.find("    column 2 \"Amount\" width 8\n"), std::string::npos) << t;
    EXPECT_NE(t.find("    row 0 \"A1\" \"Ann\" \"1.00\" *\n"), std::string::npos) << t;
}

// What a key map above the controls must leave to them.
TEST_F(Grid, ControlsSayWhichKeysTheyTake) {
    make();
    add(w, WND_BUTTON, 3, 7, 0, 8, "Ok");
    add(w, WND_TEXT, 4, 8, 0, 10, "t", 0, 2);
    const struct {
        int id;
        const char* script;  // run first
        int key;
        bool owns;
    } cases[] = {
        {1, "", WND_K_DOWN, true},
        {1, "", 'x', true},
        {1, "", WND_K_ESC, false},
        {1, "", WND_K_TAB, true},               // there is a column to the right
        {1, "Down Tab Tab", WND_K_TAB, false},  // not past the last one
        {1, "", WND_K_TAB | WND_K_SHIFT, false},
        {1, "", wnd_key_f(2), true},
        {1, "Down F2", WND_K_ESC, true},        // while a cell is edited, every key
        {1, "Down F2", wnd_key_f(5), true},
        {2, "", WND_K_DOWN, false},             // an edit leaves them all
        {3, "", WND_K_ENTER, true},
        {3, "", WND_K_DOWN, false},
        {4, "", WND_K_PGDN, true},
        {4, "", 'x', false},
        {9, "", WND_K_DOWN, false},             // no such control
    };
    for (auto& c : cases) {
        wnd_grid_set_current(w, 1, -1, 0);
        run(w, c.script);
        EXPECT_EQ(wnd_ctl_owns_key(w, c.id, c.key), c.owns) << c.id << " " << wnd_key_name(c.key) << " after " << c.script;
    }
}

TEST_F(Grid, CurrentCellIsSetAndRefusedOutOfRange) {
    make();
    EXPECT_EQ(wnd_grid_set_current(w, 1, 4, 2), WND_OK);
    EXPECT_EQ(cells(6, 5, 8), "E5  #Eve");  // scrolled to show it
    EXPECT_EQ(wnd_grid_set_current(w, 1, 5, 0), WND_EARG);
    EXPECT_EQ(wnd_grid_set_current(w, 1, 0, 3), WND_EARG);
    EXPECT_EQ(wnd_grid_set_current(w, 2, 0, 0), WND_EKIND);
    EXPECT_EQ(wnd_grid_edit(w, 1), WND_EARG);  // the read-only column
    wnd_grid_set_current(w, 1, 4, 1);
    EXPECT_EQ(wnd_grid_edit(w, 1), WND_OK);
    run(w, "\"!\" Enter");
    EXPECT_EQ(cell(4, 1), "Eve!");
}

// ---- menus on screen ---------------------------------------------------------

// The screen as the key script's first Dump wrote it, while fn runs; line r
// of the result is screen row r.
template <class Fn>
std::vector<std::string> screen_during(Fn fn) {
    char tmpl[] = "/tmp/qvmenuXXXXXX";
    if (!mkdtemp(tmpl)) return {};
    std::string dir = tmpl, scr = dir + "/screen.txt";
    setenv(WND_ENV_SCREEN_DUMP, scr.c_str(), 1);
    fn();
    unsetenv(WND_ENV_SCREEN_DUMP);
    std::ifstream f(scr);
    std::vector<std::string> lines;
    std::string l;
    std::getline(f, l);  // the heading
    while (std::getline(f, l) && l.rfind("# screen", 0) != 0) lines.push_back(l);
    std::remove(scr.c_str());
    rmdir(dir.c_str());
    return lines;
}

TEST_F(Ui, TheMenuBarOpensItsMenuUnderItsItem) {
    int w = window();
    wnd_menu_set(w, {{0, 0, "&File"}, {1, 1501, "&Open"}, {1, 1502, "&Quit"}, {0, 1503, "&Help"}});
    auto lines = screen_during([&] { run(w, "F10 Dump Esc"); });
    ASSERT_GE(lines.size(), 8u);
    const struct {
        int row;
        const char* shows;  // from screen column 4
    } want[] = {
        {3, "\u2502 File  Help "},
        {4, "\u250C\u2500\u2500\u2500\u2500\u2500\u2500\u2510"},
        {5, "\u2502 Open \u2502"},
        {6, "\u2502 Quit \u2502"},
        {7, "\u2514\u2500\u2500\u2500\u2500\u2500\u2500\u2518"},
    };
    for (auto& c : want) EXPECT_EQ(lines[c.row].find(c.shows), 4u) << c.row << ": " << lines[c.row];
}

TEST_F(Ui, APopupMenuShowsSeparatorsSubmenusAndMarks) {
    int w = window();
    const std::vector<WndMenuItem> items = {
        {0, 1701, "&Open"}, {0, 0, "", WND_MI_SEPARATOR}, {0, 0, "&More"}, {1, 1702, "&Deep"},
        {0, 1704, "&Gone", WND_MI_DISABLED}, {0, 1705, "E&xit", WND_MI_CHECKED},
    };
    auto lines = screen_during([&] {
        ASSERT_EQ(wnd_script_set("Dump Esc"), WND_OK);
        EXPECT_EQ(wnd_popup(w, 5, 10, 0, items), 0);
    });
    ASSERT_GE(lines.size(), 12u);
    const struct {
        int row;
        const char* shows;  // from screen column 10
    } want[] = {
        {5, "\u250C\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2510"},
        {6, "\u2502 Open  \u2502"},
        {7, "\u251C\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2524"},
        {8, "\u2502 More \u25BA\u2502"},
        {9, "\u2502 Gone  \u2502"},
        {10, "\u2502*Exit  \u2502"},
        {11, "\u2514\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2518"},
    };
    for (auto& c : want) {
        // screen column 10: four blanks, the window's frame (three bytes) and five blanks come first
        EXPECT_EQ(lines[c.row].find(c.shows), 4u + 3u + 5u) << c.row << ": " << lines[c.row];
    }
}

// ---- context menus -----------------------------------------------------------

TEST_F(Ui, ContextMenusOpenOnRightClickAndShiftF10) {
    const std::vector<WndMenuItem> items = {{0, 1801, "&Copy"}, {0, 1802, "&Paste"}, {0, 1803, "&Gone", WND_MI_DISABLED}};
    const struct {
        const char* script;
        std::vector<std::pair<int, int>> commands;  // (id, code) in order
    } cases[] = {
        {"RClick:4,6", {{1, WND_N_SELCHANGE}, {1, WND_N_RCLICK}}},  // the script ends with the menu open
        {"RClick:4,6 Down Enter", {{1, WND_N_SELCHANGE}, {1, WND_N_RCLICK}, {1802, WND_N_CLICKED}}},
        {"RClick:4,6 \"c\"", {{1, WND_N_SELCHANGE}, {1, WND_N_RCLICK}, {1801, WND_N_CLICKED}}},
        {"RClick:4,6 Esc", {{1, WND_N_SELCHANGE}, {1, WND_N_RCLICK}}},  // Esc closes the menu, not the window
        {"S-F10 Enter", {{1801, WND_N_CLICKED}}},
        {"S-F10 \"g\" Esc", {}},
        {"Tab S-F10 Enter", {}},  // the edit has no menu
    };
    for (auto& c : cases) {
        int w = window();
        add(w, WND_LIST, 1, 0, 0, 12, "", 0, 3);
        for (const char* t : {"one", "two", "three"}) wnd_list_add(w, 1, t);
        add(w, WND_EDIT, 2, 4, 0, 10);
        ASSERT_EQ(wnd_ctl_set_menu(w, 1, items), WND_OK);
        auto evs = run(w, c.script);
        std::vector<std::pair<int, int>> got;
        for (auto& e : evs)
            if (e.type == WND_EV_COMMAND) got.emplace_back(e.ctl, e.code);
        EXPECT_EQ(got, c.commands) << c.script;
        EXPECT_TRUE(wnd_exists(w)) << c.script;
        std::vector<int> ws;
        wnd_windows(&ws);
        EXPECT_EQ(ws, std::vector<int>{w}) << c.script;  // no menu left behind
        wnd_destroy(w);
    }
}

TEST_F(Ui, AContextMenuShowsWhereItWasAskedFor) {
    const struct {
        const char* script;
        int row, col;  // the screen cell of the menu's top left corner
    } cases[] = {
        {"RClick:3,6 Dump Esc", 3, 6},           // at the click
        {"Down Down S-F10 Dump Esc", 5, 5},      // under the current row (screen row 4)
        {"Tab S-F10 Dump Esc", 9, 5},            // the grid: under its current cell
        {"Tab Tab S-F10 Dump Esc", 9, 10},
    };
    char tmpl[] = "/tmp/qvctlXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl, scr = dir + "/screen.txt";
    for (auto& c : cases) {
        setenv(WND_ENV_SCREEN_DUMP, scr.c_str(), 1);
        int w = window();
        add(w, WND_LIST, 1, 0, 0, 12, "", 0, 3);
        for (const char* t : {"one", "two", "three"}) wnd_list_add(w, 1, t);
        add(w, WND_GRID, 2, 4, 0, 20, "", 0, 3);
        wnd_grid_add_column(w, 2, "A", 4, 0);
        wnd_grid_add_column(w, 2, "B", 4, 0);
        wnd_list_add(w, 2, "x");
        wnd_grid_set_current(w, 2, 0, 0);
        for (int id : {1, 2}) wnd_ctl_set_menu(w, id, {{0, 1801, "&Copy"}, {0, 1802, "&Paste"}});
        run(w, c.script);
        unsetenv(WND_ENV_SCREEN_DUMP);
        wnd_destroy(w);
        std::ifstream f(scr);
        std::vector<std::string> lines;
        for (std::string l; std::getline(f, l);) lines.push_back(l);
        // lines[0] is the dump's heading; screen row r is lines[r + 1]
        ASSERT_GT(lines.size(), size_t(c.row + 3)) << c.script;
        auto at = [](const std::string& line, int col) {  // the character at a screen column (UTF-8)
            std::string out;
            int k = 0;
            for (size_t i = 0; i < line.size(); k++) {
                size_t n = (line[i] & 0x80) == 0 ? 1 : (line[i] & 0xE0) == 0xC0 ? 2 : (line[i] & 0xF0) == 0xE0 ? 3 : 4;
                if (k == col) return line.substr(i, n);
                i += n;
            }
            return out;
        };
        EXPECT_EQ(at(lines[c.row + 1], c.col), "\u250C") << c.script << "\n" << lines[c.row + 1];
        EXPECT_NE(lines[c.row + 2].find("\u2502 Copy  \u2502"), std::string::npos) << c.script;
        EXPECT_NE(lines[c.row + 3].find("\u2502 Paste \u2502"), std::string::npos) << c.script;
        std::remove(scr.c_str());
    }
    rmdir(dir.c_str());
}

TEST_F(Ui, AContextMenuIsDumpedWithItsControl) {
    int w = window();
    add(w, WND_BUTTON, 1, 0, 0, 8, "Ok");
    wnd_ctl_set_menu(w, 1, {{0, 1801, "&Copy"}});
    EXPECT_NE(wnd_dump_tree().find("  button 1 \"Ok\" at 0,0 size 1x8 focus\n    context menu 0 id 1801 \"&Copy\"\n"),
              std::string::npos)
        << wnd_dump_tree();
    EXPECT_EQ(wnd_ctl_set_menu(w, 9, {}), WND_EBADCTL);
    EXPECT_EQ(wnd_ctl_set_menu(w, 1, {{-1, 1, "x"}}), WND_EARG);
}

}  // namespace

// ---- edits whose text fills them ----------------------------------------------

// A code, a date or a series as long as its field shows whole, with or
// without the focus (the caret then sits on the last cell); a longer text
// in a focused field scrolls to keep the caret, and shows from its start
// once the focus has gone.
TEST_F(Ui, AnEditShowsATextThatFillsItWhole) {
    int w = window();
    add(w, WND_EDIT, 1, 0, 0, 8, "43000002", 0, 1, 8);
    add(w, WND_EDIT, 2, 1, 0, 8, "20260227", 0, 1, 8);
    add(w, WND_EDIT, 3, 2, 0, 6, "longer text", 0, 1, 20);
    run(w, "");
    EXPECT_EQ(cells(3, 5, 8), "43000002");  // focused, caret after the end
    EXPECT_EQ(cells(4, 5, 8), "20260227");
    EXPECT_EQ(cells(5, 5, 6), "longer");    // not focused: from its start
    run(w, "Tab Tab End");
    EXPECT_EQ(cells(3, 5, 8), "43000002");
    EXPECT_EQ(cells(5, 5, 6), " text ");    // focused at its end: scrolled to the caret
}
