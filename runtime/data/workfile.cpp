// Work files. The data file holds record r at byte r x L (L the record
// width); the index keeps, per key, the record numbers sorted by key text,
// equal keys in insertion order. Both files are made by mkstemp (mode 0600)
// and unlinked at once: only this process holds them, and they are gone
// when it closes them, when a run fails and when the process is killed.
#include "runtime/data/workfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/fs.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/sysbits.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/data/rec.h"
#include "runtime/expr/eval.h"

namespace rt {
namespace {

// The move bits of the record layer that a work file honours.
constexpr int kMoveMask = 0x34, kMoveFirst = 0x24, kMoveLast = 0x20, kMovePrev = 0x14, kMoveNext = 0x10;
// make_private_file gives up after this many attempts; each attempt asks for a fresh temporary
// name.
constexpr int kCreateTries = 2;
// kStatusCleared is what wf_move returns for Clear, and kStatusRepeatedKey is what wf_insert
// returns when the new record's key text equals the entry just before it.
constexpr IER kStatusCleared = 3, kStatusRepeatedKey = 6;

// One slot per structure number, indexed directly by that number; wf_close and wf_open assign a
// default-constructed value, so no field of an old work file survives into the next.
struct WorkFile {
    bool open = false;
    unsigned stamp = 0;  // the structure's opening the work file belongs to
    // The flags of the wf_open that made the file; a later wf_open with equal flags keeps the
    // file, its contents and its cursor.
    int flags = 0;
    int data_fd = -1, index_fd = -1;
    int width = 0;
    int key = 1;         // the current key
    IER status = 2;
    // Each record is inserted into every key list, so every list holds count entries; read_index
    // relies on this when it splits the file into equal runs.
    uint32_t count = 0;  // N
    // Record numbers whose data slots may be reused; wf_insert takes from the back and pops only
    // after the data write succeeds.
    std::vector<uint32_t> free_list;
    std::vector<std::vector<uint32_t>> lists;  // per key, from key 1
    size_t room = 0;     // entries each list can take before the index grows
    // An index into lists[key - 1], not a record number; wf_move clamps it to that list's last
    // entry.
    size_t cursor = 0;   // in the current key's list
    // Set when the in-memory lists no longer match the index file; wf_close writes the index only
    // when it is set.
    bool changed = false;
};

// Element 0 is never used, because valid numbers run from 1 to kStructsMax; finish recovers the
// number from the pointer difference w - g_wf.
WorkFile g_wf[kStructsMax + 1];

// Every public operation except wf_open's setup reaches a work file through here, so a work file
// whose structure was reopened is closed lazily on its next use.
WorkFile* wf_get(int file) {
    if (file < 1 || file > kStructsMax) return nullptr;
    WorkFile* w = &g_wf[file];
    // A structure closed and reopened under the same number does not
    // inherit the old one's work file.
    if (w->open && w->stamp != dict_stamp(file)) wf_close(file);
    return w->open ? w : nullptr;
}

// Keeps _UPSTAT's work-file bit set for the life of an open or close and
// puts the old value back on every path.
struct UpstatGuard {
    int16_t old;
    // The whole _UPSTAT value is captured before the bit is set, and the destructor writes that
    // snapshot back as a whole.
    UpstatGuard() : old(sysv_get(sysv::UPSTAT)) { sysbit_set(UpBit::WorkFileNames); }
    ~UpstatGuard() { sysv_set(sysv::UPSTAT, old); }
};

// Opens the new temporary file read-write and unlinks its name at once, even when the open failed,
// so no name is left behind; O_NOFOLLOW makes the open fail on a symbolic link at that path.
// Returns -1 after kCreateTries failures.
int make_private_file() {
    for (int i = 0; i < kCreateTries; i++) {
        std::string path = plat::make_temp_file(".wrk");
        if (path.empty()) continue;
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        ::unlink(path.c_str());
        if (fd >= 0) return fd;
    }
    return -1;
}

// Loops until exactly n bytes are read, retrying after EINTR and continuing after short reads; end
// of file (pread returning 0) counts as failure.
bool read_whole(int fd, void* buf, size_t n, off_t at) {
    char* p = static_cast<char*>(buf);
    while (n) {
        ssize_t r = ::pread(fd, p, n, at);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
        at += r;
    }
    return true;
}

// Same loop for writing: retries after EINTR, resumes after partial writes, and fails on an error
// or a zero-byte write.
bool write_whole(int fd, const void* buf, size_t n, off_t at) {
    const char* p = static_cast<const char*>(buf);
    while (n) {
        ssize_t r = ::pwrite(fd, p, n, at);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
        at += r;
    }
    return true;
}

// Record rec occupies bytes rec × width to rec × width + width - 1; for example, with width 40,
// record 3 is bytes 120 to 159. Callers check *st before using the text.
std::string read_record(const WorkFile& w, uint32_t rec, IER* st) {
    std::string buf(static_cast<size_t>(w.width), ' ');
    *st = read_whole(w.data_fd, buf.data(), buf.size(), static_cast<off_t>(rec) * w.width) ? 0 : ier::DISKREADERROR;
    return buf;
}

// Joins the key's segments cut from the record. A segment that starts past the record's end is
// skipped, and one that runs over the end is cut. For example, segments (0,4) and (10,3) on a
// 12-byte record give 4 + 2 bytes.
std::string key_text_of(int file, int key, std::string_view record) {
    KeySegment seg[kKeySegmentsMax];
    int n = dict_key(file, key, seg);
    std::string out;
    for (int i = 0; i < n; i++)
        if (seg[i].offset < record.size())
            out.append(record.substr(seg[i].offset, std::min<size_t>(seg[i].length, record.size() - seg[i].offset)));
    return out;
}

// The full width of a key, the sum of its segment lengths; wf_find and wf_key_scan cut search
// values to it.
int key_length(int file, int key) {
    KeySegment seg[kKeySegmentsMax];
    int n = dict_key(file, key, seg), len = 0;
    for (int i = 0; i < n; i++) len += seg[i].length;
    return len;
}

// Byte-wise over the searched value's length.
int compare_prefix(std::string_view keytext, std::string_view value) {
    std::string_view k = keytext.substr(0, std::min(keytext.size(), value.size()));
    int c = std::memcmp(k.data(), value.data(), k.size());
    if (c) return c;
    // Key text shorter than the value sorts below it: "AB" against "ABC" gives -1, while "ABCD"
    // against "ABC" gives 0. That is why a search lands on the first key that starts with the
    // value.
    return k.size() < value.size() ? -1 : 0;
}

// ---- the index file: F, N, the free list, the key lists

IER write_index(WorkFile* w) {
    // The whole index is rebuilt in one buffer: free count, record count, free list, then each key
    // list in key order. The file is truncated first so that a shorter index leaves no stale tail.
    std::vector<uint32_t> all;
    all.reserve(2 + w->free_list.size() + w->lists.size() * w->count);
    all.push_back(static_cast<uint32_t>(w->free_list.size()));
    all.push_back(w->count);
    all.insert(all.end(), w->free_list.begin(), w->free_list.end());
    for (const auto& l : w->lists) all.insert(all.end(), l.begin(), l.end());
    if (::ftruncate(w->index_fd, 0) != 0) return ier::DiskIO;
    // Written in pieces of kWorkIoPiece integers; the byte offset of integer at is at × 4.
    for (size_t at = 0; at < all.size(); at += kWorkIoPiece) {
        size_t n = std::min<size_t>(kWorkIoPiece, all.size() - at);
        // Little-endian as the layout says; this platform is.
        if (!write_whole(w->index_fd, all.data() + at, n * 4, static_cast<off_t>(at * 4))) return ier::DiskIO;
    }
    // Cleared only after every piece is written; on failure it stays set, so wf_close tries the
    // write again.
    w->changed = false;
    return 0;
}

// Room for the lists: twice what they hold, in steps of kWorkListStep.
size_t room_for(size_t n) {
    // Twice the count, rounded up to a step: n = 100 gives 200, rounded to 256; n = 0 gives 64.
    size_t want = std::max<size_t>(n * 2, kWorkListStep);
    return (want + kWorkListStep - 1) / kWorkListStep * kWorkListStep;
}

IER read_index(WorkFile* w, int keys) {
    // The file's size decides whether an index exists; pread ignores the offset that lseek leaves
    // behind.
    off_t size = ::lseek(w->index_fd, 0, SEEK_END);
    w->free_list.clear();
    w->lists.assign(static_cast<size_t>(keys), {});
    w->count = 0;
    if (size <= 0) {  // an empty index file is an empty index
        w->room = room_for(0);
        return 0;
    }
    uint32_t head[2];
    if (!read_whole(w->index_fd, head, sizeof head, 0)) return ier::DiskIO;
    // The size must match exactly: with F free entries, N records and K keys the file is (2 + F +
    // K·N) × 4 bytes. For example, F 1, N 3 and K 2 give 36 bytes. Any other size is DiskIO.
    uint64_t need = 2 + static_cast<uint64_t>(head[0]) + static_cast<uint64_t>(keys) * head[1];
    if (need * 4 != static_cast<uint64_t>(size)) return ier::DiskIO;
    std::vector<uint32_t> all(static_cast<size_t>(need - 2));
    for (size_t at = 0; at < all.size(); at += kWorkIoPiece) {
        size_t n = std::min<size_t>(kWorkIoPiece, all.size() - at);
        if (!read_whole(w->index_fd, all.data() + at, n * 4, static_cast<off_t>((at + 2) * 4))) return ier::DiskIO;
    }
    w->free_list.assign(all.begin(), all.begin() + head[0]);
    w->count = head[1];
    for (int k = 0; k < keys; k++) {
        // Key k's list is the k-th run of N integers after the free list.
        auto b = all.begin() + head[0] + static_cast<size_t>(k) * head[1];
        w->lists[k].assign(b, b + head[1]);
    }
    // After a re-read with count 64, room is 128; this is how ensure_room doubles the room.
    w->room = room_for(w->count);
    // Reserving the room up front means inserts below it do not reallocate the vectors.
    for (auto& l : w->lists) l.reserve(w->room);
    w->free_list.reserve(w->room);
    return 0;
}

// Before a list grows past its room the index goes out to its file and
// comes back with twice the room.
IER ensure_room(WorkFile* w, int file) {
    // The insert about to happen still fits when count + 1 ≤ room; otherwise a write and a re-read
    // resize everything through room_for.
    if (w->count + 1 <= w->room) return 0;
    IER st = write_index(w);
    if (st) return st;
    return read_index(w, dict_keys(file));
}

// The first entry of list k whose key text is not below `value` (or, with
// after_equal, above it), reading one record per probe.
IER search(const WorkFile& w, int file, int key, std::string_view value, bool after_equal, size_t* pos) {
    // A binary search over the list, reading one record from the data file per probe, so about
    // log2(N) reads. Without after_equal it finds the lower bound, which is the first of equal
    // keys; with after_equal it finds the upper bound, so a new equal key goes after the old ones
    // and equal keys stay in insertion order.
    const auto& list = w.lists[static_cast<size_t>(key - 1)];
    size_t lo = 0, hi = list.size();
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        IER st = 0;
        std::string rec = read_record(w, list[mid], &st);
        if (st) return st;
        int c = compare_prefix(key_text_of(file, key, rec), value);
        if (c < 0 || (after_equal && c == 0)) lo = mid + 1;
        else hi = mid;
    }
    *pos = lo;
    return 0;
}

// Precondition: the current key's list is not empty and cursor is within it; wf_find and wf_move
// call this only in the cases where that holds. The entry is read into the structure's record
// buffer, then dict_save_record is called.
IER load_current(WorkFile* w, int file) {
    const auto& list = w->lists[static_cast<size_t>(w->key - 1)];
    IER st = 0;
    std::string rec = read_record(*w, list[w->cursor], &st);
    if (st) return st;
    st = dict_put_record(file, sr(rec));
    if (st) return st;
    dict_save_record(file);
    return 0;
}

// A linear scan; it returns list.size() when rec is not in the list.
size_t position_of(const std::vector<uint32_t>& list, uint32_t rec) {
    return static_cast<size_t>(std::find(list.begin(), list.end(), rec) - list.begin());
}

// Places rec in every key's list, after any entries with equal key text. The key text is taken
// from the record passed in, not read back from the data file.
IER put_in_lists(WorkFile* w, int file, uint32_t rec, std::string_view record) {
    for (int k = 1; k <= static_cast<int>(w->lists.size()); k++) {
        size_t pos = 0;
        IER st = search(*w, file, k, key_text_of(file, k, record), true, &pos);
        if (st) return st;
        auto& list = w->lists[static_cast<size_t>(k - 1)];
        list.insert(list.begin() + static_cast<long>(pos), rec);
    }
    return 0;
}

// Stores the status both in the work file and in the record layer's control block, when that block
// exists.
IER finish(WorkFile* w, IER st) {
    w->status = st;
    if (FileControl* c = rec_control(static_cast<int>(w - g_wf))) c->status = st;
    return st;
}

}  // namespace

