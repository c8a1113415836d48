// The files appctl keeps in the shared data folder: the all-users list,
// each company's user list, the company list, details files and rights
// files. The business programs only read them.
#include <algorithm>
#include <cctype>

#include "apps/appctl/admin.h"
#include "runtime/core/env.h"
#include "runtime/core/file.h"
#include "runtime/core/list.h"
#include "runtime/core/log.h"
#include "runtime/core/msg.h"
#include "runtime/core/scratch.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"

namespace ap {

using namespace rt;

namespace {

// The whole file, however long (a list of many users passes the 64 KiB of
// a string value); a missing file is empty.
std::string read_whole(const std::string& file) {
    // The scratch space used to pass the name is given back as soon as the open returns; only the
    // handle is kept.
    ScratchMark m = scr_mark();
    uint16_t h = f_open(sr(file), fmode::ReadOnly | fmode::Quiet);
    scr_release(m);
    std::string out;
    // A file that cannot be opened reads as an empty text, which list_read and lines_read turn
    // into an empty list.
    if (h == kBadHandle) return out;
    char buf[kFileChunk];
    for (;;) {
        // Reads on from the current position in chunks of kFileChunk bytes; a result of zero or
        // below ends the text there.
        long long got = f_read(h, kPosNone, sizeof buf, buf);
        if (got <= 0) break;
        out.append(buf, static_cast<size_t>(got));
    }
    f_close(h);
    return out;
}

IER write_whole(const std::string& file, std::string_view text) {
    ScratchMark m = scr_mark();
    // A new installation has no shared data folder yet.
    StrRef folder = path_folder(sr(file));
    // A bare file name leaves folder.n at zero, and no folder is created.
    if (folder.n) folder_make_all(folder);
    // The scratch mark is held until the write has returned, because the references passed to
    // file_write live in scratch space.
    IER st = file_write(sr(file), kWriteReplace, sr(text));
    scr_release(m);
    return st;
}

}  // namespace

// Uses isspace, so CR, LF, tab, vertical tab and form feed go as well as spaces; an all-blank text
// gives an empty string. The cast to unsigned char keeps bytes above 127 from reaching isspace as
// negative values.
std::string trimmed(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) a++;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) b--;
    return std::string(s.substr(a, b - a));
}

std::string msg_text(int code) {
    ScratchMark m = scr_mark();
    // The message is copied into the string before the mark is released, so the result outlives
    // the scratch space.
    std::string out(sv(msg(code)));
    scr_release(m);
    return out;
}

// The same four names, in the same order, as kGroups.
Names groups() { return {"management", "admins", "trusts", "externs"}; }

// A position of 1 or more in kGroups is a match; 0 or less means the name is not a group.
bool is_group(std::string_view name) { return lst_pos(kGroups, name) > 0; }

