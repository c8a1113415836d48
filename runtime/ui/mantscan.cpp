// The serial side of the scanner: a device opened raw, a code read within
// fixed limits of characters and time.
#include "runtime/ui/mantscan.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "runtime/core/status.h"

namespace rt {

namespace {

constexpr IER kDeviceError = ier::DEVICEIOERROR;

std::string device_path(std::string d) {
    while (!d.empty() && d.back() == ' ') d.pop_back();
    if (d.size() > 3 && (d.compare(0, 3, "COM") == 0 || d.compare(0, 3, "com") == 0)) {
        size_t colon = d.find(':');
        std::string n = d.substr(3, colon == std::string::npos ? std::string::npos : colon - 3);
        int k = std::atoi(n.c_str());
        if (k >= 1) return "/dev/ttyS" + std::to_string(k - 1);
    }
    return d;
}

long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

IER scan_open(StrRef device, int* fd) {
    *fd = -1;
    std::string path = device_path(std::string(sv(device)));
    int f = path.empty() ? -1 : ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (f < 0) return err_detail(kDeviceError, device);
    termios t{};
    if (tcgetattr(f, &t) == 0) {
        cfmakeraw(&t);
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        tcsetattr(f, TCSANOW, &t);
    }
    *fd = f;
    return 0;
}

void scan_close(int fd) {
    if (fd >= 0) ::close(fd);
}

IER scan_read(int fd, std::string* code) {
    code->clear();
    if (fd < 0) return kDeviceError;
    long long start = now_ms();
    std::string got;
    for (;;) {
        long long left = start + kScanWindowMs - now_ms();
        if (left <= 0 || int(got.size()) >= kScanReadMax) break;
        pollfd p{fd, POLLIN, 0};
        int wait = got.empty() ? int(left) : int(std::min<long long>(left, kScanQuietMs));
        int r = ::poll(&p, 1, wait);
        if (r <= 0) break;  // silence (or nothing at all): the code is complete
        char buf[kScanReadMax];
        ssize_t n = ::read(fd, buf, size_t(kScanReadMax - int(got.size())));
        if (n <= 0) break;
        got.append(buf, size_t(n));
    }
    // What a device still sends after the limit belongs to no code.
    tcflush(fd, TCIFLUSH);
    while (!got.empty() && (got.back() == '\r' || got.back() == '\n')) got.pop_back();
    *code = got;
    return 0;
}

}  // namespace rt