bool wf_is_open(int file) { return wf_get(file) != nullptr; }

// Precondition: the structure is open (it has a nonzero stamp). If the work file is still open
// with the same flags it is kept untouched. Otherwise the record buffer is cleared, any old work
// file is closed (writing its index) and new, empty files are made.
IER wf_open(int file, int flags) {
    if (file < 1 || file > kStructsMax || !dict_stamp(file)) return ier::FILEOUTBOUND;
    UpstatGuard busy;
    if (WorkFile* w = wf_get(file); w && w->flags == flags) return 0;
    dict_clear_record(file);
    dict_save_record(file);
    if (IER st = wf_close(file)) return st;
    rec_open(file);
    WorkFile& w = g_wf[file];
    // Resets the slot so that nothing from an earlier work file remains.
    w = WorkFile{};
    w.data_fd = make_private_file();
    if (w.data_fd < 0) return err_detail(ier::DISKOPENERROR, "Work file: cannot make a temporary file in " + plat::temp_folder());
    w.index_fd = make_private_file();
    // The data file is closed again, so a failure here leaves no descriptor open.
    if (w.index_fd < 0) {
        ::close(w.data_fd);
        w.data_fd = -1;
        return err_detail(ier::DISKOPENERROR, "Work file: cannot make a temporary file in " + plat::temp_folder());
    }
    w.open = true;
    w.stamp = dict_stamp(file);
    w.flags = flags;
    w.width = dict_width(file);
    // On the new zero-size index file this gives one empty list per key and the initial room.
    IER st = read_index(&w, dict_keys(file));
    if (st) {
        wf_close(file);
        return st;
    }
    // On the new, empty file this returns 2 and clears the record, as the header says.
    return wf_move(file, kMoveFirst);
}

