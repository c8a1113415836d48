// Print documents: loading with directives, and the parts of a line.
#include "runtime/report/rptdoc.h"

#include <algorithm>
#include <cctype>

#include "runtime/core/env.h"
#include "runtime/core/file.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/expr/eval.h"

namespace rt {
namespace {

// Separators between a line's picture and its expressions. The first one found fixes the line
// kind, and the same character doubled marks a continuation.
constexpr char kSepFixed = 0x17, kSepRelative = 0x18, kSepBlock = 0x19;
// The first five characters of a document line are its placement: the row in characters 1 and 2,
// the column in 3 to 5.
constexpr size_t kPlacement = 5;  // row (2) and column (3)

bool is_sep(char c) { return c == kSepFixed || c == kSepRelative || c == kSepBlock; }

// A number of blanks and digits; false for anything else.
bool placement_number(std::string_view s, int* out) {
    // Blanks are skipped anywhere, so " 3" and "3 " both read 3. An all-blank or empty field reads
    // 0, and a row of 0 makes the line conditional.
    int v = 0;
    for (char c : s) {
        if (c == ' ') continue;
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *out = v;
    return true;
}

// Unlike a blank-only trim, this also strips tabs, and a trailing CR.
std::string trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return std::string(s);
}

std::string upper(std::string_view s) {
    std::string u(s);
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// A last line without a newline is kept. A trailing newline adds no empty line, but empty lines in
// the middle are kept. A CR before each LF is dropped, and "" gives no lines.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t e = text.find('\n', at);
        if (e == std::string_view::npos) e = text.size();
        std::string_view l = text.substr(at, e - at);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        out.emplace_back(l);
        at = e + 1;
    }
    return out;
}

// Holds the state of one load. base is the table size before the load, so a failure can cut the
// table back to it. path is the include chain in upper case, used to detect cycles.
struct Loader {
    RptReadFn read;
    void* ctx;
    std::vector<std::string>* lines;
    size_t base;
    std::vector<std::string> path;  // the files being included, outermost first

    IER add(std::string line) {
        // When the table is full, everything this load appended is dropped, not only the current
        // line, so the table never holds part of a document.
        if (lines->size() >= static_cast<size_t>(kReportLinesMax)) {
            lines->resize(base);
            return err_detail(ier::STROUTBOUND, "The report line table is full");
        }
        lines->push_back(std::move(line));
        return 0;
    }

    // The file a directive names: its second word, evaluated as text.
    IER directive_file(std::string_view word, std::string* name) {
        ScratchMark m = scr_mark();
        Value v;
        // The argument is evaluated, so a literal file name must be written as quoted text. A
        // numeric result counts as naming no file.
        IER st = ex_eval(sr(word), &v);
        if (!ier_is_error(st)) *name = v.is_text() ? trim(sv(v.text)) : std::string();
        scr_release(m);
        if (ier_is_error(st)) return st;
        if (name->empty()) return err_detail(ier::BADINPUTDATA, "A directive names no file: " + std::string(word));
        return 0;
    }

    IER text(std::string_view body) {
        for (std::string& line : split_lines(body)) {
            // A directive has ':' as its sixth character, right after the placement. For example "
            // :INCLUDE 'HEAD.DOC'" gives the word ":INCLUDE" and the argument "'HEAD.DOC'".
            if (line.size() > kPlacement && line[kPlacement] == ':') {
                std::string rest = line.substr(kPlacement);
                size_t blank = rest.find(' ');
                std::string word = upper(rest.substr(0, blank));
                std::string arg = blank == std::string::npos ? std::string() : trim(rest.substr(blank + 1));
                // Only the text up to the first blank is kept, even when that blank is inside
                // quotes.
                arg = arg.substr(0, arg.find(' '));
                // The directive word is matched without regard to case. Any other word after ':'
                // is kept as an ordinary line.
                if (word == ":INCLUDE" || word == ":DYNAMIC_LINE") {
                    std::string name;
                    IER st = directive_file(arg, &name);
                    if (st) return st;
                    st = word == ":INCLUDE" ? include(name) : dynamic(name);
                    if (st) return st;
                    continue;
                }
            }
            if (IER st = add(std::move(line))) return st;
        }
        return 0;
    }

