// The moving-stores build (QV_MOVING_STORES): stores whose texts can move or
// be reused make every such change visible. The string table's text area is
// reallocated on each change and released scratch is overwritten and, under
// AddressSanitizer, poisoned, so that a view kept across the change reads
// freed or poisoned memory and fails there instead of reading bytes that now
// belong to someone else. In an ordinary build all of this compiles to
// nothing.
#pragma once
#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_HAS_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(QV_HAS_ASAN)
#define QV_HAS_ASAN 1
#endif
#ifdef QV_HAS_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace rt {

#ifdef QV_MOVING_STORES
constexpr bool kMovingStores = true;
#else
constexpr bool kMovingStores = false;
#endif

// What released scratch is filled with: no text of the system is made of it,
// so a stale read shows as garbage even where no sanitizer watches.
constexpr unsigned char kReleasedFill = 0xDB;

// Marks [p, p + n) as not to be touched (a no-op without AddressSanitizer).
// The sanitizer works in 8-byte granules: the edges of a region that does not
// start or end on one may stay open.
inline void mem_poison(const void* p, size_t n) {
#ifdef QV_HAS_ASAN
    if (n) __asan_poison_memory_region(p, n);
#else
    (void)p, (void)n;
#endif
}
inline void mem_unpoison(const void* p, size_t n) {
#ifdef QV_HAS_ASAN
    if (n) __asan_unpoison_memory_region(p, n);
#else
    (void)p, (void)n;
#endif
}

}  // namespace rt