IER wf_close(int file) {
    if (file < 1 || file > kStructsMax) return 0;
    WorkFile& w = g_wf[file];
    if (!w.open) return 0;
    UpstatGuard busy;
    // A failed index write is returned, but the descriptors are closed either way.
    IER st = w.changed ? write_index(&w) : 0;
    ::close(w.data_fd);
    ::close(w.index_fd);
    // Compared before the reset wipes stamp; rec_open runs again only for the structure the work
    // file was made for.
    bool same_structure = w.stamp == dict_stamp(file);
    w = WorkFile{};
    if (same_structure) rec_open(file);
    return st;
}

void wf_close_all() {
    for (int f = 1; f <= kStructsMax; f++) wf_close(f);
}

IER wf_find(int file, int key, StrRef value, int flags) {
    WorkFile* w = wf_get(file);
    if (!w) return ier::FILENOTINIT;
    // The key number must name one of the lists; otherwise the status is INDEXCMDERROR.
    if (key < 1 || key > static_cast<int>(w->lists.size())) return finish(w, ier::INDEXCMDERROR);
    w->key = key;
    // The value is cut to the key's width, so longer input searches only by its leading key-width
    // bytes.
    std::string v(sv(value).substr(0, static_cast<size_t>(key_length(file, key))));
    if (v.empty()) v = " ";  // an empty value searches for one blank
    size_t pos = 0;
    IER st = search(*w, file, key, v, false, &pos);
    if (st) return finish(w, st);
    const auto& list = w->lists[static_cast<size_t>(key - 1)];
    // Past the last entry: the cursor rests on the last entry, or on 0 for an empty list, and the
    // status is 2.
    if (pos >= list.size()) {
        st = 2;
        w->cursor = list.empty() ? 0 : list.size() - 1;
    } else {
        w->cursor = pos;
        IER rs = 0;
        std::string rec = read_record(*w, list[pos], &rs);
        if (rs) return finish(w, rs);
        // The lower bound either starts with the value (status 0) or is the next greater entry
        // (status 1).
        st = compare_prefix(key_text_of(file, key, rec), v) == 0 ? 0 : 1;
    }
    if (st == 0 || (st == 1 && (flags & wf::ReadNext))) {
        IER ls = load_current(w, file);
        if (ls) return finish(w, ls);
    } else if (flags & wf::Clear) {
        dict_clear_record(file);
        dict_set_key(file, key, sr(v));
    }
    return finish(w, st);
}

