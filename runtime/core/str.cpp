/*
 * Text operations on StrRef values, most building their result in the scratch area between a
 * scratch mark and scr_keep, some returning views into an argument. An argument that is an error
 * value is handed back unchanged before any work. The template scan gives the quote-aware search:
 * a part in single or double quotes is skipped whole, and str_find_char, str_find_text,
 * str_replace, str_enclosed and str_keyword rely on it. Positions are 16-bit, with kNotFound as
 * the absent result. parse_ll supplies the integer reading used by str_number and the range tests.
 */
#include "runtime/core/str.h"

#include <cstring>

#include "runtime/core/list.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"

namespace rt {
namespace {

// ASCII letters only; every other byte, including bytes above 127, stays as it is.
inline char up(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
inline char low(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline bool in_set(std::string_view set, char c) { return std::memchr(set.data(), c, set.size()) != nullptr; }
// Blank plus tab, line feed, vertical tab, form feed and carriage return, as C isspace in the C
// locale.
inline bool c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// First position at or after from whose character satisfies pred. With
// quote_aware, a quote character opens a part that runs to the next one of
// the same kind and is skipped whole; an unclosed quote hides the rest. The
// quotes themselves are never reported then.
template <class Pred>
uint16_t scan(StrRef s, size_t from, bool quote_aware, Pred pred) {
    size_t n = s.n;
    for (size_t i = from; i < n; i++) {
        char ch = s.p[i];
        if (quote_aware && is_quote(ch)) {
            // i moves onto the closing quote and the loop's i++ steps past it, e.g. searching ','
            // in "a'b,c'd" finds nothing.
            const void* close = std::memchr(s.p + i + 1, ch, n - i - 1);
            if (!close) return kNotFound;
            i = static_cast<size_t>(static_cast<const char*>(close) - s.p);
            continue;
        }
        if (pred(ch)) return static_cast<uint16_t>(i);
    }
    return kNotFound;
}

// C integer conversion: leading white space, an optional sign, digits.
// Saturates instead of overflowing.
long long parse_ll(StrRef s) {
    size_t i = 0, n = s.n;
    while (i < n && c_space(s.p[i])) i++;
    bool neg = false;
    if (i < n && (s.p[i] == '+' || s.p[i] == '-')) neg = s.p[i++] == '-';
    unsigned long long v = 0;
    constexpr unsigned long long kMax = 9223372036854775807ull;
    bool over = false;
    for (; i < n && s.p[i] >= '0' && s.p[i] <= '9'; i++) {
        unsigned d = static_cast<unsigned>(s.p[i] - '0');
        // Holds v*10+d at most kMax+1, so the magnitude of the smallest long long still fits; once
        // over, the rest of the digits are read but ignored.
        if (over || v > (kMax + 1 - d) / 10) { over = true; continue; }
        v = v * 10 + d;
    }
    if (over) return neg ? -static_cast<long long>(kMax) - 1 : static_cast<long long>(kMax);
    // v above kMax can only be 2^63 here, which is the smallest long long, returned without
    // negating it.
    if (neg) return v > kMax ? -static_cast<long long>(kMax) - 1 : -static_cast<long long>(v);
    return v > kMax ? static_cast<long long>(kMax) : static_cast<long long>(v);
}

constexpr std::string_view kYesWords = "YES,SI,Y,S,ON";

}  // namespace

bool is_quote(char c) { return c == '\'' || c == '"'; }

char partner_of(char c) {
    switch (c) {
        case '[': return ']';
        case '(': return ')';
        case '{': return '}';
        case '<': return '>';
        default: return c;
    }
}

bool is_yes_word(StrRef s) {
    // The longest yes-word has three letters, so longer texts are rejected and u needs only three
    // bytes; a non-zero lst_pos counts as a match.
    if (!sr_ok(s) || s.n == 0 || s.n > 3) return false;
    char u[3];
    for (size_t i = 0; i < s.n; i++) u[i] = up(s.p[i]);
    return lst_pos(sr(kYesWords), sr(u, s.n)) != 0;
}

StrRef str_concat(StrRef a, StrRef b) {
    if (!sr_ok(a)) return a;
    // When both are error values, a's is the one returned.
    if (!sr_ok(b)) return b;
    ScratchMark m = scr_mark();
    ScrBuild out;
    out.put(a).put(b);
    return scr_keep(m, out.done());
}

StrRef str_join(StrRef a, StrRef sep, StrRef b) {
    if (!sr_ok(a)) return a;
    if (!sr_ok(sep)) return sep;
    if (!sr_ok(b)) return b;
    ScratchMark m = scr_mark();
    ScrBuild out;
    out.put(a);
    // Example: ("a", ",", "") gives "a" with no separator.
    if (a.n && b.n) out.put(sep);
    out.put(b);
    return scr_keep(m, out.done());
}

StrRef str_assign_text(StrRef name, StrRef value) {
    if (!sr_ok(name)) return name;
    if (!sr_ok(value)) return value;
    // Both parts must be non-empty, else an error value with status 163.
    if (!name.n || !value.n) return sr_err(ier::BADINPUTDATA);
    ScratchMark m = scr_mark();
    ScrBuild out;
    out.put(name).put('=').put(value);
    return scr_keep(m, out.done());
}

StrRef str_sub(StrRef s, int start, int len) {
    if (!sr_ok(s)) return s;
    size_t n = s.n;
    if (start < 0) {
        // From the end, and then the rest of the text.
        long long st = static_cast<long long>(n) + start;
        size_t b = st < 0 ? 0 : static_cast<size_t>(st);
        return sr(s.p + b, n - b);
    }
    // A start past the end gives an empty view at the end.
    size_t b = static_cast<size_t>(start) > n ? n : static_cast<size_t>(start);
    size_t rest = n - b;
    size_t l = (len < 0 || static_cast<size_t>(len) > rest) ? rest : static_cast<size_t>(len);
    return sr(s.p + b, l);
}

static StrRef map_case(StrRef s, char (*f)(char)) {
    if (!sr_ok(s)) return s;
    IER e = 0;
    char* d = scr_alloc_w(s.n, &e);
    // An allocation failure comes back as an error value carrying the status set by scr_alloc_w.
    if (!d) return sr_err(e);
    for (size_t i = 0; i < s.n; i++) d[i] = f(s.p[i]);
    return sr(d, s.n);
}

StrRef str_upper(StrRef s) { return map_case(s, up); }
StrRef str_lower(StrRef s) { return map_case(s, low); }

StrRef str_trim(StrRef s, int sides, std::string_view set) {
    if (!sr_ok(s)) return s;
    size_t b = 0, e = s.n;
    if (sides & 1)
        while (b < e && in_set(set, s.p[b])) b++;
    if (sides & 2)
        while (e > b && in_set(set, s.p[e - 1])) e--;
    return sr(s.p + b, e - b);
}

StrRef str_unquote(StrRef s) {
    if (!sr_ok(s)) return s;
    // Only the same quote at both ends counts, and a lone quote character is left as it is.
    if (s.n >= 2 && is_quote(s.p[0]) && s.p[s.n - 1] == s.p[0]) return sr(s.p + 1, s.n - 2);
    return s;
}

StrRef str_normalize(StrRef s) {
    if (!sr_ok(s)) return s;
    StrRef v = str_unquote(str_trim(s, 3));
    // Nothing trimmed or unquoted: "abc" gives "ABC"; otherwise the stripped text keeps its case,
    // " 'abc' " gives "abc".
    if (v.n == s.n) return str_upper(s);
    return scr_copy(v);
}

int16_t str_number(StrRef s) {
    if (!sr_ok(s)) return 0;
    if (is_yes_word(s)) return 1;
    // Kept to 16 bits by truncation, as a C conversion to a short would.
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned long long>(parse_ll(s)) & 0xFFFF));
}

uint16_t str_find_char(StrRef s, char c, size_t from, bool quote_aware) {
    if (!sr_ok(s) || from >= s.n) return kNotFound;
    // NUL-separated lists hold arbitrary texts: their search is always plain.
    bool qa = quote_aware && c != '\0';
    if (!qa) {
        const void* hit = std::memchr(s.p + from, c, s.n - from);
        return hit ? static_cast<uint16_t>(static_cast<const char*>(hit) - s.p) : kNotFound;
    }
    return scan(s, from, true, [c](char ch) { return ch == c; });
}

uint16_t str_find_any(StrRef s, std::string_view set, size_t from) {
    if (!sr_ok(s) || from >= s.n) return kNotFound;
    // This search is never quote-aware.
    return scan(s, from, false, [set](char ch) { return in_set(set, ch); });
}

uint16_t str_find_text(StrRef s, StrRef t, bool quote_aware, size_t from) {
    if (!sr_ok(s) || !sr_ok(t) || t.n > s.n || from > s.n) return kNotFound;
    // An empty t is found at from; from may equal s.n.
    if (t.n == 0) return static_cast<uint16_t>(from);
    size_t last = s.n - t.n;  // last possible start
    while (from <= last) {
        uint16_t p = str_find_char(s, t.p[0], from, quote_aware);
        // A first-character hit past last leaves no room for all of t.
        if (p == kNotFound || p > last) return kNotFound;
        if (std::memcmp(s.p + p, t.p, t.n) == 0) return p;
        // p lay outside quotes and is no quote itself, so the search may
        // restart right after it.
        from = size_t(p) + 1;
    }
    return kNotFound;
}

uint16_t str_find_last(StrRef s, StrRef t, int mode) {
    if (!sr_ok(s) || !sr_ok(t) || t.n == 0 || s.n == 0) return kNotFound;
    switch (mode) {
        case 0:
            // Mode 1 looks only at t.p[0], whatever t's length.
            for (size_t i = s.n; i-- > 0;)
                if (std::memchr(t.p, s.p[i], t.n)) return static_cast<uint16_t>(i);
            return kNotFound;
        case 1:
            for (size_t i = s.n; i-- > 0;)
                if (s.p[i] == t.p[0]) return static_cast<uint16_t>(i);
            return kNotFound;
        case 2:
            if (t.n > s.n) return kNotFound;
            // Starts are tried from s.n - t.n down to 0.
            for (size_t i = s.n - t.n + 1; i-- > 0;)
                if (std::memcmp(s.p + i, t.p, t.n) == 0) return static_cast<uint16_t>(i);
            return kNotFound;
        default:
            return kNotFound;
    }
}

int str_count(StrRef s, StrRef t) {
    if (!sr_ok(s) || !sr_ok(t) || t.n == 0) return 0;
    int k = 0;
    size_t from = 0;
    for (;;) {
        uint16_t p = str_find_text(s, t, false, from);
        if (p == kNotFound) return k;
        k++;
        // Matches do not overlap: "aa" occurs 2 times in "aaaa".
        from = size_t(p) + t.n;
    }
}

StrRef str_replace(StrRef s, StrRef t, StrRef r, bool plain) {
    if (!sr_ok(s)) return s;
    if (!sr_ok(t)) return t;
    if (!sr_ok(r)) return r;
    ScratchMark m = scr_mark();
    if (t.n == 0) return scr_copy(s);  // nothing to look for
    // A lone quote character can never be found by a quote-aware search.
    bool qa = !plain && !(t.n == 1 && is_quote(t.p[0]));
    ScrBuild out;
    size_t from = 0;
    // The loop ends at the first match that is not found or once the builder reports a failed
    // status.
    while (from <= s.n && !out.status()) {
        uint16_t p = str_find_text(s, t, qa, from);
        if (p == kNotFound) break;
        // Example, quote-aware: "a,'b,c',d" with "," to ";" gives "a;'b,c';d".
        out.put(sr(s.p + from, p - from)).put(r);
        from = size_t(p) + t.n;
    }
    out.put(sr(s.p + from, s.n - from));
    StrRef res = scr_keep(m, out.done());
    // A failed result records STRCONCAT as origin, kept only when no earlier error is recorded.
    if (!sr_ok(res)) err_origin(1, mod::STRCONCAT, sr_status(res));
    return res;
}

StrRef str_overwrite(StrRef s, int pos, StrRef t) {
    if (!sr_ok(s)) return s;
    if (!sr_ok(t)) return t;
    // The length never changes: ("abcdef", -2, "XYZ") gives at 4, k 2, "abcdXY".
    long long at = pos < 0 ? static_cast<long long>(s.n) + pos : pos;
    if (at < 0) at = 0;
    StrRef c = scr_copy(s);
    if (!sr_ok(c)) return c;
    if (static_cast<size_t>(at) < s.n) {
        size_t k = s.n - static_cast<size_t>(at);
        if (k > t.n) k = t.n;
        // Writes into the fresh copy, never into s.
        std::memmove(const_cast<char*>(c.p) + at, t.p, k);
    }
    return c;
}

StrRef str_keep(StrRef s, std::string_view set) {
    if (!sr_ok(s)) return s;
    ScratchMark m = scr_mark();
    ScrBuild out;
    for (size_t i = 0; i < s.n; i++)
        if (in_set(set, s.p[i])) out.put(s.p[i]);
    return scr_keep(m, out.done());
}

StrRef str_translate(StrRef s, std::string_view from, std::string_view to) {
    if (!sr_ok(s)) return s;
    StrRef c = scr_copy(s);
    if (!sr_ok(c)) return c;
    char* d = const_cast<char*>(c.p);
    for (size_t i = 0; i < c.n; i++) {
        // The first place of the character in from decides; with from "abc" and to "xy", 'c'
        // stays.
        const void* hit = std::memchr(from.data(), d[i], from.size());
        if (!hit) continue;
        size_t k = static_cast<size_t>(static_cast<const char*>(hit) - from.data());
        // A character without a counterpart in to stays as it is.
        if (k < to.size()) d[i] = to[k];
    }
    return c;
}

StrRef str_collapse(StrRef s, char c) {
    if (!sr_ok(s)) return s;
    ScratchMark m = scr_mark();
    ScrBuild out;
    for (size_t i = 0; i < s.n; i++)
        if (!(s.p[i] == c && i > 0 && s.p[i - 1] == c)) out.put(s.p[i]);
    return scr_keep(m, out.done());
}

StrRef str_repeat(StrRef s, int n) {
    if (!sr_ok(s)) return s;
    if (n <= 0 || s.n == 0) return scr_copy(sr_empty());
    // Checked in 64 bits before building, so the product cannot wrap.
    if (static_cast<unsigned long long>(s.n) * static_cast<unsigned>(n) > kStrMax) return sr_err(ier::STRINGTOOLONG);
    ScratchMark m = scr_mark();
    ScrBuild out;
    for (int i = 0; i < n; i++) out.put(s);
    return scr_keep(m, out.done());
}

StrRef str_wrap(StrRef s, char c) {
    if (!sr_ok(s)) return s;
    ScratchMark m = scr_mark();
    ScrBuild out;
    // '(' gives "(s)", while a quote is its own partner.
    out.put(c).put(s).put(partner_of(c));
    return scr_keep(m, out.done());
}

StrRef str_enclosed(StrRef s, char c, bool quote_aware) {
    if (!sr_ok(s)) return s;
    // A quote character is looked for plainly: the quote-aware search skips it.
    bool qa = quote_aware && !is_quote(c);
    char p = partner_of(c);
    uint16_t open = str_find_char(s, c, 0, qa);
    if (open == kNotFound) return sr_empty();
    uint16_t close = str_find_char(s, p, size_t(open) + 1, qa && !is_quote(p));
    if (close == kNotFound) return sr_empty();
    if (c != p) {
        // Balance nested pairs: count both characters strictly inside the
        // candidate, and move the end to the next partner while they differ.
        long nc = 0, np = 0;
        auto count_in = [&](size_t b, size_t e) {
            StrRef part = sr(s.p + b, e - b);
            for (size_t i = 0; i < part.n; i++) {
                uint16_t k = scan(part, i, qa, [c, p](char ch) { return ch == c || ch == p; });
                if (k == kNotFound) break;
                if (part.p[k] == c) nc++; else np++;
                // The loop's i++ then moves past the character found.
                i = k;
            }
        };
        count_in(size_t(open) + 1, close);
        while (nc != np) {
            uint16_t next = str_find_char(s, p, size_t(close) + 1, qa);
            if (next == kNotFound) return sr_empty();
            np++;  // the old end is now inside
            count_in(size_t(close) + 1, next);
            close = next;
        }
    }
    return sr(s.p + open + 1, size_t(close) - open - 1);
}

StrRef str_quote(StrRef s, char q) {
    if (!sr_ok(s)) return s;
    // A non-quote q becomes a single quote; a text holding q gets the other kind, so "it's"
    // becomes "\"it's\"".
    if (!is_quote(q)) q = '\'';
    char other = q == '\'' ? '"' : '\'';
    bool has_q = std::memchr(s.p, q, s.n) != nullptr;
    if (has_q) {
        if (std::memchr(s.p, other, s.n)) return sr_err(ier::BADINPUTDATA);
        q = other;
    }
    ScratchMark m = scr_mark();
    ScrBuild out;
    out.put(q).put(s).put(q);
    return scr_keep(m, out.done());
}

StrRef str_quote_item(StrRef s) {
    if (!sr_ok(s)) return s;
    bool has_single = std::memchr(s.p, '\'', s.n) != nullptr;
    bool has_double = std::memchr(s.p, '"', s.n) != nullptr;
    // Double quotes only for a single quote without a double one; a value with both, don't"x",
    // becomes 'don''t"x"'.
    char q = has_single && !has_double ? '"' : '\'';
    ScratchMark m = scr_mark();
    ScrBuild out;
    out.put(q);
    for (size_t i = 0; i < s.n; i++) {
        if (s.p[i] == q) out.put(q);  // only when the value holds both kinds
        out.put(s.p[i]);
    }
    out.put(q);
    return scr_keep(m, out.done());
}

StrRef str_unquote_item(StrRef s) {
    if (!sr_ok(s)) return s;
    StrRef in = str_unquote(s);
    // A text without matching outer quotes comes back as it stands.
    if (in.n == s.n) return s;
    char q = s.p[0];
    // With no inner quote of that kind the inner view is enough and nothing is copied.
    if (!std::memchr(in.p, q, in.n)) return in;
    ScratchMark m = scr_mark();
    ScrBuild out;
    for (size_t i = 0; i < in.n; i++) {
        out.put(in.p[i]);
        // A doubled quote gives one; a lone inner quote is kept.
        if (in.p[i] == q && i + 1 < in.n && in.p[i + 1] == q) i++;
    }
    return scr_keep(m, out.done());
}

bool str_all_of(StrRef s, std::string_view set) {
    if (!sr_ok(s)) return false;
    for (size_t i = 0; i < s.n; i++)
        if (!in_set(set, s.p[i])) return false;
    return true;
}

int str_compare(StrRef a, StrRef b) {
    size_t n = a.n < b.n ? a.n : b.n;
    // An error value compares as empty, so two error values are equal.
    if (!sr_ok(a) || !sr_ok(b)) n = 0;
    int c = n ? std::memcmp(a.p, b.p, n) : 0;  // memcmp compares unsigned bytes
    if (c) return c > 0 ? 1 : -1;
    size_t la = sr_ok(a) ? a.n : 0, lb = sr_ok(b) ? b.n : 0;
    // On a shared prefix the shorter text is less: "ab" against "abc" gives -1.
    return la == lb ? 0 : (la < lb ? -1 : 1);
}

bool str_compare_op(StrRef a, StrRef b, int op) {
    int c = str_compare(a, b);
    switch (op) {
        case 1: return c == 0;
        case 2: return c > 0;
        case 3: return c >= 0;
        case 4: return c < 0;
        case 5: return c <= 0;
        // Any op outside 1..5 is false.
        default: return false;
    }
}

bool str_in_range(StrRef range, long long v) {
    if (!sr_ok(range) || range.n == 0) return false;
    int n = lst_count(range, '-');
    // Low from the first '-' field, high from the last, so "10-20" covers 10 to 20.
    long long lo = parse_ll(lst_field(range, 1, '-'));
    long long hi = parse_ll(lst_field(range, n, '-'));
    return lo <= v && v <= hi;
}

int str_find_range(StrRef ranges, long long v) {
    if (!sr_ok(ranges)) return 0;
    int n = lst_count(ranges);
    for (int i = 1; i <= n; i++)
        if (str_in_range(lst_field(ranges, i), v)) return i;
    return 0;
}

StrRef str_num(int16_t n) {
    ScratchMark m = scr_mark();
    ScrBuild out;
    out.put_int(n);
    return scr_keep(m, out.done());
}

StrRef str_num_pad(long long n, int width, char fill) {
    char digits[24];
    int k = 0;
    // The magnitude is taken by unsigned negation, so the smallest long long needs no signed
    // negation.
    unsigned long long u = n < 0 ? 0ull - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
    do { digits[k++] = static_cast<char>('0' + u % 10); u /= 10; } while (u);
    int len = k + (n < 0 ? 1 : 0);
    ScratchMark m = scr_mark();
    ScrBuild out;
    // The width counts the sign: -42 at width 5 gives "-0042" with '0' fill and "  -42" with
    // blanks.
    size_t pad = width > len ? static_cast<size_t>(width - len) : 0;
    // With zero fill the sign goes before the zeros, so the text stays a number.
    if (n < 0 && fill == '0') out.put('-');
    out.put_n(fill, pad);
    if (n < 0 && fill != '0') out.put('-');
    while (k > 0) out.put(digits[--k]);
    return scr_keep(m, out.done());
}

StrRef str_keyword(StrRef text, StrRef name, int mode, bool* found) {
    if (found) *found = false;
    if (!sr_ok(text)) return text;
    if (!sr_ok(name)) return name;
    // The name needs at least one more character of text for its suffix.
    if (name.n == 0 || name.n >= text.n) return sr_empty();
    bool nul = (mode & 4) != 0;
    // In NUL mode the items are arbitrary texts whose quotes mean nothing.
    bool qa = !nul;
    constexpr std::string_view kStops = ": &/";
    auto starts_item = [&](size_t pos) {
        if (pos == 0) return true;
        char b = text.p[pos - 1];
        return nul ? b == '\0' : (b == ':' || b == ' ' || b == '&' || b == '/');
    };
    // Every ':' match in the whole text is tried before any '=' match.
    for (char suffix : {':', '='}) {
        size_t from = 0;
        for (;;) {
            uint16_t pos = str_find_text(text, name, qa, from);
            if (pos == kNotFound) break;
            size_t after = size_t(pos) + name.n;
            if (after < text.n && text.p[after] == suffix && starts_item(pos)) {
                size_t v = after + 1;
                uint16_t end = nul ? str_find_char(text, '\0', v, false)
                                   : scan(text, v, true, [&](char ch) { return in_set(kStops, ch); });
                StrRef raw = sr(text.p + v, (end == kNotFound ? text.n : end) - v);
                if (found) *found = true;
                if ((mode & 3) == 3) return str_normalize(raw);
                if (mode & 1) return str_unquote(raw);
                return raw;
            }
            // A match inside a longer name, as "B" in "AB:", fails starts_item, and the search
            // goes on one place further.
            from = size_t(pos) + 1;
        }
    }
    return sr_empty();
}

}  // namespace rt
