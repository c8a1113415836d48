// Edit: one line of text with a caret and a selection; password, right
// aligned, read-only and a length limit by style. The line editor here also
// serves the grid's cell editor.
#include <algorithm>

#include "platform/ui/ctl.h"

namespace plat::ui {

// Clamps caret and anchor into the text, then picks hscroll so that the caret lies inside the
// width cells.
void line_fix_scroll(const std::string& text, EditPart& e, int width) {
    // Width is at least 1, so the arithmetic below never works with a zero or negative field.
    width = std::max(1, width);
    int len = int(text.size());
    e.caret = std::clamp(e.caret, 0, len);
    e.anchor = std::clamp(e.anchor, 0, len);
    // A text that fills the field exactly is shown whole, the caret after
    // its end drawn on the last cell: scrolling for that one cell would
    // hide the first character of every full field.
    if (e.caret == len && len <= width) {
        e.hscroll = 0;
        return;
    }
    // A caret left of the view scrolls the view back to it.
    if (e.caret < e.hscroll) e.hscroll = e.caret;
    // A caret beyond the last cell scrolls it onto that cell: width 5 and caret 7 give hscroll 3.
    if (e.caret - e.hscroll >= width) e.hscroll = e.caret - width + 1;
    // show as much text as fits once the caret allows it
    if (len - e.hscroll < width - 1) e.hscroll = std::max(0, std::min(e.hscroll, len - width + 1));
    e.hscroll = std::max(0, e.hscroll);
}

int line_offset(const std::string& text, int width, int style) {
    int len = int(text.size());
    // right-aligned text keeps one cell free for the caret after it
    return (style & WND_CS_RIGHT) && len < width ? width - 1 - len : 0;
}

namespace {
bool is_word(char ch) { return ch != ' ' && ch != '\t'; }
}  // namespace

bool line_key(std::string& text, EditPart& e, int width, int style, int key, bool* changed) {
    *changed = false;
    // Shift is stripped so that the switch matches the plain key; shift then only decides whether
    // the anchor stays put.
    int base = key & ~WND_K_SHIFT;
    bool shift = key & WND_K_SHIFT;
    int len = int(text.size());
    // lo and hi bound the selection whichever way it was made; they are equal when nothing is
    // selected.
    int lo = std::min(e.caret, e.anchor), hi = std::max(e.caret, e.anchor);
    bool ro = style & WND_CS_READONLY;
    // Each move clamps the caret, drags the anchor along unless shift is held, refits the scroll,
    // and reports the key as taken.
    auto move = [&](int to) {
        e.caret = std::clamp(to, 0, len);
        if (!shift) e.anchor = e.caret;
        line_fix_scroll(text, e, width);
        return true;
    };
    auto change = [&]() {
        line_fix_scroll(text, e, width);
        *changed = true;
        return true;
    };
    switch (base) {
    // Left or Right without shift over a selection collapses it to its start or end instead of
    // stepping.
    case WND_K_LEFT: return move(lo < hi && !shift ? lo : e.caret - 1);
    case WND_K_RIGHT: return move(lo < hi && !shift ? hi : e.caret + 1);
    case WND_K_HOME: return move(0);
    case WND_K_END: return move(len);
    // Ctrl+Left skips the blanks before the caret, then the word. Only space and tab separate
    // words.
    case WND_K_LEFT | WND_K_CTRL: {
        int p = e.caret;
        while (p > 0 && !is_word(text[p - 1])) p--;
        while (p > 0 && is_word(text[p - 1])) p--;
        return move(p);
    }
    case WND_K_RIGHT | WND_K_CTRL: {
        int p = e.caret;
        while (p < len && is_word(text[p])) p++;
        while (p < len && !is_word(text[p])) p++;
        return move(p);
    }
    case WND_K_BKSP:
    case WND_K_DEL:
        // Shift+Backspace and Shift+Delete are not taken.
        if (shift) return false;
        // A read-only field beeps but still takes the key, so it goes no further.
        if (ro) { beep(); return true; }
        if (lo < hi) {
            text.erase(lo, hi - lo);
            e.caret = e.anchor = lo;
        } else if (key == WND_K_BKSP && e.caret > 0) {
            // The caret steps back before the erase: caret 3 removes byte 2.
            text.erase(--e.caret, 1);
            e.anchor = e.caret;
        } else if (key == WND_K_DEL && e.caret < len) {
            text.erase(e.caret, 1);
        } else {
            // Nothing to delete: the key is taken, and nothing changed.
            return true;
        }
        return change();
    default:
        break;
    }
    // Printable single bytes, 32 to 255 except 127; keys carrying modifier flags lie above 255 and
    // return false.
    if (key >= 32 && key < 256 && key != 127) {
        if (ro) { beep(); return true; }
        // The limit counts the length after the selection is removed: limit 5, len 5 and 2 bytes
        // selected leave 3, so typing is allowed.
        if (e.limit > 0 && len - (hi - lo) >= e.limit) { beep(); return true; }
        // The typed byte replaces the selection, or is inserted when lo equals hi.
        text.replace(lo, hi - lo, 1, char(key));
        e.caret = e.anchor = lo + 1;
        return change();
    }
    return false;
}

void line_paint(const Canvas& cv, const std::string& text, const EditPart& e, int width, int style, int oy, int ox,
                WndAttr a, bool focused) {
    const Theme& t = theme();
    int len = int(text.size());
    int off = line_offset(text, width, style);
    int lo = std::min(e.caret, e.anchor), hi = std::max(e.caret, e.anchor);
    for (int x = 0; x < width; x++) {
        // i is the byte shown at cell x; right-aligned text shifts it by the offset.
        int i = e.hscroll + x - off;
        bool in_text = i >= 0 && i < len;
        // A password shows one '*' per byte.
        char ch = in_text ? ((style & WND_CS_PASSWORD) ? '*' : text[i]) : ' ';
        // The selection is highlighted only while the field has the focus.
        WndAttr ca = focused && i >= lo && i < hi ? t.edit_sel : a;
        cv.put(oy, ox + x, ch, ca, !in_text);
    }
    // The cursor is clamped into the field.
    if (focused) cv.cursor(oy, ox + std::clamp(off + e.caret - e.hscroll, 0, std::max(0, width - 1)));
}

namespace {

void edit_init(Ctl& c, const WndCtlSpec& want) {
    EditPart e;
    e.limit = std::max(0, want.limit);
    c.text = std::string(want.text);
    // Default width: the larger of the limit and the text, plus one cell for the caret after the
    // end.
    if (c.cols <= 0) c.cols = std::max(e.limit, text_width(want.text)) + 1;
    // The caret starts after the last byte.
    e.caret = e.anchor = int(c.text.size());
    line_fix_scroll(c.text, e, c.cols);
    c.part = e;
}

bool edit_key(int w, Ctl& c, int key) {
    bool changed;
    bool taken = line_key(c.text, c.as<EditPart>(), c.cols, c.style, key, &changed);
    // WND_N_CHANGE is posted only when the text changed, never for caret moves.
    if (changed) post_cmd(w, c.id, WND_N_CHANGE);
    return taken;
}

void edit_mouse(int, Ctl& c, const WndEvent& ev, int, int col) {
    if (ev.key != WND_M_CLICK && ev.key != WND_M_DBLCLICK) return;
    EditPart& e = c.as<EditPart>();
    int len = int(c.text.size());
    // A click puts the caret on the byte under the cell, allowing for scroll and right alignment;
    // a click past the end lands at the end.
    e.caret = e.anchor = std::clamp(e.hscroll + col - line_offset(c.text, c.cols, c.style), 0, len);
    line_fix_scroll(c.text, e, c.cols);
}

void edit_paint(const Canvas& cv, const Ctl& c, int oy, int ox, bool focused) {
    const Theme& t = theme();
    WndAttr a = !c.enabled ? WndAttr(t.edit_ro | WND_A_DIM)
              : (c.style & WND_CS_READONLY) ? (focused ? t.edit_focus : t.edit_ro)
              : focused ? t.edit_focus : t.edit;
    // An edit without the focus shows its text from the start: a value that
    // fills the field would otherwise show scrolled by the cell kept for
    // the caret after its end.
    EditPart view = c.as<EditPart>();
    // Works on a copy, so the stored scroll is kept for when the focus returns.
    if (!focused) view.hscroll = 0;
    line_paint(cv, c.text, view, c.cols, c.style, oy, ox, a, focused);
}

int edit_set_text(Ctl& c, std::string_view text) {
    EditPart& e = c.as<EditPart>();
    c.text = std::string(text);
    e.caret = e.anchor = int(c.text.size());
    // The scroll is reset before refitting, so a text that fits shows from its start.
    e.hscroll = 0;
    line_fix_scroll(c.text, e, c.cols);
    return WND_OK;
}

int edit_get_text(const Ctl& c, std::string* out) {
    *out = c.text;
    return WND_OK;
}

void edit_dump(const Ctl& c, std::string* text, std::string* extra, std::string*) {
    const EditPart& e = c.as<EditPart>();
    // a password never leaves the program, not even in a dump
    if (c.style & WND_CS_PASSWORD) *text = dump_quoted(std::string(c.text.size(), '*'));
    if (e.limit) *extra += " limit " + std::to_string(e.limit);
    int lo = std::min(e.caret, e.anchor), hi = std::max(e.caret, e.anchor);
    if (lo < hi) *extra += " sel " + std::to_string(lo) + "-" + std::to_string(hi);
}

// After a move the new width may hide the caret, so the scroll is refitted.
void edit_placed(Ctl& c) { line_fix_scroll(c.text, c.as<EditPart>(), c.cols); }

}  // namespace

const CtlKind kEditKind = {
    .name = "edit",
    .focusable = true,
    .init = edit_init,
    .key = edit_key,
    .mouse = edit_mouse,
    .paint = edit_paint,
    .set_text = edit_set_text,
    .get_text = edit_get_text,
    .dump = edit_dump,
    .placed = edit_placed,
};

}  // namespace plat::ui

