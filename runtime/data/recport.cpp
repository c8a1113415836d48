// How the built-in functions and the procedure commands reach the records.
#include <string>

#include "runtime/core/assembly.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/data/layer.h"
#include "runtime/data/rec.h"
#include "runtime/data/recsql.h"
#include "runtime/expr/recport.h"
#include "runtime/script/proc.h"

namespace rt {
namespace {

// Fills the record layer's ports, table and commands. Built-in functions reach the files through
// the port_ functions listed in kPorts. The INSERT, DELETE and WRITE commands pass through
// rec_command to record_command, which writes through rec_write with the rule numbers given.
// Several of these keep a file's FileControl in step: a key index chosen in FILEFIND stays the
// file's current key, and a successful write saves the record buffer and clears the stored status.
constexpr int kFindInsert = 4;     // FILEFIND: a key not found is written and inserted
constexpr int kFindCondition = 8;  // FILEFIND: the key is a record condition

// Gives 0 for an unknown name or for a number outside 1..dict_count.
int port_file_number(StrRef name) {
    int n = dict_file_number(name);
    return n >= 1 && n <= dict_count() ? n : 0;
}

IER port_record_count(int file, long long* count) { return rec_count(file, {}, count); }

IER port_find(StrRef key, int file, int index, int flags) {
    FileControl* c = rec_control(file);
    if (!c) return ier::FILEOUTBOUND;
    // An index above 0 becomes the file's current key for later reads as well.
    if (index > 0) c->key = static_cast<int16_t>(index);
    if (flags & kFindCondition) return rec_find_where(file, key);
    // Bit 1 of the flags asks for the first key greater than or equal to the given one instead of
    // an exact match.
    IER st = rec_read_key(file, c->key, key, (flags & 1) ? rk::GreaterEqual : 0);
    // With kFindInsert, an EndOfFile read inserts a blank record holding the key, yet the read's
    // status is still returned, so the caller sees that the key was missing.
    if (st == ier::EndOfFile && (flags & kFindInsert)) {
        dict_clear_record(file);
        if (IER s = dict_set_key(file, c->key, key)) return s;
        IER w = rec_write(rw::Insert, file, {}, {});
        if (w) return w;
        dict_save_record(file);
        c->status = 0;
    }
    return st;
}

IER port_locate(int action, int file) { return rec_action(file, action); }

IER port_key_text(int file, int index, int buffer, int segments, StrRef* out) {
    *out = sr_empty();
    FileControl* c = rec_control(file);
    if (!c) return ier::FILEOUTBOUND;
    int key = index > 0 ? index : c->key;
    // With no segment count, the whole key value of the buffer is returned.
    if (segments <= 0) return dict_key_value(file, key, buffer, out);
    KeySegment seg[kKeySegmentsMax];
    int n = dict_key(file, key, seg);
    if (n <= 0) return ier::DATAOUTBOUND;
    StrRef rec = dict_record(file, buffer);
    if (!sr_ok(rec)) return sr_status(rec);
    std::string t;
    // Segments are copied from the record buffer in key order: two segments of lengths 4 and 6
    // give 10 characters, and a count above the key's segments takes them all.
    for (int i = 0; i < n && i < segments; i++) t.append(rec.p + seg[i].offset, seg[i].length);
    *out = scr_copy(sr(t));
    return sr_status(*out);
}

IER port_last_status(int file, IER* st) {
    *st = 0;
    FileControl* c = rec_control(file);
    if (!c) return ier::FILEOUTBOUND;
    *st = c->status;
    return 0;
}

IER port_field_chars(StrRef ref, int buffer, StrRef* out) {
    *out = sr_empty();
    std::string_view r = sv(ref);
    size_t open = r.find('{');
    // The reference must have the form name{file}.
    if (open == std::string_view::npos || r.empty() || r.back() != '}') return ier::SINTAXERROR;
    int file = 0, field = 0;
    if (IER st = dict_resolve(sr(r.substr(open + 1, r.size() - open - 2)), sr(r.substr(0, open)), &file, &field))
        return st;
    StrRef v{};
    // Buffer 2 reads the second record buffer, and any other number reads the first.
    if (IER st = dict_value(file, field, buffer == 2 ? 2 : 1, &v)) return st;
    *out = scr_copy(v);
    return sr_status(*out);
}

// The file of a record command: the first argument, a number or a name;
// 0 or empty is the current file.
int command_file(const ArgumentList& a) {
    if (a.count < 1) return sysv_get(sysv::CURFIL);
    if (a.arg[0].is_text) {
        if (!a.arg[0].text.n) return sysv_get(sysv::CURFIL);
        return port_file_number(a.arg[0].text);
    }
    return a.arg[0].num ? a.arg[0].num : sysv_get(sysv::CURFIL);
}

// The rule numbers after the file, as the comma list they were written in.
std::string command_rules(const ArgumentList& a) {
    // Arguments (5, "1", "3") give the list 1,3; the file argument is skipped.
    std::string r;
    for (int i = 1; i < a.count; i++) {
        if (i > 1) r += ',';
        r += std::string(sv(a.arg[i].text));
    }
    return r;
}

IER record_command(int op, const ArgumentList& a) {
    int file = command_file(a);
    FileControl* c = rec_control(file);
    if (!c) return ier::FILEOUTBOUND;
    std::string rules = command_rules(a);
    IER st = rec_write(op, file, sr(rules), {});
    if (!st && op != rw::Delete) {
        // The script goes on with the record as it now stands in the table.
        dict_save_record(file);
        c->status = 0;
    }
    return st;
}

// Relations and selections come with later layers.
const PortFill kPorts[] = {
    {port::RecFileNumber, any_fn(port_file_number)}, {port::RecCount, any_fn(port_record_count)},
    {port::RecFind, any_fn(port_find)},              {port::RecLocate, any_fn(port_locate)},
    {port::RecKeyText, any_fn(port_key_text)},       {port::RecLastStatus, any_fn(port_last_status)},
    {port::RecFieldChars, any_fn(port_field_chars)},
};
// The RelUpdate table is owned by this layer and served by rec_rel_port_access.
const PortTable kTables[] = {{port::RelUpdate, 1, rec_rel_port_access}};
// Commands of the data level go to rec_command.
const CommandFill kCommands[] = {{cmdlevel::Data, rec_command}};

}  // namespace

IER rec_command(int code, const ArgumentList& args) {
    switch (code) {
    case kw::RC_INSERT:
        return record_command(rw::Insert, args);
    case kw::RC_DELETE:
        return record_command(rw::Delete, args);
    case kw::RC_WRITE:
        return record_command(rw::Write, args);
    default:
        // Any other code is answered with NotMine, not with an error.
        return ier::NotMine;
    }
}

// Registers the layer as rec, naming dict and sql as the layers it needs.
extern const Layer kLayerRec = {
    .name = "rec",
    .needs = "dict,sql",
    .owns = kTables,
    .ports = kPorts,
    .commands = kCommands,
};

}  // namespace rt
