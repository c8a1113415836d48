// Counters shared by every instance of the program (AUTONUM) and document
// series.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "apps/billing/gafn.h"
#include "runtime/core/status.h"
#include "runtime/expr/ftype.h"

namespace rt {
namespace {

// Both bounds fit in eight characters, including the minus sign of the lower one.
constexpr long long kCountValueMax = 99999999, kCountValueMin = -9999999;  // 8 characters

// Holds the file open and locked for one call: the read of a counter and
// its store are one step for every process that uses the file.
struct LockedFile {
    // The descriptor is owned here, so every early return in ga_counter closes it and releases the
    // lock.
    int fd = -1;
    ~LockedFile() {
        if (fd >= 0) close(fd);  // closing releases the lock
    }
};

// A short or empty file gives a shorter or empty buffer rather than a failure; only a read error
// returns false.
bool read_at(int fd, std::string* buf, size_t n, off_t at) {
    buf->assign(n, ' ');
    ssize_t got = pread(fd, buf->data(), n, at);
    if (got < 0) return false;
    buf->resize(static_cast<size_t>(got));
    return true;
}

// Loops until every byte is written, because pwrite may write less than asked; an interrupted call
// is retried.
bool write_at(int fd, std::string_view data, off_t at) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t w = pwrite(fd, data.data() + done, data.size() - done, at + static_cast<off_t>(done));
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return true;
}

// Trailing blanks are dropped and the rest is split on commas; an empty header gives no names, and
// the 1-based position of a name is its counter's slot.
std::vector<std::string> header_names(std::string_view header) {
    std::vector<std::string> names;
    while (!header.empty() && header.back() == ' ') header.remove_suffix(1);
    size_t i = 0;
    while (i < header.size()) {
        size_t e = header.find(',', i);
        if (e == std::string_view::npos) e = header.size();
        names.emplace_back(header.substr(i, e - i));
        i = e + 1;
    }
    return names;
}

}  // namespace

// A value of 0 only reads (it returns the stored value + 1 and writes nothing); a non-zero value
// is stored and returned. Names containing a comma would break the comma-separated header, so they
// are rejected.
IER ga_counter(const std::string& path, std::string_view name, long long value, long long* out) {
    *out = 0;
    if (name.empty() || name.find(',') != std::string_view::npos) return ier::BADINPUTDATA;
    if (value > kCountValueMax || value < kCountValueMin) return ier::DATAOUTBOUND;
    LockedFile f;
    f.fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (f.fd < 0 && errno == ENOENT) {
        // No file is created just to read a counter.
        if (value == 0) {  // a counter nobody stored yet: its next value is 1
            *out = 1;
            return 0;
        }
        f.fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    }
    if (f.fd < 0) return err_detail(ier::DISKOPENERROR, "Counter file: " + path);
    // An exclusive lock, which blocks until other processes release theirs, so each
    // read-modify-write happens as one step.
    if (flock(f.fd, LOCK_EX) != 0) return err_detail(ier::DISKOPENERROR, "Counter file lock: " + path);
    struct stat stb{};
    if (fstat(f.fd, &stb) != 0) return ier::DISKREADERROR;
    off_t size = stb.st_size;
    std::string header;
    if (!read_at(f.fd, &header, kCountHeader, 0)) return err_detail(ier::DISKREADERROR, "Counter file: " + path);
    std::vector<std::string> names = header_names(header);
    size_t index = 0;
    // If a name appears twice, the last one wins; index 0 means the name is absent.
    for (size_t i = 0; i < names.size(); i++)
        if (names[i] == name) index = i + 1;
    if (value == 0) {
        long long stored = 0;
        off_t at = kCountBlock + static_cast<off_t>(kCountWidth) * static_cast<off_t>(index - 1);
        std::string field;
        // An absent name or a slot beyond the end of the file reads as 0, so it gives 1; strtoll
        // skips the leading blanks of the right-aligned field.
        if (index && at + kCountWidth <= size && read_at(f.fd, &field, kCountWidth, at))
            stored = std::strtoll(field.c_str(), nullptr, 10);
        *out = stored + 1;
        return 0;
    }
    // The header is rewritten in place with the new name appended, padded with blanks to
    // kCountHeader and ended with CR LF; a list that no longer fits is refused before anything is
    // written.
    if (!index) {
        std::string joined;
        for (const auto& n : names) joined += n + ",";
        joined += std::string(name);
        if (joined.size() > static_cast<size_t>(kCountHeader))
            return err_detail(ier::DATAOUTBOUND, "Counter file: no room for another counter name");
        joined.resize(kCountHeader, ' ');
        joined += "\r\n";
        if (!write_at(f.fd, joined, 0)) return err_detail(ier::DISKWRITERROR, "Counter file: " + path);
        // In a new or short file the header just written stands for the first block.
        if (size < kCountBlock) size = kCountBlock;
        index = names.size() + 1;
    }
    // For example, index 3 places the field at kCountBlock + 2 * kCountWidth.
    off_t at = kCountBlock + static_cast<off_t>(kCountWidth) * static_cast<off_t>(index - 1);
    // Blocks of blanks and CR LF are added until the counter's place exists.
    std::string block(kCountHeader, ' ');
    block += "\r\n";
    while (size < at + kCountWidth) {
        if (!write_at(f.fd, block, size)) return err_detail(ier::DISKWRITERROR, "Counter file: " + path);
        size += kCountBlock;
    }
    char field[kCountWidth + 1];
    // Right-aligned and blank-padded to kCountWidth; the range check above keeps the value within
    // that width.
    snprintf(field, sizeof field, "%*lld", kCountWidth, value);
    if (!write_at(f.fd, std::string_view(field, kCountWidth), at))
        return err_detail(ier::DISKWRITERROR, "Counter file: " + path);
    *out = value;
    return 0;
}

// The date is read as eight digits with the year first (as dt_today is printed), and the series is
// built from the last two digits of the year.
IER ga_doc_series(std::string_view letter, std::string_view date, bool letters, std::string* out) {
    out->clear();
    std::string d(date);
    while (!d.empty() && d.back() == ' ') d.pop_back();
    if (d.empty()) {
        char buf[16];
        snprintf(buf, sizeof buf, "%08d", static_cast<int>(dt_today()));
        d = buf;
    }
    // Needs at least four characters, with digits at positions 2 and 3; a blank date uses today.
    if (d.size() < 4 || d[2] < '0' || d[2] > '9' || d[3] < '0' || d[3] > '9') return ier::BADINPUTDATA;
    char tens = d[2];
    // With letters, a tens digit of 0 or 1 becomes A or B. For example, letter "F" with year
    // digits 0 and 5 gives "FA5"; other tens digits stay as digits.
    if (letters && (tens == '0' || tens == '1')) tens = static_cast<char>('A' + (tens - '0'));
    if (!letter.empty()) *out += letter.front();
    *out += tens;
    *out += d[3];
    return 0;
}

}  // namespace rt
