// Line tables: what a document window does with its lines, at the largest
// capacity a table takes (a line inserted at the top moves every line below
// it; a save looks for the last filled line; a read fills line by line).
#include <benchmark/benchmark.h>

#include <string>

#include "runtime/ui/lntab.h"

namespace {

using namespace rt;

Handle filled(int lines) {
    Handle h;
    lt_open({{"ART", 6, 'A'}, {"QTY", 3, 'N'}, {"PRICE", 8, '2'}, {"TEXT", 40, 'A'}}, kLineCapacityMax, 2, &h);
    for (int l = 1; l <= lines; l++) {
        lt_set(h, l, 1, "art" + std::to_string(l % 1000));
        lt_set(h, l, 2, std::to_string(l % 100));
        lt_set(h, l, 3, "12.50");
        lt_set(h, l, 4, "a line of text");
    }
    return h;
}

// A read: every cell of every line written.
void BM_FillLines(benchmark::State& st) {
    int n = int(st.range(0));
    for (auto _ : st) {
        Handle h = filled(n);
        benchmark::DoNotOptimize(lt_count(h));
        lt_close(h);
    }
    st.SetItemsProcessed(st.iterations() * n);
}
BENCHMARK(BM_FillLines)->Arg(100)->Arg(kLineCapacityMax);

// INS on line 1 and DEL of it again, the table holding n lines.
void BM_InsertDeleteTop(benchmark::State& st) {
    Handle h = filled(int(st.range(0)) - 1);
    for (auto _ : st) {
        lt_insert(h, 1);
        lt_delete(h, 1);
    }
    lt_close(h);
}
BENCHMARK(BM_InsertDeleteTop)->Arg(100)->Arg(kLineCapacityMax);

// The save's search for the last filled line behind a blank tail.
void BM_LastFilled(benchmark::State& st) {
    Handle h = filled(int(st.range(0)));
    for (int i = 0; i < 10; i++) lt_insert(h, lt_count(h) + 1);
    for (auto _ : st) benchmark::DoNotOptimize(lt_last_filled(h));
    lt_close(h);
}
BENCHMARK(BM_LastFilled)->Arg(100)->Arg(kLineCapacityMax - 10);

}  // namespace
