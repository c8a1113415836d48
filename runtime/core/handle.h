// Checked handles: how one module lets others name a thing it keeps in a
// slot of its store (a result, a procedure, a list) without handing out a
// pointer or a bare slot number. A handle is the slot's index and the
// generation the slot had when the handle was given out; the store raises a
// slot's generation whenever what the slot holds is released or replaced, so
// a handle kept from before is refused instead of reaching whatever the slot
// holds now (another result, another procedure, freed memory).
#pragma once
#include <cstdint>

namespace rt {

struct Handle {
    int32_t index = -1;  // -1: no handle
    uint32_t gen = 0;    // never 0 for a handle given out
};
inline bool hnd_none(Handle h) { return h.index < 0; }
inline bool operator==(Handle a, Handle b) { return a.index == b.index && a.gen == b.gen; }

// The generations of a store of N slots. Bits limits the generation to that
// many bits (a handle that travels in a narrower field); it wraps from the
// highest value back to 1, never to 0.
template <int N, int Bits = 32>
class Generations {
public:
    static constexpr uint32_t kMask = Bits >= 32 ? 0xFFFFFFFFu : (1u << Bits) - 1;

    // Slot i takes something new: handles of what it held before are refused
    // from now on. Returns the handle of the new content.
    Handle issue(int i) {
        Slot& s = slot_[i];
        s.gen = (s.gen + 1) & kMask;
        if (!s.gen) s.gen = 1;
        s.live = true;
        return Handle{i, s.gen};
    }
    // Slot i is emptied: every handle of it is refused until the next issue.
    void retire(int i) { slot_[i].live = false; }
    // The handle of what slot i holds now (none while it is empty).
    Handle current(int i) const {
        return i >= 0 && i < N && slot_[i].live ? Handle{i, slot_[i].gen} : Handle{};
    }
    bool valid(Handle h) const {
        return h.index >= 0 && h.index < N && slot_[h.index].live && slot_[h.index].gen == h.gen;
    }
    bool live(int i) const { return i >= 0 && i < N && slot_[i].live; }
    // Every slot emptied (the store was torn down); generations go on, so
    // handles from before stay refused.
    void retire_all() {
        for (Slot& s : slot_) s.live = false;
    }

private:
    struct Slot {
        uint32_t gen = 0;
        bool live = false;
    };
    Slot slot_[N];
};

}  // namespace rt