namespace {

// Bytes 0 to 31 and 127 count as control characters; bytes from 128 up pass, so accented letters
// in any single-byte or UTF-8 text are allowed.
bool has_control(std::string_view name) {
    for (unsigned char c : name)
        if (c < 32 || c == 127) return true;
    return false;
}

// Capitals are left out on purpose, so every letter in an encoding is lower case and names that
// differ only in case get different file names.
bool safe_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

// Neither marker is a safe byte, so name_decode can tell a marker from a kept character.
constexpr char kCapital = '+';
constexpr char kByte = '=';
constexpr std::string_view kHex = "0123456789abcdef";

// A file of the data folder named prefix, the name's encoding and suffix.
// Files of that form named by a name as it was (written before the
// encoding) are renamed to the encoding first: while one stays, a
// case-blind lookup of another name could land on it.
std::string named_file(std::string_view prefix, std::string_view name, std::string_view suffix) {
    ScratchMark m = scr_mark();
    // file_find returns the matches as one text of names separated by NUL bytes; a failed search
    // gives an empty text, and then nothing is renamed.
    std::string pattern = data_file(std::string(prefix) + "*");
    StrRef found = file_find(sr(pattern));
    std::string all(sr_ok(found) ? sv(found) : std::string_view());
    scr_release(m);
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find('\0', at);
        if (end == std::string::npos) end = all.size();
        std::string_view file = std::string_view(all).substr(at, end - at);
        at = end + 1;
        // Skips names without a middle part and names that do not begin with prefix and end with
        // suffix: with prefix APUSRDATA. and suffix .TXT, the 13 bytes of APUSRDATA.TXT are fewer
        // than the 14 needed, so it is left alone.
        if (file.size() <= prefix.size() + suffix.size() || file.substr(0, prefix.size()) != prefix ||
            file.substr(file.size() - suffix.size()) != suffix)
            continue;
        std::string_view part = file.substr(prefix.size(), file.size() - prefix.size() - suffix.size());
        std::string decoded;
        // A middle part that already decodes stays where it is. A lower-case name such as smith is
        // its own encoding; Smith decodes to nothing and is renamed to +smith.
        if (name_decode(part, &decoded)) continue;
        // The old middle part is taken as the name, so its encoding is the file's new name.
        std::string to = data_file(std::string(prefix) + name_encode(part) + std::string(suffix));
        m = scr_mark();
        // A file already there (or one a case-blind lookup would take for
        // it) is never written over: the old file then goes aside under a
        // name no lookup of a name reaches, or stays, and the log says so.
        if (sr_ok(file_find(sr(to)))) to += ".old";
        // The rename happens only when neither the encoded name nor its .old form is taken;
        // otherwise, or when the rename fails, the file stays under its old name and one log line
        // names both.
        if (sr_ok(file_find(sr(to))) || file_rename(sr(data_file(file)), sr(to)) != 0)
            log_line(sr("not renamed to " + to + ": " + std::string(file)));
        scr_release(m);
    }
    // The returned path uses the encoding whether or not that file exists. The folder scan runs
    // again on every call.
    return data_file(std::string(prefix) + name_encode(name) + std::string(suffix));
}

}  // namespace

// Same tests as name_check, but without the message. The length counts bytes, so a 63-byte name
// passes and a 64-byte one fails, however many characters it has.
bool name_ok(std::string_view name) { return !name.empty() && name.size() <= kNameMax && !has_control(name); }

IER name_check(std::string_view field, std::string_view name) {
    std::string why;
    // The tests run in this order, so a name that is both too long and holds a control character
    // is reported for the control character.
    if (name.empty()) why = "a name is needed";
    else if (has_control(name)) why = "a name cannot hold a control character or a line end";
    else if (name.size() > kNameMax) why = "a name has at most " + std::to_string(kNameMax) + " characters";
    else return 0;
    std::string shown;
    // Control bytes are shown as '?' so the message stays on one line.
    for (unsigned char c : name) shown += c < 32 || c == 127 ? '?' : char(c);
    return err_raise(ier::BADINPUTDATA, mod::DataFile, std::string(field) + " " + shown + ": " + why);
}

