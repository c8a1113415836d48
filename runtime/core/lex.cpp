/*
 * Finds where a part ends and where a bracket closes with one left-to-right scan that counts
 * bracket depth and jumps over quoted runs. Both functions share the small helpers below and only
 * read the text, never copying it.
 */
#include "runtime/core/lex.h"

#include <cstring>

namespace rt {
namespace {

inline bool in(std::string_view set, char c) {
    for (char x : set)
        if (x == c) return true;
    return false;
}
inline bool is_quote(char c) { return c == '\'' || c == '"'; }

// The quote that closes the one at i; s.size() when it is not closed.
inline size_t quote_end(std::string_view s, size_t i) {
    const void* close = std::memchr(s.data() + i + 1, s[i], s.size() - i - 1);
    return close ? static_cast<size_t>(static_cast<const char*>(close) - s.data()) : s.size();
}

}  // namespace

size_t lex_part_end(std::string_view s, size_t i, std::string_view seps, const LexNest& nest) {
    const size_t end = s.size();
    int depth = 0;
    for (; i < end; i++) {
        char c = s[i];
        if (nest.quotes && is_quote(c)) {
            // This jumps to the closing quote, so separators and brackets inside the quotes are
            // skipped, and the loop's i++ then steps past it. An unclosed quote sends i to
            // s.size(), which ends the scan.
            i = quote_end(s, i);
        } else if (in(nest.opens, c)) {
            depth++;
        } else if (in(nest.closes, c)) {
            if (depth > 0 || !nest.floor) depth--;
        } else if (depth == 0 && in(seps, c)) {
            return i;
        }
    }
    return end;
}

size_t lex_close(std::string_view s, size_t i, const LexNest& nest) {
    const size_t end = s.size();
    int depth = 0;
    for (; i < end; i++) {
        char c = s[i];
        if (nest.quotes && is_quote(c)) {
            i = quote_end(s, i);
        } else if (in(nest.opens, c)) {
            depth++;
        } else if (in(nest.closes, c)) {
            // Depth starts at 0, so the open at i raises it to 1, and the close that brings it
            // back to 0 is the match.
            if (--depth == 0) return i;
        }
    }
    return end;
}

}  // namespace rt
