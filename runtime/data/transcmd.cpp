// The FileTrans program, the EXPORT and IMPORT commands, and the layer that
// plugs the transfers into a program.
#include <string>
#include <vector>

#include "runtime/core/assembly.h"
#include "runtime/core/env.h"
#include "runtime/core/fmt.h"
#include "runtime/core/list.h"
#include "runtime/core/msg.h"
#include "runtime/core/msgbox.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/layer.h"
#include "runtime/data/trans.h"
#include "runtime/script/proc.h"
#include "runtime/script/programs.h"

namespace rt {
namespace {

// The definitions file that FileTrans mode 0 offers when its parameter text names no file; it is
// joined to the data folder.
constexpr std::string_view kDefinitionsFile = "trans.ppn";

std::string text_of(StrRef s) { return std::string(sv(s)); }

// The count at the end of an interactive run: message 0101.
void show_count(const TrDef& def, int mode, const TrResult& res) {
    // A batch run shows nothing, so the EXPORT and IMPORT commands, which always set BatchMode,
    // never open this box.
    if (mode & trm::BatchMode) return;
    ScratchMark m = scr_mark();
    std::string count = std::to_string(res.count);
    msg_box(fmt(sv(msg(101)), {std::string_view(count), std::string_view(def.p[trp::File])}), sr_empty(), 0);
    scr_release(m);
}

// Mode 0: the saved definitions offered by name until the list is left.
IER run_saved(const std::string& file) {
    std::vector<std::string> names;
    // A definitions file that does not exist yet reads as an empty list with status 0, so the user
    // gets message 7 rather than an error.
    if (IER st = tr_saved_names(sr(file), &names)) return st;
    ScratchMark m = scr_mark();
    if (names.empty()) {
        msg_box(msg(7), sr_empty(), 0);
        scr_release(m);
        return 0;
    }
    std::string list;
    // tr_save refuses names with a comma, so the chooser's position n is the n-th name and also
    // record n of the file.
    for (const std::string& n : names) list += (list.empty() ? "" : ",") + n;
    auto choose = reinterpret_cast<ChooseFn>(asm_port(port::Chooser));
    IER st = 0;
    // Without a chooser port nothing is offered. A pick outside 1..count, such as leaving the
    // list, ends the loop.
    while (choose) {
        int pick = choose(msg(98), sr(list));
        if (pick < 1 || pick > static_cast<int>(names.size())) break;
        TrDef def;
        int mode = 0;
        if ((st = tr_load(sr(file), pick, &def, &mode))) break;
        TrResult res;
        st = tr_run(def, mode, 0, &res);
        // OutOfData only means nothing was transferred. The list is offered again rather than
        // ending the loop.
        if (st == ier::OutOfData) st = 0;
        if (ier_is_error(st)) break;
        show_count(def, mode, res);
    }
    scr_release(m);
    return st;
}

}  // namespace

IER tr_filetrans(StrRef params) {
    ScratchMark m = scr_mark();
    std::string text = text_of(params);
    // The parameter text is a list: field 1 is the mode, field 2 the file, field 3 the limits. The
    // texts are copied out before the scratch mark is released.
    int mode = lst_num(sr(text), 1);
    std::string file = text_of(str_trim(lst_field(sr(text), 2)));
    std::string limits = text_of(str_trim(lst_field(sr(text), 3)));
    scr_release(m);
    if (mode == 0) {
        if (file.empty()) {
            ScratchMark f = scr_mark();
            file = text_of(path_join(env_folder(folder::Data), sr(kDefinitionsFile)));
            scr_release(f);
        }
        return run_saved(file);
    }
    // A definition built from the parameter text alone: the file and the
    // limits (bounds); the dialogs that complete one are not part of this.
    TrDef def;
    def.p[trp::File] = file;
    def.p[trp::AcBound] = limits;
    TrResult res;
    IER st = tr_run(def, mode, 0, &res);
    if (!ier_is_error(st)) show_count(def, mode, res);
    return st;
}

IER tr_command(int code, const ArgumentList& a) {
    if (code != kw::EXPORT && code != kw::IMPORT) return ier::NotMine;
    // Only the low 16 bits of argument 1 count. ExternFile and BatchMode are always added, so a
    // command run works with an external file and asks nothing.
    int mode = trm::ExternFile | trm::BatchMode | static_cast<uint16_t>(arg_num(a, 1));
    if (code == kw::IMPORT) mode |= trm::Import;
    TrDef def;
    // The definition is read bare, with no name to qualify it. Mode words named with the value 1
    // add their bits to the mode.
    if (IER st = tr_def_parse(arg_text(a, 0), sr_empty(), &def, &mode)) return st;
    TrResult res;
    IER st = tr_run(def, mode, 0, &res);
    // _STAT gets the status even when the command itself then reports 0.
    sysv_set(sysv::STAT, static_cast<int16_t>(st));
    // An empty source or target (UserCanceled) and a run that moved nothing (OutOfData) are not
    // command errors.
    return st == ier::OutOfData || st == ier::UserCanceled ? IER(0) : st;
}

namespace {
const CommandFill kCommands[] = {{cmdlevel::Transfers, tr_command}};
const RunnerFill kRunners[] = {{ptype::FileTrans, tr_filetrans}};
}  // namespace

extern const Layer kLayerTrans = {
    .name = "trans",
    .needs = "rec",
    .commands = kCommands,
    .runners = kRunners,
};

}  // namespace rt