std::string list_item(std::string_view name, bool always) {
    bool has_apos = name.find('\'') != std::string_view::npos;
    bool has_dq = name.find('"') != std::string_view::npos;
    // Only spaces and tabs count as edge blanks, the same set that list_value strips.
    bool edge = !name.empty() && (name.front() == ' ' || name.front() == '\t' || name.back() == ' ' || name.back() == '\t');
    // For example, Smith is returned bare; a,b has no quote and goes in apostrophes; O'Neil goes
    // in double quotes.
    if (!always && !has_apos && !has_dq && !edge && name.find(',') == std::string_view::npos) return std::string(name);
    if (!has_apos || !has_dq) {
        ScratchMark m = scr_mark();
        std::string out(sv(str_quote(sr(name), has_apos ? '"' : '\'')));
        scr_release(m);
        return out;
    }
    // Both kinds: the apostrophes doubled, which a quote-aware split reads
    // as a quoted part closed and opened again.
    std::string out = "'";
    // For example, a'b"c becomes 'a''b"c', which list_value reads back as a'b"c.
    for (char c : name) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

std::string list_value(std::string_view field) {
    std::string_view v = field;
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    // A field that is not wrapped at both ends in the same quote kind is returned with only its
    // edge blanks removed.
    if (v.size() < 2 || !is_quote(v.front()) || v.back() != v.front()) return std::string(v);
    char q = v.front();
    std::string out;
    for (size_t i = 1; i + 1 < v.size(); i++) {
        out += v[i];
        // A quote is read as a doubled pair only when the second quote is not the closing one:
        // 'it''s' gives it's.
        if (v[i] == q && i + 2 < v.size() && v[i + 1] == q) i++;
    }
    return out;
}

std::string list_join(const Names& names, std::string_view first) {
    // first is written as it is, unquoted. A comma is added only once the text is non-empty, so an
    // empty first leaves no leading comma.
    std::string out(first);
    for (const std::string& n : names) {
        if (!out.empty()) out += ',';
        out += list_item(n);
    }
    return out;
}

namespace {

// A field as the quoting writes it: bare without quotes, or wholly quoted
// with the quote kind doubled inside.
bool well_quoted(std::string_view f) {
    while (!f.empty() && (f.front() == ' ' || f.front() == '\t')) f.remove_prefix(1);
    while (!f.empty() && (f.back() == ' ' || f.back() == '\t')) f.remove_suffix(1);
    // A field with neither quote kind is bare and always acceptable.
    if (f.find_first_of("'\"") == std::string_view::npos) return true;
    // A quoted field must begin and end with the same quote kind; the other kind may appear inside
    // freely.
    if (f.size() < 2 || !is_quote(f.front()) || f.back() != f.front()) return false;
    char q = f.front();
    for (size_t i = 1; i + 1 < f.size(); i++) {
        if (f[i] != q) continue;
        // Inside, each quote of the opening kind must be doubled and must not be the closing
        // quote; a lone one means list_item did not write this field.
        if (i + 2 >= f.size() || f[i + 1] != q) return false;
        i++;
    }
    return true;
}

}  // namespace

Names list_split(std::string_view text) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    char in = 0;  // the quote kind open, 0 outside quotes
    // First pass: commas inside an open quote do not split, and a quote closes only on its own
    // kind.
    for (size_t i = 0; i <= text.size(); i++) {
        if (i == text.size() || (!in && text[i] == ',')) {
            fields.push_back(text.substr(start, i - start));
            start = i + 1;
        } else if (in ? text[i] == in : is_quote(text[i])) {
            in = in ? 0 : text[i];
        }
    }
    // A quote still open at the end, or any badly quoted field, makes the whole text be read the
    // old way. For example, O'Neil,Smith opens a quote that never closes, so it is split at every
    // comma into O'Neil and Smith.
    bool quoted = !in;
    for (std::string_view f : fields) quoted = quoted && well_quoted(f);
    Names out;
    if (!quoted) {
        // Written bare: every comma separates.
        fields.clear();
        start = 0;
        for (size_t i = 0; i <= text.size(); i++)
            if (i == text.size() || text[i] == ',') fields.push_back(text.substr(start, i - start)), start = i + 1;
    }
    for (std::string_view f : fields) {
        // Quoted fields lose their quotes through list_value; bare ones go through trimmed, which
        // also strips line ends.
        std::string v = quoted ? list_value(f) : trimmed(f);
        // Empty items are dropped, so ",," and an empty text both give an empty list.
        if (!v.empty()) out.push_back(v);
    }
    return out;
}

