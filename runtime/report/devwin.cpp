// The device windows: the report window that shows a report printed to
// "CON", the device selection, the editing of the printer configuration
// and the choice of a printer for printed pages.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/ui/wnd.h"
#include "runtime/core/env.h"
#include "runtime/core/list.h"
#include "runtime/core/msg.h"
#include "runtime/core/msgbox.h"
#include "runtime/core/scratch.h"
#include "runtime/core/startup.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/core/sysbits.h"
#include "runtime/core/sysvar.h"
#include "runtime/report/device.h"
#include "runtime/report/rptui.h"
#include "runtime/ui/listsel.h"
#include "runtime/ui/screen.h"
#include "runtime/ui/wctl.h"
#include "runtime/ui/wmimpl.h"
#include "runtime/ui/wstack.h"

namespace rt {
namespace {

using namespace plat;

constexpr std::string_view kReportCaption = "ReportWin";
constexpr int kReportButtonsMax = 16;
constexpr int kReportButtonWidth = 12;
constexpr int kReportText = 1;  // the viewer; buttons from ctlid::MenuFirst
// Item orders matter: build_answer turns the chosen indexes back into these texts.
constexpr std::string_view kSpeeds = "9600,4800,2400,1200";
// Each quoted item is one line setting with its own commas, appended after the speed and a comma.
constexpr std::string_view kLineSettings = "'N,8,1','N,7,1','O,8,1','O,7,1','N,8,2','N,7,2','O,8,2','O,7,2'";
constexpr std::string_view kCfgFile = "QVPRNP00.DAT";
// Printer p's record starts at kCfgHeader + (p - 1) * kCfgRecord and holds twelve slots of eight
// bytes: ten sequences, then width (slot 10) and lines (slot 11), 12 * 8 = 96. Printer 2's record
// covers bytes 256 to 351.
constexpr size_t kCfgHeader = 160, kCfgRecord = 96, kCfgSlotBytes = 8;
constexpr int kCfgSequences = 10, kCfgSlotWidth = 10, kCfgSlotLines = 11;
constexpr std::string_view kNameField = "'':'A50'";  // one unlabelled field of 50 characters
constexpr int kMsgCancel = 20, kMsgSelection = 82, kMsgLabels = 83, kMsgNoSelection = 84, kMsgYesNo = 11;
constexpr int kMsgPdfFiles = 67, kMsgTextFiles = 68;

std::string text_of(StrRef s) { return sr_ok(s) ? std::string(sv(s)) : std::string(); }

// The text is copied before the scratch mark is released, so the result does not depend on scratch
// space.
std::string message(int n) {
    ScratchMark m = scr_mark();
    std::string t = text_of(msg(n));
    scr_release(m);
    return t;
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Only spaces are stripped; a text of spaces alone gives an empty string.
std::string trim(std::string s) {
    size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(' ');
    return s.substr(a, b - a + 1);
}

std::vector<std::string> items_of(std::string_view list) {
    ScratchMark m = scr_mark();
    std::vector<std::string> out = ui::split_items(sr(list), kSelectItemsMax);
    scr_release(m);
    return out;
}

// True when the windows are already running or the window library starts now.
bool window_system() { return ui::started() || wnd_init() == WND_OK; }

// The next line of the INPUT file, when answers come from one.
bool answer_line(std::string* out) {
    // Answers come from a file only while the INPUT handle is set; an empty answer line also
    // returns false, so the window is shown instead.
    if (!sysv_get(sysv::INHND)) return false;
    ScratchMark m = scr_mark();
    *out = text_of(next_answer());
    scr_release(m);
    return !out->empty();
}

IER record(const std::string& answer) {
    ScratchMark m = scr_mark();
    IER st = record_answer_checked(sr(answer));
    scr_release(m);
    return st;
}

// ---------------------------------------------------------------- report window

struct ReportWin {
    // w is the window's handle and buttons the count of button ids report_proc accepts.
    int w = 0;
    int buttons = 0;
};

int report_proc(const WndEvent& ev, void* ctx) {
    auto* r = static_cast<ReportWin*>(ctx);
    // A button click stores its index, counted from 0, in CUREDFLD and closes the window; Esc
    // closes it leaving CUREDFLD as it was.
    if (ev.type == WND_EV_COMMAND && ev.ctl >= ctlid::MenuFirst && ev.ctl < ctlid::MenuFirst + r->buttons &&
        ev.code == WND_N_CLICKED) {
        sysv_set(sysv::CUREDFLD, static_cast<int16_t>(ev.ctl - ctlid::MenuFirst));
        wm_destroy(r->w);
        return 1;
    }
    if (ev.type == WND_EV_KEY && ev.key == WND_K_ESC) {
        wm_destroy(r->w);
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------- device selection

enum : int { kDevList = 1, kSpeed, kSettings, kLines, kWidth, kStep, kView, kLptConfig, kAccept, kCancelBtn };
// Labels take ids from 20, so they never collide with the control ids 1 to 10 above.
constexpr int kLabelFirst = 20;
enum Act { None, Accept, Cancel, LptConfig };

// Kept across showings of the selection window, so an Lpt Config round trip shows the same choices
// again; -1 means no item chosen.
struct SelState {
    int w = 0;
    Act act = None;
    int device = -1;      // index in the device list
    int speed = -1, settings = -1;
    std::string lines, width, step, view;
};

// Which controls a device uses: CON and the printer ports the page, PDF and
// TXT the page and the viewer, the serial lines their line settings too.
struct DevUse {
    bool page, view, serial, lpt;
};
DevUse device_use(const std::string& name) {
    DevUse u{false, false, false, false};
    // DEV and WINPRN match no branch, so they use none of the optional controls.
    if (name == "CON") u.page = true;
    else if (name.rfind("LPT", 0) == 0) u.page = u.lpt = true;
    else if (name == "PDF" || name == "TXT") u.page = u.view = true;
    else if (name.rfind("COM", 0) == 0) u.page = u.serial = true;
    return u;
}

// The name at index i of kDeviceList, or empty for an index out of range, so -1 gives an empty
// name.
std::string device_name(int i) {
    std::vector<std::string> all = items_of(kDeviceList);
    return i >= 0 && i < static_cast<int>(all.size()) ? all[static_cast<size_t>(i)] : std::string();
}

void enable_for(int w, int device) {
    // With no device chosen the name is empty and every optional control is disabled.
    DevUse u = device_use(device_name(device));
    wnd_ctl_enable(w, kSpeed, u.serial);
    wnd_ctl_enable(w, kSettings, u.serial);
    wnd_ctl_enable(w, kLines, u.page);
    wnd_ctl_enable(w, kWidth, u.page);
    wnd_ctl_enable(w, kStep, u.page);
    wnd_ctl_enable(w, kView, u.view);
    wnd_ctl_enable(w, kLptConfig, u.lpt);
}

// All values are read while the window still exists; wm_destroy follows in select_proc.
void take_values(SelState* s) {
    int i = -1;
    wnd_list_selection(s->w, kDevList, &i);
    s->device = i;
    wnd_list_selection(s->w, kSpeed, &s->speed);
    wnd_list_selection(s->w, kSettings, &s->settings);
    wnd_get_text(s->w, kLines, &s->lines);
    wnd_get_text(s->w, kWidth, &s->width);
    wnd_get_text(s->w, kStep, &s->step);
    wnd_get_text(s->w, kView, &s->view);
}

int select_proc(const WndEvent& ev, void* ctx) {
    auto* s = static_cast<SelState*>(ctx);
    if (ev.type != WND_EV_COMMAND) return 0;
    // Changing the device only updates which controls are enabled, and returns 0 as for an event
    // not handled.
    if (ev.ctl == kDevList && (ev.code == WND_N_SELCHANGE || ev.code == WND_N_SELENDOK)) {
        int i = -1;
        wnd_list_selection(s->w, kDevList, &i);
        enable_for(s->w, i);
        return 0;
    }
    // OK and a double click on the list both accept; Lpt Config also needs a chosen device, and
    // without one a message box appears and the window stays open.
    bool accept = (ev.ctl == kAccept && ev.code == WND_N_CLICKED) || (ev.ctl == kDevList && ev.code == WND_N_DBLCLK);
    if (accept || (ev.ctl == kLptConfig && ev.code == WND_N_CLICKED)) {
        take_values(s);
        if (s->device < 0) {
            ScratchMark m = scr_mark();
            msg_box(msg(kMsgNoSelection), msg(kMsgSelection), box::Info);
            scr_release(m);
            return 1;
        }
        s->act = accept ? Accept : LptConfig;
        wm_destroy(s->w);
        return 1;
    }
    if (ev.ctl == kCancelBtn && ev.code == WND_N_CLICKED) {
        s->act = Cancel;
        wm_destroy(s->w);
        return 1;
    }
    return 0;
}

void label(int w, int id, int row, int col, const std::string& text) {
    WndCtlSpec c;
    c.kind = WND_LABEL;
    c.id = id;
    c.row = row;
    c.col = col;
    c.text = text;
    wnd_ctl_create(w, c);
}

void control(int w, int kind, int id, int row, int col, int rows, int cols, const std::string& text = {}, int limit = 0) {
    WndCtlSpec c;
    c.kind = kind;
    c.id = id;
    c.row = row;
    c.col = col;
    c.rows = rows;
    c.cols = cols;
    c.text = text;
    c.limit = limit;
    wnd_ctl_create(w, c);
}

// Shows the window once with the state of the last showing.
IER show_selection(SelState* s) {
    std::vector<std::string> labels = items_of(message(kMsgLabels));
    // Six labels are used below; resize supplies empty ones when the message has fewer items.
    labels.resize(6);
    std::string caption = message(kMsgSelection);
    WinSpec ws;
    ws.kind = wkind::DevSel;
    ws.caption = caption;
    ws.rows = 7;
    ws.cols = 52;
    ws.proc = select_proc;
    ws.ctx = s;
    s->w = wm_create(ws);
    if (!s->w) return ier::WindowsControlError;
    int w = s->w;
    std::vector<std::string> devices = items_of(kDeviceList);
    control(w, WND_DROPDOWN, kDevList, 0, 1, 12, 14);
    for (const std::string& d : devices) wnd_list_add(w, kDevList, d);
    control(w, WND_BUTTON, kLptConfig, 0, 20, 1, 14, "Lpt Config");
    label(w, kLabelFirst + 0, 2, 1, labels[0]);
    control(w, WND_DROPDOWN, kSpeed, 2, 9, 5, 8);
    for (const std::string& t : items_of(kSpeeds)) wnd_list_add(w, kSpeed, t);
    label(w, kLabelFirst + 1, 2, 20, labels[1]);
    control(w, WND_DROPDOWN, kSettings, 2, 28, 9, 9);
    for (const std::string& t : items_of(kLineSettings)) wnd_list_add(w, kSettings, t);
    const int ids[] = {kLines, kWidth, kStep, kView};
    const std::string* vals[] = {&s->lines, &s->width, &s->step, &s->view};
    // The four edits sit in row 4, 13 columns apart, each just after its label; the view edit is 2
    // wide and takes 1 character, the others are 5 wide and take 4.
    for (int i = 0; i < 4; i++) {
        label(w, kLabelFirst + 2 + i, 4, 1 + i * 13, labels[static_cast<size_t>(2 + i)]);
        control(w, WND_EDIT, ids[i], 4, 1 + i * 13 + static_cast<int>(labels[static_cast<size_t>(2 + i)].size()) + 1, 1,
                i == 3 ? 2 : 5, *vals[i], i == 3 ? 1 : 4);
    }
    WndCtlSpec ok;
    ok.kind = WND_BUTTON;
    ok.id = kAccept;
    ok.row = 6;
    ok.col = 1;
    ok.cols = 10;
    ok.style = WND_CS_DEFAULT;
    ok.text = "OK";
    wnd_ctl_create(w, ok);
    control(w, WND_BUTTON, kCancelBtn, 6, 13, 1, 10, message(kMsgCancel));
    // Selections of an earlier showing are restored before the controls are enabled for the chosen
    // device.
    if (s->device >= 0) wnd_list_select(w, kDevList, s->device);
    if (s->speed >= 0) wnd_list_select(w, kSpeed, s->speed);
    if (s->settings >= 0) wnd_list_select(w, kSettings, s->settings);
    enable_for(w, s->device);
    wnd_set_focus(w, kDevList);
    // Reset before waiting, so a window closed any other way leaves None, which selection_window
    // treats as a cancel.
    s->act = None;
    IER st = wm_modal_wait(w);
    if (wnd_exists(w)) wm_destroy(w);
    return st;
}

bool yes(const std::string& v) {
    if (v.empty()) return false;
    // The first item of the yes/no message lists the yes letters, "Yy" when it has no items; only
    // the first character of the value is tested.
    std::string letters = items_of(message(kMsgYesNo)).empty() ? "Yy" : items_of(message(kMsgYesNo))[0];
    return letters.find(v[0]) != std::string::npos;
}

// The caption of a file type's dialog: "PDF Files (%s),%s" as "PDF Files (*.pdf)".
std::string file_caption(int n, std::string_view pattern) {
    std::string t = message(n);
    // Only the text before the first comma is the caption, and its first "%s" takes the pattern.
    t = t.substr(0, t.find(','));
    size_t at = t.find("%s");
    if (at != std::string::npos) t.replace(at, 2, pattern);
    return t;
}

// One field typed in a capture window inside the selection (whose answer
// line alone is recorded): its text, or empty on a cancel.
IER ask_name(const std::string& caption, std::string* out) {
    out->clear();
    ScratchMark m = scr_mark();
    AcceptResult r = accept_window(sr(caption), sr(kNameField), kAcceptNoRecord);
    scr_release(m);
    if (r.status) return r.status;
    if (!r.fields.empty()) *out = trim(r.fields[0]);
    return 0;
}

// The device text of an accepted selection; empty when the save dialog
// was cancelled.
IER build_answer(const SelState& s, std::string* out) {
    std::string name = device_name(s.device);
    DevUse u = device_use(name);
    std::string text = name;
    if (u.serial) {
        std::vector<std::string> sp = items_of(kSpeeds), ls = items_of(kLineSettings);
        // A negative index picks the first item: for COM1: with no speed chosen the text begins
        // "COM1:9600,".
        text += sp[static_cast<size_t>(std::max(0, s.speed))] + "," + ls[static_cast<size_t>(std::max(0, s.settings))];
    }
    if (u.view) {
        if (yes(s.view)) {
            // A view replaces the device name with a temporary file whose extension, .pdf or .txt,
            // tells dev_classify its kind.
            text = make_temp_file(name == "PDF" ? ".pdf" : ".txt");
            if (text.empty()) return err_detail(ier::DiskIO, "No temporary file for the output");
        } else {
            std::string file;
            IER st = ask_name(name == "PDF" ? file_caption(kMsgPdfFiles, "*.pdf") : file_caption(kMsgTextFiles, "*.txt"), &file);
            // A cancel gives an empty name and is no error here; other failures are returned.
            if (st && st != ier::UserCanceled) return st;
            if (file.empty()) {
                // An empty result tells selection_window that the user cancelled.
                out->clear();
                return 0;
            }
            text = file;
        }
    }
    const std::pair<const char*, const std::string*> opts[] = {
        {" /LP:", &s.lines}, {" /WD:", &s.width}, {" /ST:", &s.step}, {" /VW:", &s.view}};
    for (auto& [o, v] : opts) {
        bool used = (o[2] == 'V') ? u.view : u.page;
        if (used && !trim(*v).empty()) text += o + trim(*v);
    }
    *out = text;
    return 0;
}

// The initial device text's page options fill the edit fields.
void initial_options(std::string_view initial, SelState* s) {
    DeviceText t;
    if (initial.empty() || dev_parse(initial, &t)) return;
    if (t.lines >= 0) s->lines = std::to_string(t.lines);
    if (t.width >= 0) s->width = std::to_string(t.width);
    // The step is shown only when /ST was written, since dev_parse fills in 1 when it is absent.
    if (initial.find("/ST") != std::string_view::npos) s->step = std::to_string(t.step);
    std::vector<std::string> all = items_of(kDeviceList);
    // The first word is compared upper-case with the list, so "lpt1" selects LPT1.
    for (size_t i = 0; i < all.size(); i++)
        if (upper(t.name) == all[i]) s->device = static_cast<int>(i);
}

IER selection_window(std::string_view initial, std::string* out) {
    if (!window_system()) return ui::window_error("window system");
    SelState s;
    // The view field starts with the first yes letter, so PDF and TXT default to a temporary file
    // that is viewed.
    std::string yesno = items_of(message(kMsgYesNo)).empty() ? "Y" : items_of(message(kMsgYesNo))[0];
    s.view = yesno.substr(0, 1);
    initial_options(initial, &s);
    for (;;) {
        IER st = show_selection(&s);
        if (st) return st;
        // Lpt Config edits the configuration of printer n for LPTn, "LPT3" giving 3; an error is
        // shown in a box and cleared, then the selection is shown again.
        if (s.act == LptConfig) {
            std::string name = device_name(s.device);
            if (device_use(name).lpt) {
                IER cs = rptui_edit_printer_config(name[3] - '0');
                if (ier_is_error(cs)) {
                    ScratchMark m = scr_mark();
                    msg_box(error_text(cs), msg(kMsgSelection), box::Error);
                    scr_release(m);
                    err_detail_clear();
                }
            }
            continue;
        }
        if (s.act != Accept) return ier::UserCanceled;
        // DEV asks for a device text, which is returned as typed with no options added; nothing
        // typed shows the selection again.
        if (device_name(s.device) == "DEV") {
            std::string typed;
            IER as = ask_name(message(kMsgSelection), &typed);
            if (as && as != ier::UserCanceled) return as;
            if (typed.empty()) continue;  // nothing typed: the selection again
            *out = typed;
            return 0;
        }
        std::string text;
        if (IER bs = build_answer(s, &text)) return bs;
        if (text.empty()) return ier::UserCanceled;
        *out = text;
        return 0;
    }
}

// ---------------------------------------------------------------- printer configuration

std::string config_path() {
    ScratchMark m = scr_mark();
    StrRef folder = env_folder(folder::Data);
    // The file lives in the data folder when there is one, else its bare name is used.
    std::string name = sr_ok(folder) && folder.n ? text_of(path_join(folder, sr(kCfgFile))) : std::string(kCfgFile);
    scr_release(m);
    return os_path(name);
}

bool read_whole(const std::string& path, std::string* out) {
    FILE* f = open_file(path, "rb");
    if (!f) return false;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
    fclose(f);
    return true;
}

// The whole file replaced through a temporary file beside it.
IER write_whole(const std::string& path, const std::string& data) {
    // The temporary file sits beside the target, so rename stays within one file system and
    // replaces it in one step; fsync puts the data on disk first. On any failure the temporary
    // file is removed and the old file stays as it was.
    std::string tmp = path + ".XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return err_detail(ier::DEVICEIOERROR, path);
    size_t done = 0;
    bool ok = true;
    while (ok && done < data.size()) {
        ssize_t w = ::write(fd, data.data() + done, data.size() - done);
        if (w <= 0) ok = false;
        else done += static_cast<size_t>(w);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return err_detail(ier::DEVICEIOERROR, path);
    }
    return 0;
}

// A label of the header's first line, quoted for a field list.
std::string quoted_label(const std::vector<std::string>& labels, size_t i) {
    // A missing label gives ''; single quotes are dropped so a label cannot end its quoted name
    // early.
    std::string l = i < labels.size() ? labels[i] : std::string();
    std::string out = "'";
    for (char c : l)
        if (c != '\'') out += c;
    return out + "'";
}

// Non-numbers give 0 and values are held to 0..255: "300" gives 255.
int byte_value(const std::string& v) { return std::clamp(std::atoi(trim(v).c_str()), 0, 255); }

// ---------------------------------------------------------------- ports

}  // namespace

IER rptui_show_report(std::string_view text, int width, int lines) {
    if (!window_system()) return ui::window_error("window system");
    std::vector<std::string> labels;
    {
        ScratchMark m = scr_mark();
        // Button labels come from the ButLabels setting, at most 16; with none, a single Cancel
        // button closes the report.
        labels = ui::split_items(env_get(env::ButLabels), kReportButtonsMax);
        scr_release(m);
    }
    if (labels.empty()) labels.push_back(message(kMsgCancel));
    int srows, scols;
    wnd_screen_size(&srows, &scols);
    ReportWin r;
    r.buttons = static_cast<int>(labels.size());
    WinSpec ws;
    ws.kind = wkind::Popup9;
    ws.caption = kReportCaption;
    // The page's width and length and the button row, within the screen
    // (a device without pages or wrapping takes the whole screen).
    ws.rows = lines > 0 ? std::clamp(lines + 2, 3, std::max(3, srows - 2)) : std::max(3, srows - 2);
    // For 60 lines on a 25-row screen the height is clamp(62, 3, 23) = 23; for width 80 on 80
    // columns the width is clamp(85, 20, 78) = 78.
    ws.cols = width > 0 ? std::clamp(width + 5, 20, std::max(20, scols - 2)) : std::max(20, scols - 2);
    ws.proc = report_proc;
    ws.ctx = &r;
    r.w = wm_create(ws);
    if (!r.w) return ier::WindowsControlError;
    // Buttons fill row 0, each 12 columns wide with one column between.
    for (int i = 0; i < r.buttons; i++)
        control(r.w, WND_BUTTON, ctlid::MenuFirst + i, 0, i * (kReportButtonWidth + 1), 1, kReportButtonWidth,
                labels[static_cast<size_t>(i)]);
    WndCtlSpec v;
    v.kind = WND_TEXT;
    v.id = kReportText;
    v.row = 1;
    // The viewer fills every row under the buttons.
    v.rows = ws.rows - 1;
    v.cols = ws.cols;
    wnd_ctl_create(r.w, v);
    // The device writes CR LF; the viewer takes the lines whatever ends them.
    wnd_set_text(r.w, kReportText, text);
    wnd_set_focus(r.w, kReportText);
    IER st = wm_modal_wait(r.w);
    if (wnd_exists(r.w)) wm_destroy(r.w);
    return st;
}

IER rptui_select(std::string_view initial, std::string* out) {
    out->clear();
    // Printers of the spooler are offered from now on.
    sysbit_set(SysCompatBit::WindowsPrinters);
    std::string answer;
    IER st = 0;
    // A line of the INPUT file answers without a window; either way a blank answer is a cancel,
    // and the answer is recorded before it is returned.
    if (!answer_line(&answer)) st = selection_window(initial, &answer);
    if (st) return st;
    if (trim(answer).empty()) return ier::UserCanceled;
    if (IER rs = record(answer)) return rs;
    *out = answer;
    return 0;
}

IER rptui_choose_printer(const std::vector<std::string>& printers, int preselected, int* chosen) {
    *chosen = -1;
    std::string answer;
    if (answer_line(&answer)) {
        answer = trim(answer);
        // The answer must equal a printer name exactly after trimming; with duplicates the last
        // match wins.
        for (size_t i = 0; i < printers.size(); i++)
            if (printers[i] == answer) *chosen = static_cast<int>(i);
        if (*chosen < 0) return err_detail(ier::BADINPUTDATA, answer);
    } else {
        ScratchMark m = scr_mark();
        IER st = 0;
        int n = ui::select_items(msg(kMsgSelection), printers, false, false, &st, preselected);
        scr_release(m);
        // select_items counts from 1; 0 or less is a cancel unless its status is an error.
        if (n <= 0) return st && ier_is_error(st) ? st : static_cast<IER>(ier::UserCanceled);
        *chosen = n - 1;
    }
    // The chosen name is recorded, whether it came from the file or the list.
    return record(printers[static_cast<size_t>(*chosen)]);
}

IER rptui_edit_printer_config(int printer) {
    if (printer < 1 || printer > kPrintersMax) return err_detail(ier::DATAOUTBOUND, "Printer " + std::to_string(printer));
    std::string path = config_path();
    std::string cfg;
    if (!read_whole(path, &cfg)) return err_detail(ier::FileNotFound, path);
    size_t at = kCfgHeader + static_cast<size_t>(printer - 1) * kCfgRecord;
    // The file must hold this printer's whole record; a shorter file is refused before any window
    // opens.
    if (cfg.size() < at + kCfgRecord) return err_detail(ier::DATAOUTBOUND, path + ": no record of printer " + std::to_string(printer));
    std::string head = cfg.substr(0, std::min(cfg.size(), kCfgHeader));
    // The header's first line, up to CR, LF or NUL, is the comma list of labels: 0 to 9 for the
    // sequences, 10 for width, 11 for lines.
    head = head.substr(0, head.find_first_of("\r\n"));
    head = head.substr(0, head.find('\0'));
    std::vector<std::string> labels = items_of(head);
    std::string caption = "   Lpt" + std::to_string(printer) + " Config";
    // Byte k of slot s in this printer's record.
    auto byte_at = [&](size_t slot, size_t k) { return static_cast<unsigned char>(cfg[at + slot * kCfgSlotBytes + k]); };
    // The first window edits byte 0 of the width and lines slots, each a 3-digit number showing
    // its current value.
    std::string first = quoted_label(labels, kCfgSlotWidth) + ":'N3'::" + std::to_string(byte_at(kCfgSlotWidth, 0)) + "," +
                        quoted_label(labels, kCfgSlotLines) + ":'N3'::" + std::to_string(byte_at(kCfgSlotLines, 0));
    std::string second;
    // Eighty fields, one row per sequence: the fields of row s + 1 start at columns 12, 17 and so
    // on up to 47, and only byte 0 carries the label.
    for (int s = 0; s < kCfgSequences; s++)
        for (size_t k = 0; k < kCfgSlotBytes; k++) {
            if (!second.empty()) second += ",";
            second += (k == 0 ? quoted_label(labels, static_cast<size_t>(s)) : std::string("''")) + ":'N3'::" +
                      std::to_string(byte_at(static_cast<size_t>(s), k)) + "/ROW=" + std::to_string(s + 1) +
                      ";/COL=" + std::to_string(12 + static_cast<int>(k) * 5);
        }
    AcceptResult a, b;
    {
        ScratchMark m = scr_mark();
        a = accept_window(sr(caption), sr(first), kAcceptNoRecord);
        // The second window opens only when the first was neither cancelled nor failed.
        if (!a.status) b = accept_window(sr(caption), sr(second), kAcceptNoRecord);
        scr_release(m);
    }
    IER st = a.status ? a.status : b.status;
    // Cancelling either window keeps the file as it was and is no error.
    if (st == ier::UserCanceled) return 0;
    if (st) return st;
    // Fewer fields than were asked for are refused before any byte changes.
    if (a.fields.size() < 2 || b.fields.size() < static_cast<size_t>(kCfgSequences) * kCfgSlotBytes)
        return err_detail(ier::DATAOUTBOUND, caption);
    // Only byte 0 of the width and lines slots is replaced; their other seven bytes keep their
    // values.
    cfg[at + kCfgSlotWidth * kCfgSlotBytes] = static_cast<char>(byte_value(a.fields[0]));
    cfg[at + kCfgSlotLines * kCfgSlotBytes] = static_cast<char>(byte_value(a.fields[1]));
    for (size_t i = 0; i < static_cast<size_t>(kCfgSequences) * kCfgSlotBytes; i++)
        cfg[at + i] = static_cast<char>(byte_value(b.fields[i]));
    st = write_whole(path, cfg);
    dev_reset();  // the next device reads the configuration again
    return st;
}

}  // namespace rt
