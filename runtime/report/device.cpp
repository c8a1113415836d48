// Opening, placing, writing, finishing and closing one device.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/fs.h"
#include "runtime/core/assembly.h"
#include "runtime/core/cmdline.h"
#include "runtime/core/env.h"
#include "runtime/core/list.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/report/devimpl.h"
#include "runtime/script/child.h"

namespace rt {
namespace {

constexpr std::string_view kPrintToFile = "unixprn.txt";
constexpr std::string_view kPrinterNames = "LPT1,LPT2,LPT3,LPT4,LPT5,LPT6";
constexpr std::string_view kUnixPrinterNames[] = {"lp0", "lp1", "lp2", "usb0", "usb1", "usb2", "usb3", "usb4"};
constexpr size_t kReportTextMax = 0x3FFFFFF;
constexpr int kSlotWidth = 10, kSlotLines = 11, kSlotFinish = 1;
constexpr int kResetSlots[] = {1, 3, 5, 7, 9};
// The printer control characters, in the order of their slots.
constexpr std::string_view kControlChars = "\x0F\x12\x0E\x14\x10\x11\x1C\x1D\x1E\x1F";
// Windows-1252 letters and their code page 850 form on printers.
constexpr std::string_view kLetters1252 = "\xBA\xD1\xF1\xE1\xE9\xED\xF3\xFA";
constexpr std::string_view kLetters850 = "\xA7\xA5\xA4\xA0\x82\xA1\xA2\xA3";
constexpr std::string_view kShiftChars = "\x0E\x0F\x12";

DevicePorts g_ports{};

// PDF files and printed pages lay text out on pages themselves.
bool is_paged(uint8_t kind) { return (kind & devk::Pdf) || kind == devk::Classified; }

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void publish(const OutputDevice& d) {
    sysv_set(sysv::DEVHIG, static_cast<int16_t>(d.lines));
    sysv_set(sysv::DEVWID, static_cast<int16_t>(d.width));
    sysv_set(sysv::DEVLIN, static_cast<int16_t>(d.row));
    sysv_set(sysv::DEVPOS, static_cast<int16_t>(d.col));
    sysv_set(sysv::DEVPAG, static_cast<int16_t>(d.page));
}

bool write_fd(int fd, std::string_view data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t w = ::write(fd, data.data() + done, data.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

// Sends bytes to wherever the device's kind puts them.
IER send(OutputDevice* d, std::string_view data) {
    if (d->status || data.empty()) return d->status;
    IER st = 0;
    if (is_paged(d->kind)) return pdf_write(d, data);
    if (d->kind & devk::Serial) st = serial_write(d->serial, data);
    else if (d->fd < 0 || !write_fd(d->fd, data)) st = ier::DEVICEIOERROR;
    if (st) {
        d->status = st;
        err_detail(st, d->name);
    }
    return st;
}

void new_line(OutputDevice* d) {
    if (send(d, "\r\n")) return;
    d->col = 1;
    if (++d->row > d->lines && d->lines > 0) {
        d->page++;
        d->row = 1;
    }
}

// The OS file a file-kind device writes: printer ports by their variable,
// QV_LPTn or /dev/lp(n-1); the spooler's and the print-to-file names into
// "unixprn.txt"; other names as paths of the system.
std::string target_path(const OutputDevice& d, bool prntofile) {
    std::string name = d.name;
    if (d.kind & devk::Port) {
        for (auto u : kUnixPrinterNames)
            if (name == u) return plat::os_path(kPrintToFile);
        if (prntofile) return plat::os_path(kPrintToFile);
        std::string real = dev_variable(name);
        if (!real.empty()) return plat::os_path(real);
        if (d.printer) {
            std::string env = "QV_LPT" + std::to_string(d.printer);
            if (const char* v = std::getenv(env.c_str()); v && *v) return v;
            return "/dev/lp" + std::to_string(d.printer - 1);
        }
        return plat::os_path(name);
    }
    if ((d.kind & devk::Codes) && prntofile) return plat::os_path(kPrintToFile);
    ScratchMark m = scr_mark();
    std::string expanded(sv(env_expand(sr(name))));
    scr_release(m);
    return plat::os_path(expanded);
}

bool is_plain_file(uint8_t kind) {
    return (kind & devk::File) && !(kind & (devk::Port | devk::Serial | devk::Spool | devk::Pdf | devk::Window));
}

// A temporary file of our own, unlinked when `unlink_now`.
int temp_fd(std::string* path, bool unlink_now) {
    std::string p = plat::make_temp_file(".prn");
    if (p.empty()) return -1;
    int fd = ::open(p.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (unlink_now || fd < 0) ::unlink(p.c_str());
    if (path) *path = unlink_now ? std::string() : p;
    return fd;
}

IER open_file_kind(OutputDevice* d) {
    bool prntofile = cmd_option_is(opt::MODE, sr("ADMIN,PRNTOFILE")) == 2;
    d->path = target_path(*d, prntofile);
    std::string ext;
    size_t dot = d->path.rfind('.');
    if (dot != std::string::npos && d->path.find('/', dot) == std::string::npos) ext = lower(d->path.substr(dot + 1));
    bool grows = ext == "log" || ext == "out";
    if (is_plain_file(d->kind) && !grows && d->path != plat::os_path(kPrintToFile)) {
        // A report that replaces a file is written beside it under a
        // temporary name and renamed over it at close: the old file stays
        // whole until the new one is.
        std::string tmp = d->path + ".XXXXXX";
        d->fd = ::mkstemp(tmp.data());
        if (d->fd < 0) return err_detail(ier::FileNotFound, d->path);
        ::fchmod(d->fd, 0644);
        d->queue = tmp;  // the temporary name, renamed at close
        d->temp = true;
    } else {
        // A port's device file is opened as it is, never made: a missing
        // printer is an error, not a new file among the system's devices.
        bool device_file = d->path.rfind("/dev/", 0) == 0;
        int create = device_file ? 0 : O_CREAT;
        d->fd = ::open(d->path.c_str(), O_RDWR | create | O_APPEND | O_CLOEXEC | O_NOCTTY, 0644);
        if (d->fd < 0) return err_detail(ier::FileNotFound, d->path);
    }
    if (d->kind & devk::Codes)
        for (int s : kResetSlots) send(d, dev_config_slot(d->printer, s));
    return d->status;
}

// Printed pages go to a printer of the spooler, chosen among its queues.
IER open_printed(OutputDevice* d) {
    std::vector<std::string> printers;
    if (spool_printers(&printers) || printers.empty()) return err_detail(ier::INTERNALERROR, "No printer is installed");
    std::string def;
    int pre = 0;
    if (spool_default(&def) == 0)
        for (size_t i = 0; i < printers.size(); i++)
            if (printers[i] == def) pre = static_cast<int>(i);
    int chosen = pre;
    if (g_ports.choose_printer) {
        IER st = g_ports.choose_printer(printers, pre, &chosen);
        if (st) return st;
        if (chosen < 0 || chosen >= static_cast<int>(printers.size())) return ier::UserCanceled;
    } else if (def.empty()) {
        return err_detail(ier::INTERNALERROR, "No default printer");
    }
    d->queue = printers[static_cast<size_t>(chosen)];
    d->fd = temp_fd(&d->path, false);  // reserves the job's file name
    if (d->fd < 0) return err_detail(ier::DiskIO, "Printer " + d->queue + ": no temporary file");
    ::close(d->fd);
    d->fd = -1;
    d->temp = true;
    return pdf_open(d, true);
}

IER open_spool(OutputDevice* d) {
    std::string real = dev_variable(d->name);
    d->queue = real.empty() ? d->name : real;
    if (d->queue.empty()) {
        if (spool_default(&d->queue)) return err_detail(ier::INTERNALERROR, "No default printer");
    }
    std::vector<std::string> printers;
    if (spool_printers(&printers) ||
        std::find(printers.begin(), printers.end(), d->queue) == printers.end())
        return err_detail(ier::BADINPUTDATA, d->queue);
    d->fd = temp_fd(&d->path, false);
    if (d->fd < 0) return err_detail(ier::DiskIO, "Printer " + d->queue + ": no temporary file");
    d->temp = true;
    return 0;
}

}  // namespace

const DevicePorts& dev_ports() { return g_ports; }
void dev_set_ports(const DevicePorts* ports) { g_ports = ports ? *ports : DevicePorts{}; }

AnyFn dev_port_access(int p, int op, AnyFn f) {
    switch (p) {
    case port::DevShowReport: return port_field(g_ports.show_report, nullptr, op, f);
    case port::DevSelect: return port_field(g_ports.select, nullptr, op, f);
    case port::DevChoosePrinter: return port_field(g_ports.choose_printer, nullptr, op, f);
    default: return nullptr;
    }
}

IER dev_open(std::string_view text, OutputDevice* d) {
    *d = OutputDevice{};
    DeviceText t;
    IER st = dev_parse(text, &t);
    if (st) return d->status = st;
    d->name = t.name;
    d->kind = dev_classify(t.name);
    d->printer = 0;
    {
        ScratchMark m = scr_mark();
        std::string up = t.name;
        for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        d->printer = lst_pos(kPrinterNames, up);
        scr_release(m);
    }
    d->view = t.view;
    d->landscape = t.landscape;
    d->step = t.step;
    // Negative sizes would make rows and columns grow without end: they are
    // read as "no pages" and "no wrapping".
    d->lines = t.lines >= 0 ? t.lines : static_cast<unsigned char>(dev_config_slot(d->printer, kSlotLines)[0]);
    d->width = t.width >= 0 ? t.width : static_cast<unsigned char>(dev_config_slot(d->printer, kSlotWidth)[0]);
    d->page = d->row = d->col = 1;
    if (d->kind & devk::Window) {
        d->fd = temp_fd(nullptr, true);
        if (d->fd < 0) st = ier::DiskIO;
    } else if (d->kind & devk::Serial) {
        st = serial_open(t.written, &d->serial);
    } else if (d->kind & devk::Spool) {
        st = open_spool(d);
    } else if (d->kind & devk::Pdf) {
        d->path = target_path(*d, false);
        st = pdf_open(d, false);
    } else if (d->kind == devk::Classified) {
        // A printed sheet holds 64 lines, 36 across.
        if (t.lines < 0) d->lines = d->landscape ? kPrintedLinesLandscape : kPrintedLines;
        st = open_printed(d);
    } else {
        st = open_file_kind(d);
    }
    if (st) {
        d->status = st;
        dev_close(d);
        d->status = st;
        return st;
    }
    publish(*d);
    return d->status;
}

IER dev_place(OutputDevice* d, int r, int c) {
    if (d->status) return d->status;
    // A row below 1 is the current row, a negative column 0: a target that
    // can never be reached would write new lines without end.
    if (r < 1) r = d->row;
    if (c < 0) c = 0;
    if (d->lines > 0)
        while (r > d->lines) r -= d->lines;
    if (d->width > 0)
        while (c > d->width) {
            c -= d->width;
            r = d->row + 1;
            if (d->lines > 0 && r > d->lines) r = 1;
        }
    if (c == 0) return d->status;
    while (d->status == 0 && (c < d->col || (d->lines > 0 && d->row != r) || (d->lines <= 0 && d->row < r)))
        new_line(d);
    if (d->col < c && d->status == 0) {
        std::string blanks(static_cast<size_t>(c - d->col), ' ');
        if (send(d, blanks) == 0) d->col = c;
    }
    publish(*d);
    return d->status;
}

namespace {

// One piece of a line (no CR LF in it): translated, control codes
// replaced, sent, counted.
void write_piece(OutputDevice* d, std::string_view piece) {
    std::string out;
    int visible = 0;
    bool codes = d->kind & devk::Codes;
    bool pdf = is_paged(d->kind);
    for (char ch : piece) {
        if (!pdf) {
            size_t k = kLetters1252.find(ch);
            if (codes && k != std::string_view::npos) ch = kLetters850[k];
            else if (!codes && kShiftChars.find(ch) != std::string_view::npos) ch = ' ';
            size_t slot = kControlChars.find(ch);
            if (slot != std::string_view::npos) {
                if (codes) out += dev_config_slot(d->printer, static_cast<int>(slot));
                continue;
            }
        }
        out += ch;
        visible++;
    }
    if (send(d, out)) return;
    d->col += visible;
    if (d->width > 0 && d->col > d->width) new_line(d);
}

}  // namespace

IER dev_write(OutputDevice* d, std::string_view text) {
    if (d->status) return d->status;
    // Line by line; a line that passes the width is cut where it reaches
    // it, piece after piece (never by recursion: a width of 1 cuts every
    // character).
    while (d->status == 0) {
        size_t crlf = text.find("\r\n");
        std::string_view line = text.substr(0, crlf);
        while (d->status == 0 && !line.empty()) {
            size_t room = d->width > 0 && d->col <= d->width ? static_cast<size_t>(d->width - d->col + 1) : line.size();
            if (d->width > 0 && d->col <= d->width && line.size() > room) {
                write_piece(d, line.substr(0, room));
                line.remove_prefix(room);
            } else {
                write_piece(d, line);
                line = {};
            }
        }
        if (crlf == std::string_view::npos) break;
        new_line(d);
        text.remove_prefix(crlf + 2);
    }
    publish(*d);
    return d->status;
}

IER dev_write_raw(OutputDevice* d, std::string_view text) {
    if (d->status) return d->status;
    send(d, text);
    publish(*d);
    return d->status;
}

void dev_refresh(OutputDevice* d) {
    d->lines = std::max<int>(0, sysv_get(sysv::DEVHIG));
    d->width = std::max<int>(0, sysv_get(sysv::DEVWID));
    publish(*d);
}

IER dev_finish(OutputDevice* d) {
    if (d->status) return d->status;
    if (d->kind & devk::Codes) send(d, dev_config_slot(d->printer, kSlotFinish));
    if ((d->kind & devk::Window) && d->fd >= 0) {
        off_t size = ::lseek(d->fd, 0, SEEK_END);
        if (size < 0) return d->status = ier::DiskIO;
        if (static_cast<size_t>(size) > kReportTextMax) return d->status = ier::STRINGTOOLONG;
        std::string text(static_cast<size_t>(size), '\0');
        if (size && ::pread(d->fd, text.data(), text.size(), 0) != size) return d->status = ier::DiskIO;
        if (g_ports.show_report) {
            IER st = g_ports.show_report(text, d->width, d->lines);
            if (st && st != ier::UserCanceled) d->status = st;
        }
    }
    return d->status;
}

IER dev_close(OutputDevice* d) {
    IER st = d->status;
    if (d->kind & devk::Pdf) {
        if (d->doc >= 0) st = pdf_close(d, d->path);
        if (st == 0 && d->view) child_open_viewer(kViewerPdf, sr(d->path));
        d->status = st;
        return st;
    }
    if (d->kind == devk::Classified) {
        if (d->doc >= 0) st = pdf_close(d, d->path);
        if (st == 0 && d->temp) st = spool_send(d->queue, d->name, d->path, false);
        if (d->temp) ::unlink(d->path.c_str());
        d->temp = false;
        d->status = st;
        return st;
    }
    if (d->kind & devk::Serial) serial_close(d->serial);
    d->serial = -1;
    bool spool = d->kind & devk::Spool;
    if (d->fd >= 0 && !(d->kind & devk::Serial)) {
        // A file whose data do not reach the disk is a failed output.
        if (d->kind & devk::File && ::fsync(d->fd) != 0 && errno != EINVAL && errno != EROFS && st == 0)
            st = ier::DEVICEIOERROR;
        if (::close(d->fd) != 0 && st == 0) st = ier::DEVICEIOERROR;
    }
    d->fd = -1;
    if (d->temp && spool) {
        if (st == 0) st = spool_send(d->queue, d->name, d->path, true);
        ::unlink(d->path.c_str());
    } else if (d->temp) {
        // The replacing file takes the old one's place only when complete.
        if (st == 0 && ::rename(d->queue.c_str(), d->path.c_str()) != 0) st = err_detail(ier::DEVICEIOERROR, d->path);
        if (st) ::unlink(d->queue.c_str());
    }
    d->temp = false;
    bool view = st == 0 && d->view && is_plain_file(d->kind);
    if (view) child_open_viewer(kViewerText, sr(d->path));
    d->status = st;
    return st;
}

}  // namespace rt
