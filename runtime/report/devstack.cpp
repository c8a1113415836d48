// The device stack of scripts and the commands that drive it.
#include <string>

#include "runtime/core/status.h"
#include "runtime/core/sysvar.h"
#include "runtime/report/devimpl.h"
#include "runtime/script/proc.h"

namespace rt {
namespace {

// Open devices, bottom first; g_depth counts them and the top is g_stack[g_depth - 1].
OutputDevice g_stack[kDeviceStackMax];
int g_depth = 0;

// The top device, or nullptr with 168.
OutputDevice* top(IER* st) {
    if (g_depth == 0) {
        *st = err_detail(ier::DATAOUTBOUND, "No device is open");
        return nullptr;
    }
    *st = 0;
    return &g_stack[g_depth - 1];
}

// _STAT gets every device statement's status; an error also stops the
// procedure, as errors of other statements do.
IER statement_result(IER st) {
    sysv_set(sysv::STAT, static_cast<int16_t>(st));
    return ier_is_error(st) ? st : 0;
}

}  // namespace

IER dev_push(std::string_view text) {
    // The depth is checked before dev_open, so a full stack opens nothing.
    if (g_depth >= kDeviceStackMax) return err_detail(ier::DATAOUTBOUND, "Seven devices are open");
    OutputDevice d;
    IER st = dev_open(text, &d);
    if (st) return st;  // a device that did not open is never pushed
    g_stack[g_depth++] = std::move(d);
    return 0;
}

int dev_depth() { return g_depth; }

// Copies the top device into *out; false, with *out unchanged, when no device is open.
bool dev_top(OutputDevice* out) {
    if (!g_depth) return false;
    *out = g_stack[g_depth - 1];
    return true;
}

// Pairs with dev_top: a copy taken there and changed can be put back here; does nothing when the
// stack is empty.
void dev_top_replace(const OutputDevice& d) {
    if (g_depth) g_stack[g_depth - 1] = d;
}

IER dev_top_place(int row, int col) {
    IER st;
    OutputDevice* d = top(&st);
    return d ? dev_place(d, row, col) : st;
}

IER dev_top_write(std::string_view text, bool raw) {
    IER st;
    OutputDevice* d = top(&st);
    if (!d) return st;
    return raw ? dev_write_raw(d, text) : dev_write(d, text);
}

IER dev_pop() {
    IER st;
    OutputDevice* d = top(&st);
    if (!d) return st;
    // Finished and closed whatever its status: the stack never clogs.
    IER fin = dev_finish(d);
    IER cl = dev_close(d);
    *d = OutputDevice{};
    g_depth--;
    // The finish status wins; the close status is returned only when finishing succeeded.
    return fin ? fin : cl;
}

// Closes every device from the top down without dev_finish and without looking at the close
// status.
void dev_close_all() {
    while (g_depth > 0) {
        dev_close(&g_stack[g_depth - 1]);
        g_stack[--g_depth] = OutputDevice{};
    }
}

IER dev_command(int code, const ArgumentList& a) {
    switch (code) {
    case kw::DEVICE: {
        std::string text(sv(arg_text(a, 0)));
        bool blank = text.find_first_not_of(' ') == std::string::npos;
        if (blank) {
            // A full stack fails before the selection is shown, so nothing is chosen that could
            // not be pushed.
            if (g_depth >= kDeviceStackMax) return statement_result(ier::DATAOUTBOUND);
            std::string chosen;
            // Without a selection handler, or when the choice comes back empty, the statement ends
            // as UserCanceled.
            IER st = dev_ports().select ? dev_ports().select("", &chosen) : static_cast<IER>(ier::UserCanceled);
            if (st || chosen.empty()) return statement_result(st ? st : static_cast<IER>(ier::UserCanceled));
            text = chosen;
        }
        return statement_result(dev_push(text));
    }
    case kw::DLOCATE: {
        IER st;
        OutputDevice* d = top(&st);
        // A device whose status is already nonzero reports that status again instead of being
        // used.
        if (d && d->status) return statement_result(d->status);
        return statement_result(d ? dev_place(d, arg_num(a, 0), arg_num(a, 1)) : st);
    }
    case kw::DPRINT: {
        IER st;
        OutputDevice* d = top(&st);
        if (d && d->status) return statement_result(d->status);
        // A second argument that is nonzero writes the text raw.
        bool raw = a.count > 1 && arg_num(a, 1) != 0;
        return statement_result(d ? dev_top_write(sv(arg_text(a, 0)), raw) : st);
    }
    case kw::ENDDEVICE:
        return statement_result(dev_pop());
    default:
        // Codes of other statements are returned as NotMine without touching _STAT.
        return ier::NotMine;
    }
}

}  // namespace rt
