// The bar-code scanner of a record window: a serial scanner polled on a
// window timer, or a keyboard scanner whose sequence the screen collects.
#pragma once
#include <string>

#include "runtime/core/types.h"

namespace rt {

constexpr int kScanTimerId = 23;      // the window timer that polls the device
constexpr int kScanPollMs = 350;
constexpr int kScanTextMax = 20;      // longer codes are ignored
constexpr int kScanReadMax = kScanTextMax + 1;
constexpr int kScanQuietMs = 5;       // a code ends after this much silence,
constexpr int kScanWindowMs = 100;    // or this long after its first character

// Opens the scanner's device ("COMn:..." names /dev/ttySn-1; any other text
// a device path) raw and without blocking; 172 with the device text when it
// cannot be opened. *fd gets the descriptor.
IER scan_open(StrRef device, int* fd);
void scan_close(int fd);
// Reads one code: until kScanQuietMs of silence, kScanReadMax characters or
// kScanWindowMs, whichever comes first, so that a device that keeps sending
// never holds the window; whatever is left waiting is discarded. Trailing
// CR and LF are not part of the code. 0 with the code (possibly empty).
IER scan_read(int fd, std::string* code);

}  // namespace rt
