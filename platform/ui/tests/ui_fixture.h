// The fixture of the window system's tests: a headless screen of 80 x 24
// cells, windows and controls made in one call, key scripts run through a
// window's loop, and the painted cells read back.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/wnd.h"

namespace plat {

class Ui : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* e : {WND_ENV_KEYS, WND_ENV_SCREEN_DUMP, WND_ENV_TREE_DUMP, WND_ENV_UI}) unsetenv(e);
        wnd_set_screen_size(24, 80);
        ASSERT_EQ(wnd_init(WND_HEADLESS), WND_OK) << wnd_error();
    }
    void TearDown() override { wnd_shutdown(); }

    // A window whose client area starts at screen cell (3, 5).
    static int window(std::string_view caption = "Test", int style = WND_WS_BORDER, int owner = 0,
                      WndRect rect = WndRect{2, 4, 14, 60}) {
        WndSpec s;
        s.owner = owner;
        s.style = style;
        s.rect = rect;
        s.caption = caption;
        int w = wnd_create(s);
        EXPECT_GT(w, 0);
        return w;
    }
    static void add(int w, int kind, int id, int row, int col, int cols, std::string_view text = "", int style = 0,
                    int rows = 1, int limit = 0) {
        WndCtlSpec c;
        c.kind = kind;
        c.id = id;
        c.row = row;
        c.col = col;
        c.cols = cols;
        c.rows = rows;
        c.text = text;
        c.style = style;
        c.limit = limit;
        ASSERT_EQ(wnd_ctl_create(w, c), WND_OK) << "control " << id;
    }
    // n painted cells from a screen cell; glyphs read as '#'.
    static std::string cells(int row, int col, int n) {
        wnd_dump_screen();
        std::string out;
        for (int i = 0; i < n; i++) {
            WndCell c;
            if (wnd_cell(row, col + i, &c) != WND_OK) break;
            out += (c.attr & WND_A_GLYPH) ? '#' : c.ch;
        }
        return out;
    }
    static std::string screen_line(int row) {
        std::istringstream in(wnd_dump_screen());
        std::string line;
        for (int i = 0; i <= row && std::getline(in, line); i++) {
        }
        return line;
    }
    // Runs the window's loop over a key script and keeps every event.
    static std::vector<WndEvent> run(int w, std::string_view script, int* status = nullptr) {
        EXPECT_EQ(wnd_script_set(script), WND_OK) << wnd_error();
        std::vector<WndEvent> seen;
        int r = wnd_run(w, [](const WndEvent& e, void* ctx) {
            static_cast<std::vector<WndEvent>*>(ctx)->push_back(e);
            return 0;
        }, &seen);
        if (status) *status = r;
        return seen;
    }
    static std::vector<int> of_type(const std::vector<WndEvent>& evs, int type, int WndEvent::*field) {
        std::vector<int> out;
        for (auto& e : evs)
            if (e.type == type) out.push_back(e.*field);
        return out;
    }
};

}  // namespace plat
