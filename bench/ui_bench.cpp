// Figures for the window system's hot paths on the headless screen: painting
// a full window of controls (done before every wait for input) and a key
// going through the default handling of the focused control.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/ui/wnd.h"

using namespace plat;

namespace {

// A window of 80 x 24 cells with a control of every kind: labels and edits
// in two columns, check boxes, buttons, a list, a drop-down list, a grid of
// 50 rows under 4 columns, a progress bar and a text viewer.
int full_window() {
    wnd_shutdown();
    wnd_set_screen_size(24, 80);
    wnd_init(WND_HEADLESS);
    WndSpec s;
    s.style = WND_WS_BORDER;
    s.rect = WndRect{0, 0, 24, 80};
    s.caption = "Bench";
    int w = wnd_create(s);
    int id = 1;
    auto add = [&](int kind, int row, int col, int rows, int cols, const char* text) {
        WndCtlSpec c;
        c.kind = kind;
        c.id = id++;
        c.row = row;
        c.col = col;
        c.rows = rows;
        c.cols = cols;
        c.text = text;
        wnd_ctl_create(w, c);
        return c.id;
    };
    for (int r = 0; r < 6; r++)
        for (int k = 0; k < 2; k++) {
            add(WND_LABEL, r, k * 38, 1, 10, "Label:");
            add(WND_EDIT, r, k * 38 + 11, 1, 24, "some text in the field");
        }
    for (int k = 0; k < 4; k++) add(WND_CHECK, 6, k * 19, 1, 16, "Option");
    for (int k = 0; k < 4; k++) add(WND_BUTTON, 20, k * 19, 1, 12, "Button");
    int list = add(WND_LIST, 7, 0, 6, 20, "");
    for (int i = 0; i < 40; i++) wnd_list_add(w, list, "item " + std::to_string(i));
    int dd = add(WND_DROPDOWN, 14, 0, 1, 20, "");
    for (int i = 0; i < 10; i++) wnd_list_add(w, dd, "choice " + std::to_string(i));
    int grid = add(WND_GRID, 7, 22, 8, 54, "");
    for (const char* h : {"Code", "Name", "Qty", "Amount"}) wnd_grid_add_column(w, grid, h, 12, 0);
    for (int i = 0; i < 50; i++) {
        wnd_list_add(w, grid, "C" + std::to_string(i));
        for (int k = 1; k < 4; k++) wnd_grid_set_cell(w, grid, i, k, "cell " + std::to_string(k));
    }
    int bar = add(WND_PROGRESS, 16, 0, 1, 40, "");
    wnd_progress_set(w, bar, 30, 100);
    int text = add(WND_TEXT, 17, 0, 3, 76, "");
    for (int i = 0; i < 20; i++) wnd_text_put(w, text, i, 0, "a line of the text viewer", 0);
    return w;
}

void BM_PaintFullWindow(benchmark::State& state) {
    full_window();
    for (auto _ : state) benchmark::DoNotOptimize(wnd_dump_screen());
    wnd_shutdown();
}
BENCHMARK(BM_PaintFullWindow);

// Tab around the window: the focus moves through 30 controls, each key
// handled by the control first.
void BM_TabThroughControls(benchmark::State& state) {
    int w = full_window();
    WndEvent ev;
    ev.type = WND_EV_KEY;
    ev.key = WND_K_TAB;
    for (auto _ : state) {
        ev.wnd = w;
        wnd_focus(&ev.wnd, &ev.ctl);
        wnd_dispatch(ev);
    }
    wnd_shutdown();
}
BENCHMARK(BM_TabThroughControls);

}  // namespace