// For example, "Ab c" gives "+ab=20c", and a byte 0xE9 gives "=e9".
std::string name_encode(std::string_view name) {
    std::string out;
    for (unsigned char c : name) {
        if (safe_byte(c)) {
            out += char(c);
        } else if (c >= 'A' && c <= 'Z') {
            out += kCapital;
            out += char(c - 'A' + 'a');
        } else {
            out += kByte;
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

bool name_decode(std::string_view part, std::string* name) {
    name->clear();
    for (size_t i = 0; i < part.size(); i++) {
        unsigned char c = static_cast<unsigned char>(part[i]);
        if (safe_byte(c)) {
            *name += char(c);
        } else if (c == kCapital && i + 1 < part.size() && part[i + 1] >= 'a' && part[i + 1] <= 'z') {
            *name += char(part[++i] - 'a' + 'A');
        } else if (c == kByte && i + 2 < part.size() && kHex.find(part[i + 1]) != std::string_view::npos &&
                   kHex.find(part[i + 2]) != std::string_view::npos) {
            // kHex holds only small digits, so "=2F" is refused; "=41" (A) and "=2e" ('.') are
            // also refused by the test below.
            unsigned char b = static_cast<unsigned char>(kHex.find(part[i + 1]) * 16 + kHex.find(part[i + 2]));
            // Only the one encoding of each byte counts.
            if (safe_byte(b) || (b >= 'A' && b <= 'Z')) return false;
            *name += char(b);
            i += 2;
        } else {
            // Any other byte refuses the whole part: a capital, a '+' not followed by a small
            // letter, or an '=' without two hex digits.
            return false;
        }
    }
    // An empty part is no encoding.
    return !part.empty();
}

std::string data_file(std::string_view name) {
    ScratchMark m = scr_mark();
    StrRef folder = env_folder(folder::Data);
    // With no data folder configured, the bare name is returned.
    std::string out = folder.n ? std::string(sv(path_join(folder, sr(name)))) : std::string(name);
    scr_release(m);
    return out;
}

std::string users_file(std::string_view db) {
    // An empty db selects the all-users list; a company's list goes through the encoding.
    return db.empty() ? data_file("APUSRLIST.DAT") : named_file("APUSRLIST.", db, ".DAT");
}
std::string companies_file() { return data_file("APCOLIST.DAT"); }
std::string user_details_file(std::string_view login) { return named_file("APUSRDATA.", login, ".TXT"); }
std::string company_details_file(std::string_view db) { return named_file("APCODATA.", db, ".TXT"); }
std::string rights_file(std::string_view db) { return named_file("APUSRAUTH.", db, ".DAT"); }

Names list_read(const std::string& file) {
    std::string text = read_whole(file);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return list_split(text);
}

IER list_write(const std::string& file, const Names& names) { return write_whole(file, list_join(names)); }

// CR, LF and CR LF each end a line. An empty line in the middle stays as an empty string, and a
// final line end adds no empty line: "a\n\nb" gives a, "" and b.
Names lines_read(const std::string& file) {
    std::string text = read_whole(file);
    Names out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        out.emplace_back(text, at, end - at);
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') end++;
        at = end + 1;
    }
    return out;
}

IER lines_write(const std::string& file, const Names& lines, std::string_view joiner) {
    std::string text;
    for (size_t i = 0; i < lines.size(); i++) {
        // The joiner goes only between lines, so the file has no line end after its last line.
        if (i) text += joiner;
        text += lines[i];
    }
    return write_whole(file, text);
}

std::string rights_get(std::string_view db, std::string_view subject) {
    for (const std::string& line : lines_read(rights_file(db))) {
        // The subject is the text before the last colon, so a subject may hold colons, while the
        // letters never do: "x:y:ab" gives subject x:y and letters ab. The first matching line
        // wins.
        size_t colon = line.rfind(':');
        if (colon != std::string::npos && std::string_view(line).substr(0, colon) == subject)
            return line.substr(colon + 1);
    }
    return {};
}

IER rights_set(std::string_view db, std::string_view subject, std::string_view letters) {
    Names lines = lines_read(rights_file(db));
    std::string mine = std::string(subject) + ":" + std::string(letters);
    bool found = false;
    // Every line with this subject gets the new text; the line is appended only when none matched.
    for (std::string& line : lines) {
        size_t colon = line.rfind(':');
        if (colon != std::string::npos && std::string_view(line).substr(0, colon) == subject) {
            line = mine;
            found = true;
        }
    }
    if (!found) lines.push_back(mine);
    // Empty lines are dropped before the rewrite. A subject given empty letters keeps a line such
    // as "admins:".
    lines.erase(std::remove(lines.begin(), lines.end(), std::string()), lines.end());
    return lines_write(rights_file(db), lines, "\r\n");
}

Names merge(const Names& a, const Names& b, std::string_view skip) {
    Names out;
    auto add = [&](const std::string& n) {
        // Empty names and names found in skip are dropped. Duplicates are found with an exact,
        // case-sensitive compare, and the first occurrence keeps its place.
        if (n.empty() || lst_pos(skip, n) > 0) return;
        if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
    };
    for (const std::string& n : a) add(n);
    for (const std::string& n : b) add(n);
    return out;
}

}  // namespace ap
