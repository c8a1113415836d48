// The progress window: a bar or a line of text, a Cancel button, and the
// count it steps through.
#pragma once
#include "runtime/core/types.h"

namespace rt {

enum : int { kProgressBar = 0, kProgressText = 1 };
constexpr int kProgressUnknownRange = 200;
IER progress_open(int width_px, int mode);  // 170 when it cannot be made
void progress_expect(long count);            // 0: unknown
void progress_step(long amount);
IER progress_set_text(StrRef text);
void progress_close();
bool progress_is_open();
bool progress_cancelled();
struct ProgressState {
    long range, divisor, pos;
    int window;
};
ProgressState progress_state();

}  // namespace rt