IER wf_move(int file, int flags) {
    WorkFile* w = wf_get(file);
    if (!w) return ier::FILENOTINIT;
    if (flags & wf::Clear) {
        dict_clear_record(file);
        return finish(w, kStatusCleared);
    }
    // Moves happen in the list of the key last chosen by wf_find; it starts as key 1.
    const auto& list = w->lists[static_cast<size_t>(w->key - 1)];
    IER st = 0;
    if (list.empty()) {
        st = 2;
    } else {
        switch (flags & kMoveMask) {
            case kMoveFirst: w->cursor = 0; break;
            case kMoveLast: w->cursor = list.size() - 1; break;
            case kMovePrev:
                // At the first entry, a move to the previous one gives 1 and the cursor stays
                // where it is.
                if (w->cursor == 0) st = 1;
                else w->cursor--;
                break;
            case kMoveNext:
                if (w->cursor + 1 >= list.size()) st = 2;
                else w->cursor++;
                break;
            default: break;  // re-read at the cursor
        }
        // Keeps the cursor inside a list that may have changed size since it was set.
        if (w->cursor >= list.size()) w->cursor = list.size() - 1;
    }
    if (st == 0 || (st == 1 && (flags & wf::ReadNext))) {
        IER ls = load_current(w, file);
        if (ls) return finish(w, ls);
    } else {
        dict_clear_record(file);
    }
    return finish(w, st);
}

