// Timers: each posts WND_EV_TIMER every so many milliseconds, never more
// than one of its events waiting in the queue. On the headless backend they
// run only when the key script says Tick.
#include <algorithm>

#include "platform/ui/ui_impl.h"

namespace plat {
namespace ui {

namespace {

bool timer_pending(int w, int id) {
    for (auto& e : st().queue)
        if (e.type == WND_EV_TIMER && e.wnd == w && e.code == id) return true;
    return false;
}

}  // namespace

void fire_timer(Timer& t) {
    if (timer_pending(t.w, t.id)) return;
    WndEvent e;
    e.type = WND_EV_TIMER;
    e.wnd = t.w;
    e.code = t.id;
    push(e);
}

void fire_due_timers() {
    long long now = now_ms();
    for (auto& t : st().timers)
        if (now >= t.due) {
            fire_timer(t);
            t.due = now + t.ms;
        }
}

int timer_wait(int limit) {
    State& s = st();
    if (!s.be->realtime || s.timers.empty()) return limit;
    long long now = now_ms(), next = -1;
    for (auto& t : s.timers) next = next < 0 ? t.due : std::min(next, t.due);
    int w = int(std::max(0LL, next - now));
    return limit < 0 ? w : std::min(w, limit);
}

}  // namespace ui

using namespace ui;

int wnd_set_timer(int w, int id, int ms) {
    if (w && !win(w)) return WND_EBADWND;
    if (ms <= 0) return WND_EARG;
    for (auto& t : st().timers)
        if (t.w == w && t.id == id) {
            t.ms = ms;
            t.due = now_ms() + ms;
            return WND_OK;
        }
    st().timers.push_back(Timer{w, id, ms, now_ms() + ms});
    return WND_OK;
}

int wnd_kill_timer(int w, int id) {
    auto& v = st().timers;
    auto it = std::find_if(v.begin(), v.end(), [&](const Timer& t) { return t.w == w && t.id == id; });
    if (it == v.end()) return WND_EARG;
    v.erase(it);
    auto& q = st().queue;
    q.erase(std::remove_if(q.begin(), q.end(), [&](const WndEvent& e) {
                return e.type == WND_EV_TIMER && e.wnd == w && e.code == id;
            }), q.end());
    return WND_OK;
}

}  // namespace plat
