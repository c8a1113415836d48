// Serial lines and the spooler.
//
// A serial device text is the port name ending in ':' and four fields,
// speed, parity, data bits and stop bits ("COM1:9600,N,8,1"). COMn is the
// device file named by QV_COMn, else /dev/ttyS(n-1); it is opened
// exclusively, raw, with the line's settings, DTR on and RTS off (a
// pseudo-terminal refuses those two lines; that is no failure).
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/proc.h"
#include "runtime/core/list.h"
#include "runtime/core/status.h"
#include "runtime/report/devimpl.h"

namespace rt {
namespace {

// The write deadline is kWriteMsFixed plus kWriteMsPerByte for each byte: 500 bytes give 1000 + 2
// * 500 = 2000 ms for the whole write.
constexpr int kWriteMsPerByte = 2, kWriteMsFixed = 1000;

// Descriptors of the open lines, by slot; -1 marks a free slot, which serial_open takes lowest
// first and serial_close gives back.
int g_serial[kSerialSlotsMax] = {-1, -1, -1, -1};

// Maps a bits-per-second figure to its termios constant; any speed not listed gives B0, which
// serial_open refuses.
speed_t speed_of(long bps) {
    switch (bps) {
        case 110: return B110;
        case 300: return B300;
        case 600: return B600;
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        default: return B0;
    }
}

// The n-th comma-separated field, counted from 1, with spaces trimmed; empty when the list has
// fewer than n fields. For " 9600, N,8,1" and n = 2 the loop stops past the comma at 4, the field
// ends at the comma at 7, and " N" trims to "N".
std::string field(std::string_view list, int n) {
    size_t at = 0;
    for (int i = 1; i < n; i++) {
        at = list.find(',', at);
        if (at == std::string_view::npos) return {};
        at++;
    }
    size_t e = list.find(',', at);
    std::string f(list.substr(at, e == std::string_view::npos ? std::string_view::npos : e - at));
    while (!f.empty() && f.front() == ' ') f.erase(0, 1);
    while (!f.empty() && f.back() == ' ') f.pop_back();
    return f;
}

struct Sink {
    std::string text;
};
int collect(void* ctx, const char* data, size_t n) {
    static_cast<Sink*>(ctx)->text.append(data, n);
    return 0;
}

}  // namespace

// On success the descriptor sits in a free slot whose index goes to *slot; on any failure *slot
// stays -1 and a descriptor already opened is closed again.
IER serial_open(std::string_view line_text, int* slot) {
    *slot = -1;
    size_t colon = line_text.find(':');
    // The colon must come at index 4 or later, so port[3] below exists; "COM1:" has its colon at
    // 4.
    if (colon == std::string_view::npos || colon < 4) return err_detail(ier::DEVICETIMEOUT, line_text);
    std::string port(line_text.substr(0, colon));
    std::string settings(line_text.substr(colon + 1));
    int free_slot = -1;
    for (int i = 0; i < kSerialSlotsMax; i++)
        if (g_serial[i] < 0) {
            free_slot = i;
            break;
        }
    if (free_slot < 0) return err_detail(ier::DEVICEIOERROR, "Serial lines: all four are open");
    // The fourth character is the line number: "COM1" gives 1 and, with no QV_COM1 set,
    // /dev/ttyS0.
    int n = port[3] - '0';
    std::string env = "QV_" + port;
    for (char& c : env) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const char* conf = std::getenv(env.c_str());
    std::string path = conf && *conf ? conf : "/dev/ttyS" + std::to_string(n - 1);
    // O_NONBLOCK keeps open from waiting for the modem lines and makes a full output buffer return
    // EAGAIN instead of blocking, which serial_write answers with poll.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return err_detail(ier::DEVICETIMEOUT, std::string(line_text) + ": " + path + " cannot be opened; " + env +
                                                  " names the line's device file");
    ioctl(fd, TIOCEXCL);
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        ::close(fd);
        return err_detail(ier::DEVICETIMEOUT, std::string(line_text) + " is not a serial line");
    }
    cfmakeraw(&t);
    long bps = std::strtol(field(settings, 1).c_str(), nullptr, 10);
    std::string parity = field(settings, 2), data = field(settings, 3), stop = field(settings, 4);
    // A missing or non-numeric speed reads as 0 and gives B9600; any other figure goes through
    // speed_of.
    speed_t sp = bps ? speed_of(bps) : B9600;
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= CLOCAL | CREAD;
    // Missing data bits mean 8 and missing parity means 'N'; only 5 to 8 bits and the parity
    // letters E, M, N, O and S pass the check below.
    int bits = data.empty() ? 8 : std::atoi(data.c_str());
    char p = parity.empty() ? 'N' : static_cast<char>(std::toupper(static_cast<unsigned char>(parity[0])));
    bool ok = sp != B0 && bits >= 5 && bits <= 8 && std::string_view("EMNOS").find(p) != std::string_view::npos;
    if (ok) {
        t.c_cflag |= bits == 5 ? CS5 : bits == 6 ? CS6 : bits == 7 ? CS7 : CS8;
        if (p == 'E') t.c_cflag |= PARENB;
        if (p == 'O') t.c_cflag |= PARENB | PARODD;
        // Mark and space parity use CMSPAR: with PARODD the parity bit is always 1 (mark), without
        // it always 0 (space).
        if (p == 'M') t.c_cflag |= PARENB | PARODD | CMSPAR;
        if (p == 'S') t.c_cflag |= PARENB | CMSPAR;
        if (p != 'N') t.c_iflag |= INPCK;
        if (stop == "2") t.c_cflag |= CSTOPB;
        t.c_iflag &= ~(IXON | IXOFF | IXANY);
        ok = cfsetispeed(&t, sp) == 0 && cfsetospeed(&t, sp) == 0 && tcsetattr(fd, TCSANOW, &t) == 0;
    }
    if (!ok) {
        ::close(fd);
        return err_detail(ier::DEVICEIOERROR, "Serial line settings refused: " + std::string(line_text));
    }
    tcflush(fd, TCIOFLUSH);
    int dtr = TIOCM_DTR, rts = TIOCM_RTS;
    ioctl(fd, TIOCMBIS, &dtr);  // a pseudo-terminal has no modem lines
    ioctl(fd, TIOCMBIC, &rts);
    g_serial[free_slot] = fd;
    *slot = free_slot;
    return 0;
}