IER wf_insert(int file) {
    WorkFile* w = wf_get(file);
    if (!w) return ier::FILENOTINIT;
    IER st = ensure_room(w, file);
    if (st) return finish(w, st);
    std::string record(sv(dict_record(file, 1)));
    // A new record number equals the count when no slot is free, for example the fourth record
    // gets number 3.
    uint32_t rec = w->count;
    bool reused = !w->free_list.empty();
    if (reused) rec = w->free_list.back();
    if (!write_whole(w->data_fd, record.data(), record.size(), static_cast<off_t>(rec) * w->width))
        return finish(w, ier::DISKWRITERROR);
    // Popped only after the data write has succeeded, so a failed write keeps the slot free.
    if (reused) w->free_list.pop_back();
    st = put_in_lists(w, file, rec, record);
    if (st) return finish(w, st);
    w->count++;
    w->changed = true;
    dict_save_record(file);
    const auto& list = w->lists[static_cast<size_t>(w->key - 1)];
    // The cursor follows the new record in the current key's list.
    w->cursor = position_of(list, rec);
    // A structure of document lines (N_LINE) takes repeated keys.
    if (dict_field_find(file, sr("N_LINE")) < 0 && w->cursor > 0) {
        IER rs = 0;
        std::string before = read_record(*w, list[w->cursor - 1], &rs);
        if (rs) return finish(w, rs);
        if (key_text_of(file, w->key, before) == key_text_of(file, w->key, record)) return finish(w, kStatusRepeatedKey);
    }
    return finish(w, 0);
}

IER wf_write(int file) {
    WorkFile* w = wf_get(file);
    if (!w) return ier::FILENOTINIT;
    // Nothing is written when the record buffer has not changed; the status is then 0.
    if (!dict_record_changed(file)) return finish(w, 0);
    auto& cur = w->lists[static_cast<size_t>(w->key - 1)];
    if (cur.empty()) return finish(w, ier::KeyNotFound);
    // The record under the cursor is the one written back; the old image (buffer 2) shows which
    // key texts changed.
    uint32_t rec = cur[w->cursor];
    std::string now(sv(dict_record(file, 1))), was(sv(dict_record(file, 2)));
    if (!write_whole(w->data_fd, now.data(), now.size(), static_cast<off_t>(rec) * w->width))
        return finish(w, ier::DISKWRITERROR);
    for (int k = 1; k <= static_cast<int>(w->lists.size()); k++) {
        std::string nk = key_text_of(file, k, now);
        // Lists whose key text did not change keep their order untouched.
        if (nk == key_text_of(file, k, was)) continue;
        auto& list = w->lists[static_cast<size_t>(k - 1)];
        // The entry is removed before the search, so the search does not meet the record's own
        // entry; it is then reinserted after entries with equal key text.
        list.erase(list.begin() + static_cast<long>(position_of(list, rec)));
        size_t pos = 0;
        IER st = search(*w, file, k, nk, true, &pos);
        if (st) return finish(w, st);
        list.insert(list.begin() + static_cast<long>(pos), rec);
        w->changed = true;
    }
    // The cursor follows the record to its new place in the current key's list.
    w->cursor = position_of(cur, rec);
    dict_save_record(file);
    return finish(w, 0);
}