namespace plat {

using namespace ui;

namespace {
Ctl* edit_of(int w, int id, int* st) {
    Ctl* c = find_ctl(w, id, st);
    // The kind is checked before as<EditPart>(), which would make std::get throw on another kind.
    if (c && c->kind != WND_EDIT) {
        *st = WND_EKIND;
        return nullptr;
    }
    return c;
}
}  // namespace

int wnd_edit_limit(int w, int id, int n) {
    int st;
    Ctl* c = edit_of(w, id, &st);
    if (!c) return st;
    // A negative limit becomes 0, which line_key treats as no limit.
    c->as<EditPart>().limit = std::max(0, n);
    return WND_OK;
}

int wnd_edit_select(int w, int id, int from, int to) {
    int st;
    Ctl* c = edit_of(w, id, &st);
    if (!c) return st;
    EditPart& e = c->as<EditPart>();
    int len = int(c->text.size());
    // A negative end means the end of the text, so (0, -1) selects all of it, leaving the caret at
    // the end.
    if (to < 0) to = len;
    e.anchor = std::clamp(from, 0, len);
    e.caret = std::clamp(to, 0, len);
    line_fix_scroll(c->text, e, c->cols);
    return WND_OK;
}

int wnd_edit_selection(int w, int id, int* from, int* to) {
    int st;
    Ctl* c = edit_of(w, id, &st);
    if (!c) return st;
    const EditPart& e = c->as<EditPart>();
    *from = std::min(e.anchor, e.caret);
    *to = std::max(e.anchor, e.caret);
    return WND_OK;
}

}  // namespace plat