IER serial_write(int slot, std::string_view data) {
    if (slot < 0 || slot >= kSerialSlotsMax || g_serial[slot] < 0) return ier::DEVICEIOERROR;
    int fd = g_serial[slot];
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(kWriteMsFixed + kWriteMsPerByte * static_cast<long long>(data.size()));
    size_t done = 0;
    while (done < data.size()) {
        ssize_t w = ::write(fd, data.data() + done, data.size() - done);
        if (w > 0) {
            done += static_cast<size_t>(w);
            continue;
        }
        // A partial write just advances done; EAGAIN and EINTR are waited out, and a write of zero
        // bytes also falls through to the wait.
        if (w < 0 && errno != EAGAIN && errno != EINTR) return ier::DEVICEIOERROR;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return ier::DEVICETIMEOUT;
        pollfd pf{fd, POLLOUT, 0};
        // Waits until the line takes more or the time left runs out; the result is not needed
        // because the loop tries the write again and checks the deadline itself.
        poll(&pf, 1, static_cast<int>(left.count()));
    }
    return 0;
}

void serial_close(int slot) {
    if (slot < 0 || slot >= kSerialSlotsMax || g_serial[slot] < 0) return;
    ::close(g_serial[slot]);
    g_serial[slot] = -1;
}

int serial_fd(int slot) { return slot >= 0 && slot < kSerialSlotsMax ? g_serial[slot] : -1; }

// ---- the spooler

IER spool_printers(std::vector<std::string>* out) {
    out->clear();
    Sink s;
    int code = 0;
    // lpstat -e prints one destination name per line; failing to run it or a nonzero exit leaves
    // *out empty.
    if (plat::run_capture({"lpstat", "-e"}, collect, &s, &code) != 0 || code != 0) return ier::INTERNALERROR;
    size_t at = 0;
    while (at < s.text.size()) {
        size_t e = s.text.find('\n', at);
        if (e == std::string::npos) e = s.text.size();
        std::string line = s.text.substr(at, e - at);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
        // Trailing spaces and CR are dropped and blank lines skipped, so a final newline adds no
        // entry.
        if (!line.empty()) out->push_back(line);
        at = e + 1;
    }
    return 0;
}

IER spool_default(std::string* out) {
    out->clear();
    Sink s;
    int code = 0;
    if (plat::run_capture({"lpstat", "-d"}, collect, &s, &code) != 0 || code != 0) return ier::INTERNALERROR;
    // "system default destination: office", or "no system default destination"
    size_t colon = s.text.find("destination:");
    // The reply "no system default destination" has no colon after the word and ends here as an
    // error.
    if (colon == std::string::npos) return ier::INTERNALERROR;
    // 12 is the length of "destination:", so the name starts just after the colon.
    std::string name = s.text.substr(colon + 12);
    while (!name.empty() && (name.front() == ' ')) name.erase(0, 1);
    while (!name.empty() && (name.back() == '\n' || name.back() == ' ' || name.back() == '\r')) name.pop_back();
    if (name.empty()) return ier::INTERNALERROR;
    *out = name;
    return 0;
}

IER spool_send(const std::string& queue, const std::string& title, const std::string& file, bool raw) {
    std::vector<std::string> argv = {"lp", "-d", queue};
    if (raw) argv.insert(argv.end(), {"-o", "raw"});
    // An empty title becomes "qvsystem"; "--" ends lp's options so that a file name starting with
    // '-' is still taken as the file.
    argv.insert(argv.end(), {"-t", title.empty() ? std::string("qvsystem") : title, "--", file});
    Sink s;
    int code = 0;
    if (plat::run_capture(argv, collect, &s, &code) != 0) return err_detail(ier::DEVICEIOERROR, "The spooler (lp) cannot be started");
    if (code != 0) {
        while (!s.text.empty() && (s.text.back() == '\n')) s.text.pop_back();
        // lp's captured output, without its trailing newlines, becomes the detail after the queue
        // name.
        return err_detail(ier::DEVICEIOERROR, "Printer " + queue + ": " + s.text);
    }
    return 0;
}

}  // namespace rt