IER wf_key_scan(int file, int key, StrRef value, int flags, StrRef expression) {
    WorkFile* w = wf_get(file);
    if (!w) return ier::FILENOTINIT;
    FileControl* fc = rec_control(file);
    // Position, status and both record images are captured so that they can be restored on every
    // path below.
    FileControl saved_fc = fc ? *fc : FileControl{};
    std::string saved_now(sv(dict_record(file, 1))), saved_was(sv(dict_record(file, 2)));
    int saved_key = w->key;
    size_t saved_cursor = w->cursor;
    // std::max keeps key_length away from key 0; an out-of-range key is then refused by wf_find.
    std::string v(sv(value).substr(0, static_cast<size_t>(key_length(file, std::max(key, 1)))));
    // With flags 0, only an exact match (status 0) loads a record; statuses 1 and 2 leave the
    // buffer alone.
    IER st = wf_find(file, key, value, 0);
    if (st != 0 && !ier_stops(st) && (flags & wf::InsertMissing)) {
        dict_clear_record(file);
        dict_set_key(file, key, sr(v.empty() ? std::string(" ") : v));
        st = wf_insert(file);
        // _RELRES tells the caller that the scanned record was inserted.
        if (st == 0) sysv_set(sysv::RELRES, kRelresInserted);
    }
    // The records are collected before any is written: an expression that
    // changes a key moves its record in the lists, and a walk of the list
    // would meet it again.
    std::vector<uint32_t> todo;
    if (st == 0) {
        const auto& list = w->lists[static_cast<size_t>(key - 1)];
        // Starts at the first entry whose key starts with the value and stops at the first one
        // that does not.
        for (size_t i = w->cursor; i < list.size(); i++) {
            IER rs = 0;
            std::string rec = read_record(*w, list[i], &rs);
            if (rs) {
                st = rs;
                break;
            }
            std::string kt = key_text_of(file, key, rec);
            if (kt.compare(0, v.size(), v) != 0) break;
            todo.push_back(list[i]);
        }
    }
    for (uint32_t rec : todo) {
        if (st) break;
        // The position is looked up again because earlier writes in this loop may have moved
        // entries.
        w->cursor = position_of(w->lists[static_cast<size_t>(key - 1)], rec);
        st = load_current(w, file);
        if (st) break;
        ScratchMark m = scr_mark();
        Value out;
        st = ex_eval(expression, &out);
        scr_release(m);
        // Only errors stop the scan; a warning from the expression still lets the record be
        // written.
        if (ier_is_error(st)) break;
        st = wf_write(file);
    }
    // Warnings are not reported as the scan's status.
    if (!ier_is_error(st)) st = 0;
    // Where the file stood and what its buffer held come back.
    w->key = saved_key;
    // The saved cursor is clamped, because inserts may have changed the list it pointed into.
    w->cursor = std::min(saved_cursor, w->lists[static_cast<size_t>(saved_key - 1)].empty()
                                           ? size_t{0}
                                           : w->lists[static_cast<size_t>(saved_key - 1)].size() - 1);
    // The old image is put and saved first, and the current one is put over it afterwards, so both
    // images come back as they were.
    dict_put_record(file, sr(saved_was));
    dict_save_record(file);
    dict_put_record(file, sr(saved_now));
    if (fc) *fc = saved_fc;
    // Set directly rather than through finish, so the record layer keeps the control block
    // restored just above.
    w->status = st;
    return st;
}

IER wf_status(int file) {
    WorkFile* w = wf_get(file);
    return w ? w->status : static_cast<IER>(ier::FILENOTINIT);
}

long long wf_count(int file) {
    WorkFile* w = wf_get(file);
    return w ? w->count : 0;
}

IER wf_index_bytes(int file, std::string* out) {
    out->clear();
    WorkFile* w = wf_get(file);
    if (!w) return ier::FILENOTINIT;
    off_t size = ::lseek(w->index_fd, 0, SEEK_END);
    if (size < 0) return ier::DiskIO;
    out->resize(static_cast<size_t>(size));
    // An empty index file yields empty bytes without a read.
    if (size && !read_whole(w->index_fd, out->data(), out->size(), 0)) return ier::DiskIO;
    return 0;
}

}  // namespace rt
