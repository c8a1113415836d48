// Figures for the Accept window's replay of an answer line: a line of many
// fields (64 KiB of commas at the most) replayed into a screen of three
// fields. The line is read once per window, so the cost must grow with its
// length, not with its square.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "platform/ui/wnd.h"
#include "runtime/core/file.h"
#include "runtime/core/scratch.h"
#include "runtime/core/startup.h"
#include "runtime/core/sysvar.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fnlib.h"
#include "runtime/expr/vars.h"
#include "runtime/script/proc.h"
#include "runtime/ui/screen.h"
#include "runtime/core/assembly.h"
#include "runtime/data/layer.h"
#include "runtime/expr/layer.h"
#include "runtime/script/layer.h"
#include "runtime/ui/layer.h"

using namespace rt;

namespace {

void BM_AcceptReplayOfALongAnswerLine(benchmark::State& state) {
    rt_stores_init();
    const Layer* const layers[] = {&kLayerCore, &kLayerExpr, &kLayerScript, &kLayerSql, &kLayerDict, &kLayerRec,
                                   &kLayerUi, &kLayerScreens};
    if (asm_install(layers)) state.SkipWithError("layers refused");
    plat::wnd_init(plat::WND_HEADLESS);
    std::string line = "'a','b','c'" + std::string(size_t(state.range(0)), ',');
    char path[] = "/tmp/accept_bench.XXXXXX";
    int fd = mkstemp(path);
    std::string all;
    for (int i = 0; i < 64; i++) all += line + "\r\n";
    if (fd < 0 || write(fd, all.data(), all.size()) != ssize_t(all.size())) state.SkipWithError("no answer file");
    close(fd);
    uint16_t h = kBadHandle;
    for (auto _ : state) {
        state.PauseTiming();
        if (h == kBadHandle || f_at_end(h)) {
            if (h != kBadHandle) f_close(h);
            h = f_open(sr(path), fmode::ReadOnly);
            sysv_set(sysv::INHND, static_cast<int16_t>(h));
        }
        state.ResumeTiming();
        ScratchMark m = scr_mark();
        AcceptResult r = accept_window(sr("bench"), sr("'1':'A5':A$,'2':'A5':B$,'3':'A5':C$"));
        benchmark::DoNotOptimize(r.status);
        scr_release(m);
    }
    if (h != kBadHandle) f_close(h);
    sysv_set(sysv::INHND, 0);
    std::remove(path);
    asm_reset();
    script_done();
    vars_done();
    rt_stores_teardown();
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_AcceptReplayOfALongAnswerLine)->RangeMultiplier(4)->Range(1024, 65000)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace
