// Message boxes: the backend shows them (headless: on standard error,
// answered from the key script); the terminal draws them here, as a modal
// window of the window system answered with the keys or the mouse.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/ui/ui_impl.h"

namespace plat {

using namespace ui;

int wnd_msgbox(std::string_view text, std::string_view caption, int kind) {
    if (wnd_init() != WND_OK) {
        std::fprintf(stderr, "%.*s: %.*s\n", int(caption.size()), caption.data(), int(text.size()), text.data());
        return kind == WND_MB_YESNO ? WND_ID_YES : WND_ID_OK;
    }
    return st().be->msgbox(text, caption, kind);
}

namespace ui {

// A box drawn as a window of its own, answered with the keys or the mouse.
// Its focus changes are never reported: the program's focus is where it was
// when the box goes away.
int drawn_msgbox(std::string_view text, std::string_view caption, int kind) {
    State& s = st();
    std::vector<std::string> lines;
    int maxw = std::max(10, s.cols - 8);
    for (auto& l : split_lines(text)) {
        std::string rest = l;
        while (int(rest.size()) > maxw) {  // wrap at the last blank that fits
            size_t cut = rest.rfind(' ', maxw);
            if (cut == std::string::npos || cut == 0) cut = maxw;
            lines.push_back(rest.substr(0, cut));
            rest = rest.substr(cut + (rest[cut] == ' ' ? 1 : 0));
        }
        lines.push_back(rest);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (int(lines.size()) > s.rows - 6) lines.resize(std::max(1, s.rows - 6));
    struct B { const char* t; int id; };
    std::vector<B> buttons = kind == WND_MB_YESNO ? std::vector<B>{{"Yes", WND_ID_YES}, {"No", WND_ID_NO}}
                                                   : std::vector<B>{{"OK", WND_ID_OK}};
    int bw = 0;
    for (auto& b : buttons) bw += int(strlen(b.t)) + 4 + 2;
    int tw = 0;
    for (auto& l : lines) tw = std::max(tw, int(l.size()));
    int cw = std::max({tw + 2, bw, int(caption.size()) + 4, 20});
    int rows = int(lines.size()) + 2, cols = cw;
    wnd_outer_size(WND_WS_BORDER, false, &rows, &cols);
    s.quiet++;
    WndSpec want;
    want.owner = active_window();
    want.style = WND_WS_BORDER | WND_WS_MODAL | WND_WS_CENTRE;
    want.rect.rows = rows;
    want.rect.cols = std::min(cols, s.cols);
    want.caption = caption;
    int h = wnd_create(want);
    if (h <= 0) {
        s.quiet--;
        return kind == WND_MB_YESNO ? WND_ID_YES : WND_ID_OK;
    }
    win(h)->sys = SYS_BOX;
    win(h)->box_kind = kind;
    for (size_t i = 0; i < lines.size(); i++) {
        WndCtlSpec c;
        c.kind = WND_LABEL;
        c.id = 100 + int(i);
        c.row = int(i);
        c.col = 1;
        c.cols = std::max(1, int(lines[i].size()));
        c.text = lines[i];
        wnd_ctl_create(h, c);
    }
    int bcol = std::max(0, (cw - bw + 2) / 2);
    for (auto& b : buttons) {
        WndCtlSpec c;
        c.kind = WND_BUTTON;
        c.id = b.id;
        c.row = int(lines.size()) + 1;
        c.col = bcol;
        c.text = b.t;
        c.cols = int(strlen(b.t)) + 4;
        wnd_ctl_create(h, c);
        bcol += c.cols + 2;
    }
    int answer = 0;
    int focus = 0;  // index into buttons
    while (!answer) {
        win(h)->focus = buttons[focus].id;
        WndEvent ev;
        int r = wait_internal(&ev);
        if (r < 0) { answer = buttons[0].id; break; }
        if (r == 0) continue;
        if (ev.type == WND_EV_MOUSE && (ev.key == WND_M_CLICK || ev.key == WND_M_DBLCLICK)) {
            int wh, id;
            bool bar;
            int item;
            hit(ev.row, ev.col, &wh, &id, &bar, &item);
            if (wh == h)
                for (auto& b : buttons)
                    if (b.id == id) answer = id;
            continue;
        }
        if (ev.type != WND_EV_KEY) continue;
        int n = int(buttons.size());
        switch (ev.key) {
        case WND_K_LEFT: case WND_K_UP: case WND_K_TAB | WND_K_SHIFT: focus = (focus + n - 1) % n; break;
        case WND_K_RIGHT: case WND_K_DOWN: case WND_K_TAB: focus = (focus + 1) % n; break;
        case WND_K_ENTER: case ' ': answer = buttons[focus].id; break;
        case WND_K_ESC: answer = kind == WND_MB_YESNO ? WND_ID_NO : WND_ID_OK; break;
        default: {
            int k = lower(ev.key & 0xFF);
            if (ev.key >= 0x100) break;
            for (auto& b : buttons)
                if (lower(b.t[0]) == k) answer = b.id;
            if (!answer) beep();
        }
        }
    }
    wnd_destroy(h);
    s.quiet--;
    return answer;
}

}  // namespace ui

}  // namespace plat
