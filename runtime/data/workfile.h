// Work files: local keyed files that hold records of one open structure
// while an accumulation runs. A fixed-width data file and, per key, a list
// of record numbers sorted by key text, kept in memory and spilled to an
// index file. Both files are private temporary files that no other
// process can open and that vanish with the process, whatever ends it.
#pragma once
#include <string>

#include "runtime/core/types.h"

namespace rt {

// The lists grow by doubling from this step; growing writes the index out
// and reads it back (the index file keeps the layout: free count, record
// count, free list, then the key lists).
constexpr int kWorkListStep = 64;
// Index reads and writes go in pieces of this many 32-bit integers.
constexpr int kWorkIoPiece = 8192;
// _RELRES after a key scan that inserted its record.
constexpr int kRelresInserted = 4;

// Operation flags (the move bits are those of the record layer).
namespace wf {
enum : int { Clear = 0x01, ReadNext = 0x02, InsertMissing = 0x04 };
}

// Opens the work file of a structure: 0, 2 when it is empty (the record
// cleared); 138 when its files cannot be made. Open with the same flags as
// before leaves it as it is.
IER wf_open(int file, int flags);
// 0, or the status of writing the index. Closing a file not open is 0.
IER wf_close(int file);
// Every work file (the clean-up of a run that stopped early).
void wf_close_all();
bool wf_is_open(int file);

// 0 found (the first of equal entries), 1 on the next greater entry, 2
// beyond the last. Status 0, or 1 with ReadNext, reads the record; else,
// with Clear, the record is cleared and the key set from the value.
IER wf_find(int file, int key, StrRef value, int flags);
// Clear (3), or the record layer's move bits: first, last, previous, next,
// else a re-read. 1 before the first (stays there), 2 beyond the last
// (stays there) or empty.
IER wf_move(int file, int flags);
// Inserts the current record; 6 when its key repeats an older record's in
// the current key (it stays inserted), unless the structure has N_LINE.
IER wf_insert(int file);
// Writes the current record back when it changed, moving it in the key
// lists whose key text changed.
IER wf_write(int file);
// Evaluates `expression` for every record whose key k begins with `value`
// and writes each back; InsertMissing inserts a record with that key when
// none exists. Records are visited once even when the expression changes
// their key. The file's position and record buffer are kept.
IER wf_key_scan(int file, int key, StrRef value, int flags, StrRef expression);

// The last status of an operation on the file; the record count.
IER wf_status(int file);
long long wf_count(int file);
// The index file's bytes as they stand (tests).
IER wf_index_bytes(int file, std::string* out);

}  // namespace rt