    IER file(const std::string& name) {
        std::string body;
        IER st = read(ctx, name, &body);
        // Any failure of the reader is reported as FileNotFound with the name, whatever status the
        // reader gave.
        if (st) return err_detail(ier::FileNotFound, name);
        // The name is pushed in upper case, so the cycle check ignores case. It is popped whether
        // or not the text loads.
        path.push_back(upper(name));
        st = text(body);
        path.pop_back();
        return st;
    }

    // path holds the top-level file when the load starts from rpt_load_file, but not when it
    // starts from rpt_load_text. The depth limit therefore counts the outer document only in the
    // first case.
    IER include(const std::string& name) {
        // A document that includes itself, directly or through others,
        // would load without end.
        if (path.size() >= static_cast<size_t>(kIncludeDepthMax) ||
            std::find(path.begin(), path.end(), upper(name)) != path.end())
            return err_detail(ier::BADINPUTDATA, ":INCLUDE of " + name + " inside itself or too deep");
        return file(name);
    }

    // Dynamic lines are not scanned for directives. kDynamicPrefix parses as row 0 and column 1,
    // so every such line is conditional, with its condition taken from the text before a tab.
    IER dynamic(const std::string& name) {
        std::string body;
        if (read(ctx, name, &body)) return err_detail(ier::FileNotFound, name);
        for (std::string& line : split_lines(body))
            if (IER st = add(std::string(kDynamicPrefix) + line)) return st;
        return 0;
    }
};

}  // namespace

// At least one segment is always returned: "" gives one empty segment, and "A|B|" gives "A", "B"
// and "".
std::vector<std::string> rpt_split_pictures(std::string_view picture) {
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        size_t e = picture.find('|', at);
        out.emplace_back(picture.substr(at, e == std::string_view::npos ? std::string_view::npos : e - at));
        if (e == std::string_view::npos) break;
        at = e + 1;
    }
    return out;
}

// Empty input gives no fields, but any other input gives at least one. For example "F(a,b), 'x,y'
// ,c" gives "F(a,b)", "'x,y'" and "c". A quote ends only at the same character, and an unmatched
// ')' never takes depth below 0.
std::vector<std::string> rpt_split_expressions(std::string_view list) {
    std::vector<std::string> out;
    if (list.empty()) return out;
    int depth = 0;
    char quote = 0;
    size_t start = 0;
    for (size_t i = 0; i < list.size(); i++) {
        char c = list[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '(') {
            depth++;
        } else if (c == ')') {
            depth = std::max(0, depth - 1);
        } else if (c == ',' && depth == 0) {
            out.push_back(trim(list.substr(start, i - start)));
            start = i + 1;
        }
    }
    out.push_back(trim(list.substr(start)));
    return out;
}

