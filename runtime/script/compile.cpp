/*
 * Compiles procedure text into procedure records in two passes. pass1 pulls lines from a
 * LineSource (a file or an in-memory text), turns each statement into an Instruction with its
 * text, and notes labels and DEF_FN entry points; pass2 resolves GOTO and GOSUB to label positions
 * and links block openers with their closers through a stack. compile then packs the work vectors
 * into one block, marks the texts the evaluator has prepared, and appends the record to the Frames
 * array, giving a Handle of index and id. proc_unload and script_done free blocks and remove
 * records.
 */
#include <cstring>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "runtime/core/blocks.h"
#include "runtime/core/env.h"
#include "runtime/core/file.h"
#include "runtime/core/fmt.h"
#include "runtime/core/hooks.h"
#include "runtime/core/rtarray.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/expr/eval.h"
#include "runtime/script/proc.h"
#include "runtime/script/procrec.h"

namespace rt {

// A keyword's code is its 1-based position in this list, as counted by keyword_code; GOTO is 1 and
// SYSTEM the last.
const std::string_view kProcKeywords =
    "GOTO,GOSUB,CALL,RETURN,ENDIF,LOOP,LOOP_WHILE,LOOP_UNTIL,ELSE,IF,IF_TRUE,DO_WHILE,IF_FALSE,DO_UNTIL,DO,"
    "DEF_FN,LOCALVARS,END,ACCEPT,BOUNDS,COLOR,CONNECT,DEVICE,DLOCATE,DPRINT,ENDDEVICE,EXPORT,FILESELECT,"
    "IMPORT,KILL,LOADSTRUCT,LOCATE,MESSAGE,PRINT,SHELL,READ,REMOTE,REPORT,DOCPRINT,WAIT,WINMENU,WINOPEN,"
    "WINCLOSE,WINSELECT,WINPROG,RC_DELETE,RC_INSERT,RC_UPDATE,RC_WRITE,FILESTRUCT,FILESCAN,STATSTEPS,SYSTEM";

namespace {

// Ids come from one counter shared by all compiles, so a handle carries an id as well as an index.
uint32_t g_next_id = 1;

// The code of a first word: matched exactly, then in upper case; 0 when it
// is no keyword (a word that merely begins with one is none).
uint16_t keyword_code(std::string_view w) {
    // Words over 16 characters are no keyword and would not fit the upper-case buffer.
    if (w.empty() || w.size() > 16) return 0;
    char up[16];
    for (size_t i = 0; i < w.size(); i++) up[i] = (w[i] >= 'a' && w[i] <= 'z') ? static_cast<char>(w[i] - 32) : w[i];
    std::string_view u(up, w.size());
    // Pass 0 looks for the word as written, pass 1 for its upper-case form: "goto" misses in pass
    // 0, then matches "GOTO" in pass 1 and gives 1.
    for (int pass = 0; pass < 2; pass++) {
        std::string_view want = pass ? u : w;
        size_t pos = 0;
        uint16_t code = 1;
        while (pos <= kProcKeywords.size()) {
            size_t c = kProcKeywords.find(',', pos);
            size_t end = c == std::string_view::npos ? kProcKeywords.size() : c;
            if (kProcKeywords.substr(pos, end - pos) == want) return code;
            if (c == std::string_view::npos) break;
            pos = c + 1;
            code++;
        }
    }
    return 0;
}

// Statement texts and entry names are kept NUL-terminated, one after another, in texts and names;
// text_off and entry_off hold where each one starts. label_pos and entry_pos hold the index of the
// instruction that follows the label or DEF_FN.
struct Work {
    std::vector<Instruction> ins;
    std::vector<uint32_t> text_off;
    std::string texts;
    std::vector<std::string> labels;
    std::vector<uint16_t> label_pos;
    std::vector<uint16_t> entry_pos;
    std::vector<uint32_t> entry_off;
    std::string names;
};

IER fail_text(IER st, StrRef text) {
    err_origin(1, mod::EXEC_COMPILER, st);
    return err_detail(st, text, true);
}

// Pass 1: one instruction per statement; labels and entry points noted.
IER pass1(LineSource& src, Work& w) {
    for (;;) {
        ScratchMark m = scr_mark();
        StrRef raw;
        IER st = 0;
        if (!src.next(src.ctx, &raw, &st)) {
            scr_release(m);
            return st;
        }
        StrRef line = str_trim(raw);
        std::string_view l = sv(line);
        // Lines starting with ';', '#' or '/' are remarks: no instruction and no label.
        if (l.empty() || l[0] == ';' || l[0] == '#' || l[0] == '/') {
            scr_release(m);
            continue;
        }
        uint16_t blank = str_find_char(line, ' ', 0, true);
        uint16_t tab = str_find_char(line, '\t', 0, true);
        if (tab < blank) blank = tab;
        std::string_view first = blank == kNotFound ? l : l.substr(0, blank);
        std::string_view rest = blank == kNotFound ? std::string_view() : sv(str_trim(sr(l.substr(blank))));
        // The first word of a label line, without its colon, names the next instruction to be
        // added, so a label at the end of the file points one past the last.
        if (l[0] == ':') {
            if (w.labels.size() >= kProcLabelsMax) return ier::OUTOFMEMORY;
            w.labels.emplace_back(first.substr(1));
            w.label_pos.push_back(static_cast<uint16_t>(w.ins.size()));
            scr_release(m);
            continue;
        }
        uint16_t code = keyword_code(first);
        // DEF_FN adds no instruction; its rest becomes an entry name for the next statement.
        if (code == kw::DEF_FN) {
            if (w.entry_pos.size() >= kProcEntriesMax) return ier::OUTOFMEMORY;
            w.entry_off.push_back(static_cast<uint32_t>(w.names.size()));
            w.names.append(rest);
            w.names.push_back('\0');
            w.entry_pos.push_back(static_cast<uint16_t>(w.ins.size()));
            scr_release(m);
            continue;
        }
        // Files beyond what 16-bit positions address are refused.
        if (w.ins.size() >= kProcStatementsMax) return ier::OUTOFMEMORY;
        w.ins.push_back({code, 0});
        w.text_off.push_back(static_cast<uint32_t>(w.texts.size()));
        // A keyword keeps only the text after its first word, while a line with no keyword keeps
        // the whole line: "PRINT hello" stores PRINT with "hello", and "x = 1" stores code 0 with
        // "x = 1".
        w.texts.append(code ? rest : l);
        w.texts.push_back('\0');
        scr_release(m);
    }
}

// Pass 2: jump targets and blocks.
IER pass2(Work& w) {
    uint16_t stack[kProcBlocksMax];
    int depth = 0;
    for (size_t k = 0; k < w.ins.size(); k++) {
        Instruction& in = w.ins[k];
        std::string_view text(w.texts.data() + w.text_off[k]);
        if (in.code == kw::GOTO || in.code == kw::GOSUB) {
            size_t found = w.labels.size();
            // The first label with a matching name wins, so a repeated label can only be reached
            // at its first place.
            for (size_t i = 0; i < w.labels.size() && found == w.labels.size(); i++)
                if (w.labels[i] == text) found = i;
            if (found == w.labels.size()) {
                ScratchMark m = scr_mark();
                // The line number given counts instructions only, so remarks, labels and DEF_FN
                // lines are not counted.
                IER st = fail_text(ier::SINTAXERROR, fmt("\r\nLabel '%s' in line %i (+ remmarks) not found",
                                                        {sr(text), static_cast<int>(k + 1)}));
                scr_release(m);
                return st;
            }
            in.operand = w.label_pos[found];
        }
        // ELSE is in both ranges: it closes the open block and then opens a new one.
        if (in.code >= kw::ENDIF && in.code <= kw::ELSE) {
            if (depth == 0) {
                ScratchMark m = scr_mark();
                IER st = fail_text(ier::SINTAXERROR,
                                   fmt("\r\nFinal of Conditional or loop without \r\nBegin (Loop, Endif...) in line %i "
                                       "(+ remmarks)",
                                       {static_cast<int>(k + 1)}));
                scr_release(m);
                return st;
            }
            uint16_t o = stack[--depth];
            // The opener jumps just past its closer, and the closer points back to its opener: IF
            // at 2 and ENDIF at 5 give IF the operand 6 and ENDIF the operand 2.
            w.ins[o].operand = static_cast<uint16_t>(k + 1);
            in.operand = o;
        }
        if (in.code >= kw::ELSE && in.code <= kw::DO) {
            if (depth == kProcBlocksMax) return ier::OUTOFMEMORY;
            stack[depth++] = static_cast<uint16_t>(k);
        }
    }
    // A block left open at the end of the file jumps past the last
    // instruction, never back to the first.
    while (depth > 0) w.ins[stack[--depth]].operand = static_cast<uint16_t>(w.ins.size());
    return 0;
}

IER compile(LineSource& src, Handle* proc) {
    Work w;
    IER st = pass1(src, w);
    if (!st) st = pass2(w);
    if (st) return st;
    ProcRecord rec{};
    // The id wraps around but skips 0.
    rec.id = g_next_id++;
    if (!g_next_id) g_next_id = 1;  // 0 is no handle's
    rec.count = static_cast<uint16_t>(w.ins.size());
    rec.entries = static_cast<uint16_t>(w.entry_pos.size());
    rec.texts_len = static_cast<uint32_t>(w.texts.size());
    rec.names_len = static_cast<uint32_t>(w.names.size());
    // The end offsets go last, so text k spans text_off[k] to text_off[k+1]; entry names work the
    // same way.
    w.text_off.push_back(rec.texts_len);
    w.entry_off.push_back(rec.names_len);
    size_t bytes = proc_block_size(rec);
    // The block is sized from the counts set above, so those counts must be filled in before
    // proc_block_size runs.
    rec.block = static_cast<char*>(blk_alloc(mod::EXEC_COMPILER, bytes, false));
    if (!rec.block) return ier::OUTOFMEMORY;
    auto put = [](void* to, const void* from, size_t n) {
        if (n) std::memcpy(to, from, n);  // an empty part has no source to copy
    };
    put(proc_ins(rec), w.ins.data(), sizeof(Instruction) * rec.count);
    put(proc_text_off(rec), w.text_off.data(), sizeof(uint32_t) * (rec.count + 1u));
    put(proc_entry_pos(rec), w.entry_pos.data(), sizeof(uint16_t) * rec.entries);
    put(proc_entry_off(rec), w.entry_off.data(), sizeof(uint32_t) * (rec.entries + 1u));
    put(proc_texts(rec), w.texts.data(), w.texts.size());
    put(proc_names(rec), w.names.data(), w.names.size());
    // Statement texts are checked for the evaluator once, here.
    for (uint16_t k = 0; k < rec.count; k++) proc_prepared(rec)[k] = ex_is_prepared(proc_text(rec, k)) ? 1 : 0;
    unsigned at = ra_count(arr::Frames);
    // Writing at the current count adds the record at the end of Frames.
    if (!ra_put(arr::Frames, at, &rec, sizeof rec)) {
        // The table could not grow: the block table is full (procedures
        // loaded by calls nested deep) or memory is short.
        blk_free(mod::EXEC_COMPILER, rec.block);
        return ier::OUTOFMEMORY;
    }
    *proc = Handle{static_cast<int32_t>(at), rec.id};
    proc_put_runner();
    return 0;
}

struct FileLines {
    uint16_t h;
    int lines;
};

// DiskIO ends the reading as a normal end of file; any other status stops compiling with that
// error.
bool file_next(void* ctx, StrRef* line, IER* st) {
    auto* f = static_cast<FileLines*>(ctx);
    StrRef l = f_read_line(f->h);
    IER s = sr_status(l);
    if (s == ier::DiskIO) return false;
    if (s) {
        *st = s;
        return false;
    }
    // Every line read is counted, remarks too, so proc_load only sees zero when the file is empty.
    f->lines++;
    *line = l;
    return true;
}

struct TextLines {
    std::string_view rest;
    bool done;
};

bool text_next(void* ctx, StrRef* line, IER*) {
    auto* t = static_cast<TextLines*>(ctx);
    if (t->done) return false;
    size_t e = t->rest.find_first_of("\r\n");
    std::string_view l = t->rest.substr(0, e);
    if (e == std::string_view::npos) {
        t->done = true;
    } else {
        // A CR followed by LF counts as one break, and a CR or LF on its own counts as one break
        // too.
        size_t skip = (t->rest[e] == '\r' && e + 1 < t->rest.size() && t->rest[e + 1] == '\n') ? 2 : 1;
        t->rest.remove_prefix(e + skip);
        // A break at the very end of the text gives no extra empty line.
        if (t->rest.empty()) t->done = true;
    }
    *line = sr(l.size() > kStrMax ? l.substr(0, kStrMax) : l);
    return true;
}

}  // namespace

IER proc_load(StrRef file, Handle* proc) {
    if (!sr_ok(file)) return sr_status(file);
    ScratchMark m = scr_mark();
    StrRef found = env_find(file);
    // Only a regular file holds a procedure: a device or a pipe could block
    // the reading or never end it.
    bool regular = sr_ok(found) && found.n && plat::regular_file_exists(sv(found));
    // A name that is not found, or that is not a regular file, becomes kBadHandle and is reported
    // as FileNotFound.
    uint16_t h = regular ? f_open(found, fmode::ReadOnly | fmode::Quiet) : kBadHandle;
    IER st = 0;
    if (h == kBadHandle) {
        st = ier::FileNotFound;
    } else {
        FileLines fl{h, 0};
        LineSource src{&fl, file_next};
        st = compile(src, proc);
        f_close(h);
        if (!st && fl.lines == 0) {
            // A file that holds no line is treated as missing.
            proc_unload(*proc);
            st = ier::FileNotFound;
        }
    }
    if (st == ier::FileNotFound) {
        err_origin(1, mod::EXEC_COMPILER, st);
        err_detail(st, file);
    }
    scr_release(m);
    return st;
}

IER proc_load_text(StrRef text, Handle* proc) {
    if (!sr_ok(text)) return sr_status(text);
    // Empty text yields no lines and compiles to a procedure with no instructions; proc_load
    // instead treats an empty file as missing.
    TextLines t{sv(text), text.n == 0};
    LineSource src{&t, text_next};
    return compile(src, proc);
}

IER proc_unload(Handle proc) {
    int index = proc_index(proc);
    if (index < 0) return ier::INTERNALERROR;
    blk_free(mod::EXEC_COMPILER, proc_record(index)->block);
    ra_remove(arr::Frames, static_cast<unsigned>(index));
    return 0;
}

int proc_count() { return static_cast<int>(ra_count(arr::Frames)); }

Handle proc_at(int index) {
    ProcRecord* r = proc_record(index);
    return r ? Handle{index, r->id} : Handle{};
}

int proc_instructions(Handle proc) {
    ProcRecord* r = proc_find(proc);
    return r ? r->count : 0;
}

Instruction proc_instruction(Handle proc, int k) {
    ProcRecord* r = proc_find(proc);
    // Reading outside the procedure gives END, so a caller that steps past the last instruction
    // stops there.
    if (!r || k < 0 || k >= r->count) return {kw::END, 0};
    return proc_ins(*r)[k];
}

StrRef proc_statement(Handle proc, int k) {
    ProcRecord* r = proc_find(proc);
    if (!r || k < 0 || k >= r->count) return sr_empty();
    return proc_text(*r, k);
}

int proc_entry(Handle proc, StrRef name) {
    ProcRecord* r = proc_find(proc);
    if (!r) return -1;
    return proc_find_entry(*r, sv(name));
}

// Procedures are unloaded from the last index down until the Frames array is empty.
void script_done() {
    while (proc_count() > 0) proc_unload(proc_at(proc_count() - 1));
}

}  // namespace rt