// "NAME:" is searched in the whole text before "NAME=" is tried, so a later "NAME:" wins over an
// earlier "NAME=". The upper-case copy has the same length as options, so positions found in it
// index options directly.
std::string rpt_option(std::string_view options, std::string_view name, bool* found) {
    if (found) *found = false;
    std::string up = upper(options), n = upper(name);
    for (char sep : {':', '='}) {
        std::string key = n + sep;
        size_t at = 0;
        while ((at = up.find(key, at)) != std::string::npos) {
            // A match counts only at the start or after ':', blank, '&' or '/', so "XSIZE:" is not
            // a match for SIZE.
            char before = at ? options[at - 1] : ':';
            if (before == ':' || before == ' ' || before == '&' || before == '/') break;
            at++;
        }
        if (at == std::string::npos) continue;
        size_t v = at + key.size(), e = v;
        char quote = 0;
        // The value runs to the next unquoted ':', blank, '&' or '/'. For example, in " /TITLE$:'A
        // B' /X:1", TITLE$ gives 'A B', and because the name ends in '$' the quotes are removed,
        // giving A B.
        for (; e < options.size(); e++) {
            char c = options[e];
            if (quote) {
                if (c == quote) quote = 0;
                continue;
            }
            if (c == '\'' || c == '"') quote = c;
            else if (c == ':' || c == ' ' || c == '&' || c == '/') break;
        }
        std::string value(options.substr(v, e - v));
        if (!n.empty() && n.back() == '$' && value.size() >= 2 && (value.front() == '\'' || value.front() == '"') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // An option that is present with an empty value returns "" with *found set to true.
        if (found) *found = true;
        return value;
    }
    return {};
}

IER rpt_parse_line(std::string_view text, ReportLine* out) {
    *out = ReportLine{};
    // A line shorter than five characters uses what it has. An empty line gives row 0 and column
    // 0, so it is a conditional line with an empty condition.
    std::string_view place = text.substr(0, std::min(text.size(), kPlacement));
    // A non-digit in either field rejects the line; the error quotes at most its first 40
    // characters.
    if (!placement_number(place.substr(0, std::min<size_t>(2, place.size())), &out->row) ||
        !placement_number(place.size() > 2 ? place.substr(2) : std::string_view{}, &out->col))
        return err_detail(ier::BADINPUTDATA, "Print document line: " + std::string(text.substr(0, 40)));
    std::string_view body = text.size() > kPlacement ? text.substr(kPlacement) : std::string_view{};
    size_t sep = std::string_view::npos;
    for (size_t i = 0; i < body.size(); i++)
        if (is_sep(body[i])) {
            sep = i;
            break;
        }
    std::string_view picture = body.substr(0, sep);
    if (sep != std::string_view::npos) {
        char s = body[sep];
        out->kind = s == kSepBlock ? rk::Block : s == kSepRelative ? rk::Relative : rk::Fixed;
        size_t after = sep + 1;
        // A doubled separator, for example two 0x19 characters, adds Continuation. Any further
        // character belongs to the expressions.
        if (after < body.size() && body[after] == s) {
            out->kind |= rk::Continuation;
            after++;
        }
        std::string_view rest = body.substr(std::min(after, body.size()));
        // out->options keeps its leading " /". rpt_option accepts the '/' before a name as a
        // delimiter.
        size_t opt = rest.find(" /");
        out->expressions = std::string(rest.substr(0, opt));
        if (opt != std::string_view::npos) out->options = std::string(rest.substr(opt));
    }
    // Without a separator the whole body is the picture. For row 0 the condition is the part
    // before the first tab. With no tab, the whole picture becomes the condition and also stays as
    // the picture.
    if (out->row == 0) {
        out->conditional = true;
        size_t tab = picture.find('\t');
        out->condition = trim(picture.substr(0, tab));
        if (tab != std::string_view::npos) picture = picture.substr(tab + 1);
    }
    out->picture = std::string(picture);
    return 0;
}

IER rpt_load_text(std::string_view text, RptReadFn read, void* ctx, std::vector<std::string>* lines) {
    // Lines are appended after those of reports already running, so base marks where this document
    // starts.
    Loader l{read, ctx, lines, lines->size(), {}};
    IER st = l.text(text);
    if (st) lines->resize(l.base);  // never a document in part
    return st;
}

IER rpt_load_file(const std::string& name, RptReadFn read, void* ctx, std::vector<std::string>* lines) {
    Loader l{read, ctx, lines, lines->size(), {}};
    IER st = l.file(name);
    if (st) lines->resize(l.base);
    return st;
}

// ctx is ignored.
IER rpt_read_file(void*, const std::string& name, std::string* text) {
    text->clear();
    ScratchMark m = scr_mark();
    uint16_t h = f_open(sr(name), fmode::ReadOnly | fmode::Quiet);
    if (h == kBadHandle) {
        // As given, else where the application's files are.
        StrRef found = env_find(sr(name));
        if (sr_ok(found) && found.n) h = f_open(found, fmode::ReadOnly | fmode::Quiet);
    }
    scr_release(m);
    // Only a failure to open reports FileNotFound. A read that returns 0 or less ends the loop
    // just like end of file, and the status is 0 with the text read so far.
    if (h == kBadHandle) return ier::FileNotFound;
    char buf[kFileChunk];
    long long got;
    while ((got = f_read(h, kPosNone, sizeof buf, buf)) > 0) text->append(buf, static_cast<size_t>(got));
    f_close(h);
    return 0;
}

}  // namespace rt
