// Screens: a field list laid out as fields with their values, the controls
// that show them, storing and recomputing values, moving between fields and
// the default handling of a screen window's events.
#include <algorithm>
#include <deque>
#include <cctype>
#include <string>
#include <vector>

#include "platform/ui/wnd.h"
#include "runtime/core/env.h"
#include "runtime/core/fmt.h"
#include "runtime/core/hooks.h"
#include "runtime/core/list.h"
#include "runtime/core/log.h"
#include "runtime/core/msg.h"
#include "runtime/core/msgbox.h"
#include "runtime/core/scratch.h"
#include "runtime/core/startup.h"
#include "runtime/core/status.h"
#include "runtime/core/str.h"
#include "runtime/core/strtab.h"
#include "runtime/core/sysbits.h"
#include "runtime/core/sysvar.h"
#include "runtime/data/dict.h"
#include "runtime/expr/eval.h"
#include "runtime/expr/fixed.h"
#include "runtime/expr/ftype.h"
#include "runtime/expr/recport.h"
#include "runtime/expr/vars.h"
#include "runtime/ui/fonts.h"
#include "runtime/ui/scrimpl.h"
#include "runtime/ui/swindow.h"
#include "runtime/ui/wctl.h"
#include "runtime/ui/wmimpl.h"

namespace rt {
namespace ui {
namespace {

using namespace plat;

// The string-table item in group grp::Runtime whose comma list section_prefix indexes by the AUX
// system value.
constexpr int kSectionsItem = 8;       // of group 9: the section list
// option_set_push ignores any push beyond this many entries.
constexpr int kOptionSetsMax = 16;

// The slot for a screen is its screen_index. Entries are never erased one by one: screen_release
// only clears live, and check_generation or screens_layout_reset clear them all.
std::deque<ScreenLayout> g_layouts;  // by screen index; a deque keeps them in place while nested screens are built
// A stack of option texts. screen_param consults only the top entry, and only after the layout's
// own options.
std::vector<std::string> g_option_sets;
// The rt_stores_generation value the layouts were built under.
unsigned g_generation = 0;
// The screen whose fields the "_" names resolve against, or -1. Code that evaluates an expression
// for a screen saves it, sets it, and restores it afterwards.
int g_active = -1;

// When the stores generation has moved on, every layout, option set and the active screen are
// dropped. layout, option_set_push and screen_build call this, so the reset happens on the next
// access.
void check_generation() {
    if (g_generation != rt_stores_generation()) {
        g_generation = rt_stores_generation();
        g_layouts.clear();
        g_option_sets.clear();
        g_active = -1;
    }
}

// Uppercases byte by byte. The unsigned char cast keeps bytes above 127 from reaching toupper as
// negative values.
std::string upper(std::string_view t) {
    std::string s(t);
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Strips blanks and tabs at both ends. rtrim below strips trailing blanks only, which is the
// padding the value buffer adds.
std::string trim(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return std::string(t);
}

std::string rtrim(std::string_view t) {
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    return std::string(t);
}

// Gives "" when AUX is 0. Otherwise it gives item AUX of the section list plus a dot, such as
// "SALES.", and an empty item also gives "".
std::string section_prefix() {
    int aux = sysv_get(sysv::AUX);
    if (!aux) return {};
    // The string-table read lives in scratch memory, so it is copied into s before the mark is
    // released.
    ScratchMark m = scr_mark();
    std::string s(sv(lst_field(st_get(grp::Runtime, kSectionsItem), aux)));
    scr_release(m);
    return s.empty() ? s : s + ".";
}

// Item n (1-based) of a per-field list; items may hold expressions.
std::string item_of(const std::string& list, int n) {
    // An empty list, or an n outside 1..item count, gives "". With list "a, b" and n 2 the result
    // is "b".
    if (list.empty()) return {};
    std::vector<std::string> items = fs_split(list, ',');
    return n >= 1 && n <= int(items.size()) ? trim(items[size_t(n - 1)]) : std::string();
}


// A value as the field's type keeps it.
std::string convert(const ScreenField& f, std::string_view text) {
    // A password is taken as typed, blanks and all; the other texts are
    // held blank-padded, so their trailing blanks are no part of them.
    std::string t = f.type == 'P' ? std::string(text) : rtrim(text);
    // 'N' and '1'..'9' are the numeric types. Blank stays blank. Text that ft_input_number or
    // num_parse rejects is kept trimmed as typed. Otherwise the number is stored in plain form, so
    // "42.60" becomes "42.6".
    switch (f.type) {
    case 'N': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
        std::string s = trim(t);
        if (s.empty()) return s;
        ScratchMark m = scr_mark();
        StrRef in = ft_input_number(sr(s));
        Num v = 0;
        std::string out = s;
        if (sr_ok(in) && num_parse(in, num_precis(), &v) == 0) out = std::string(sv(num_plain(v, num_precis())));
        scr_release(m);
        return out;
    }
    // Any non-blank text that is not a yes word or "1" becomes "N".
    case 'L': {
        std::string s = upper(trim(t));
        if (s.empty()) return s;
        ScratchMark m = scr_mark();
        bool yes = is_yes_word(sr(s)) || s == "1";
        scr_release(m);
        return yes ? "Y" : "N";
    }
    // A date that dt_read cannot read becomes empty, so a bad date clears the field.
    case 'D': {
        std::string s = trim(t);
        if (s.empty()) return s;
        ScratchMark m = scr_mark();
        StrRef d = dt_read(sr(s));
        std::string out = sr_ok(d) ? std::string(sv(d)) : std::string();
        scr_release(m);
        return out;
    }
    // Other types are cut to the field's capacity maxc.
    default:
        if (int(t.size()) > f.maxc) t.resize(size_t(f.maxc));
        return t;
    }
}

// A number as its field shows it: every decimal of its type and the decimal
// character of the format parameters ("42.60", "42,60" in Spanish), where
// the value kept stays plain ("42.6"). Reading the text back (convert)
// gives that value again. A text that is no plain number, or that would
// not fit the field, is shown as it is.
std::string shown(const ScreenField& f, const std::string& v) {
    // Only types '1'..'9' carry a count of decimals. 'N' and the text types pass through
    // unchanged.
    int d = (f.type >= '1' && f.type <= '9') ? f.type - '0' : 0;
    if (!d || v.empty()) return v;
    // Example for type '2' and v "-3.5": start is 1 and point is 2, so whole is "3" and frac is
    // "5", padded to "50". With "." as the decimal character the result is "-3.50". A frac longer
    // than d is kept, not rounded.
    size_t start = v[0] == '-' ? 1 : 0;
    size_t point = v.find('.');
    std::string_view whole = std::string_view(v).substr(start, point == std::string::npos ? std::string::npos : point - start);
    std::string frac = point == std::string::npos ? std::string() : v.substr(point + 1);
    // A bare "-" or "." has no digits and is returned as it is.
    if (whole.empty() && frac.empty()) return v;
    for (char c : whole)
        if (c < '0' || c > '9') return v;
    for (char c : frac)
        if (c < '0' || c > '9') return v;
    if (int(frac.size()) < d) frac.append(size_t(d) - frac.size(), '0');
    FormatParams fp;
    ft_params(&fp);
    // ".5" gets a leading "0".
    std::string out = v.substr(0, start) + (whole.empty() ? std::string("0") : std::string(whole)) + fp.decimal + frac;
    // If the formatted text would be longer than maxc, the field shows the plain value.
    return int(out.size()) <= f.maxc ? out : v;
}

}  // namespace

// Blank or unreadable text gives 0, because the parse status is ignored.
Num number_of(const std::string& v) {
    ScratchMark m = scr_mark();
    Num x = 0;
    StrRef in = ft_input_number(sr(v));
    if (sr_ok(in) && in.n) num_parse(in, num_precis(), &x);
    scr_release(m);
    return x;
}

namespace {

// On success out gets the value as text, with numbers in num_plain form. An empty expression
// counts as success. Statuses that ier_stops does not treat as stopping are cleared to 0. A
// stopping status is returned and out is left untouched.
IER eval_text(const std::string& expr, std::string* out) {
    ScratchMark m = scr_mark();
    Value v;
    IER st = ex_eval(sr(expr), &v);
    if (st == ier::NullExpression) st = 0;
    if (!ier_stops(st)) {
        st = 0;
        *out = v.is_text() ? std::string(sv(v.text)) : std::string(sv(num_plain(v.num, num_precis())));
    }
    scr_release(m);
    return st;
}

// Hook slot 0: the "_" names of the active screen's fields.
StrRef resolve_name(StrRef name, int mode, StrRef value) {
    int sc = g_active;
    int n = sc >= 0 ? field_by_name(sc, sv(name)) : 0;
    if (!n) return sr_err(ier::NotMineScreen);
    // A write goes through screen_store with stf::Edit, so it is converted like typed input.
    if (mode == kHookWrite) {
        IER st = screen_store(sc, stf::Edit, n, value);
        return st ? sr_err(st) : sr_empty();
    }
    ScreenLayout* L = layout(sc);
    const ScreenField& f = L->f[size_t(n - 1)];
    std::string v = field_value(*L, n);
    // A blank numeric field reads as "0", so expressions receive a number.
    if (!fs_text_type(f.type) && trim(v).empty()) v = "0";
    return scr_copy(sr(v));
}

}  // namespace

// Returns nullptr for an index out of range or a released layout. The pointer is good only until
// the next generation reset clears the deque, so callers fetch it again after running code.
ScreenLayout* layout(int screen) {
    check_generation();
    int i = screen_index(screen);  // a stale handle names no layout
    if (i < 0 || i >= int(g_layouts.size()) || !g_layouts[size_t(i)].live) return nullptr;
    return &g_layouts[size_t(i)];
}

// Matching ignores case and surrounding blanks. It returns the first matching field, 1-based, or
// 0.
int field_by_name(int screen, std::string_view name) {
    ScreenLayout* L = layout(screen);
    if (!L) return 0;
    std::string u = upper(trim(name));
    for (size_t i = 0; i < L->f.size(); i++)
        if (upper(L->f[i].name) == u) return int(i + 1);
    return 0;
}

// Accepts ',' or ';' between entries. All-digit entries shorter than five characters are field
// numbers, and anything else is a name. Out-of-range numbers and unknown names are dropped, while
// duplicates and order are kept. On a five-field screen where TOTAL is field 4, "2;TOTAL, 9" gives
// {2,4}.
std::vector<int> field_list(int screen, std::string_view names) {
    std::vector<int> out;
    ScreenLayout* L = layout(screen);
    if (!L) return out;
    std::string t(names);
    std::replace(t.begin(), t.end(), ';', ',');
    for (const std::string& part : fs_split(t, ',')) {
        std::string p = trim(part);
        if (p.empty()) continue;
        int n = 0;
        // The length limit keeps std::stoi from overflowing on long digit runs.
        if (std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; }) && p.size() < 5)
            n = std::stoi(p);
        else
            n = field_by_name(screen, p);
        if (n >= 1 && n <= int(L->f.size())) out.push_back(n);
    }
    return out;
}

// No check is made that the handle names a live layout.
void set_active_screen(int screen) { g_active = screen; }
int active_screen() { return g_active; }

void option_set_push(StrRef text) {
    check_generation();
    if (int(g_option_sets.size()) < kOptionSetsMax) g_option_sets.emplace_back(sv(text));
}
void option_set_pop() {
    if (!g_option_sets.empty()) g_option_sets.pop_back();
}
std::string option_set_top() { return g_option_sets.empty() ? std::string() : g_option_sets.back(); }

// Gives "" when str_quote_item fails.
std::string quote_value(std::string_view v) {
    ScratchMark m = scr_mark();
    StrRef q = str_quote_item(sr(v));
    std::string out = sr_ok(q) ? std::string(sv(q)) : std::string();
    scr_release(m);
    return out;
}

// The condition runs with this screen active so its "_" names see this screen's fields. ex_cond
// returning 1 passes. 0 becomes BadUserData, and any other value is returned as the status.
// Without report, the error detail is left set for the caller.
IER check_alarm(int screen, int n, bool report) {
    ScreenLayout* L = layout(screen);
    if (!L || n < 1 || n > int(L->f.size())) return 0;
    std::string cond = L->f[size_t(n - 1)].alarm;
    if (cond.empty()) return 0;
    int keep = g_active;
    g_active = screen;
    ScratchMark m = scr_mark();
    IER r = ex_cond(sr(cond));
    scr_release(m);
    g_active = keep;
    if (r == 1) return 0;
    IER st = r == 0 ? IER(ier::BadUserData) : r;
    // The text of this status is its detail: the status named, then the
    // condition that failed.
    err_detail(st, std::string(status_name(st)) + ": " + cond);
    if (report) {
        status_box(st);
        err_detail_clear();
    }
    return st;
}

// Unlike check_generation, this leaves g_generation as it is.
void screens_layout_reset() {
    g_layouts.clear();
    g_option_sets.clear();
    g_active = -1;
}

}  // namespace ui

using namespace plat;
using ui::ScreenField;
using ui::ScreenLayout;

// Lookup order: the layout's options, then the top option set, then a program variable of that
// name. Each stage tries the section-prefixed name first. With section "SALES" and name "HELP$",
// "SALES.HELP$" is tried before "HELP$" at each stage. It gives "" when nothing matches.
StrRef screen_param(int screen, StrRef name) {
    ScreenLayout* L = ui::layout(screen);
    std::string bare(sv(name));
    std::string prefix = ui::section_prefix();
    std::vector<std::string> names;
    if (!prefix.empty()) names.push_back(prefix + bare);
    names.push_back(bare);
    std::string v;
    if (L)
        for (const std::string& n : names)
            if (fs_option(L->options, n, &v)) return scr_copy(sr(v));
    if (!ui::g_option_sets.empty()) {
        for (const std::string& n : names) {
            ScratchMark m = scr_mark();
            bool found = false;
            StrRef r = str_keyword(sr(ui::g_option_sets.back()), sr(n), 1, &found);
            if (found) return scr_keep(m, r);
            scr_release(m);
        }
    }
    for (const std::string& n : names) {
        // Array elements are not looked up as variables.
        if (n.find('(') != std::string::npos) continue;
        // A trailing '%' is dropped, so "KEYMAP%" is read from the variable KEYMAP.
        std::string vn = !n.empty() && n.back() == '%' ? n.substr(0, n.size() - 1) : n;
        ScratchMark m = scr_mark();
        if (var_find(sr(vn)) >= 0) {
            Value val;
            if (var_read(sr(vn), &val) == 0)
                return scr_keep(m, val.is_text() ? val.text : num_text(val.num, num_precis()));
        }
        scr_release(m);
    }
    return scr_copy(sr_empty());
}

namespace {

// Copies the scratch result into a std::string so the scratch memory can be released at once.
std::string param(int screen, std::string_view name) {
    ScratchMark m = scr_mark();
    std::string v(sv(screen_param(screen, sr(name))));
    scr_release(m);
    return v;
}

// A missing or non-numeric setting gives 0 through atoi.
int param_int(int screen, std::string_view name) {
    std::string v = ui::trim(param(screen, name));
    return v.empty() ? 0 : std::atoi(v.c_str());
}

// Items are unquoted and trimmed, and matching ignores case. pos gets the 1-based position, so
// field A in "B,A" gets 2.
bool listed(const std::string& list, const std::string& name, int* pos = nullptr) {
    std::string u = ui::upper(name);
    std::vector<std::string> items = fs_split(list, ',');
    for (size_t i = 0; i < items.size(); i++)
        if (ui::upper(ui::trim(fs_unquote(ui::trim(items[i])))) == u) {
            if (pos) *pos = int(i + 1);
            return true;
        }
    return false;
}

// A prompt: a quoted text as written, an expression by its value.
std::string prompt_text(const FieldItem& it) {
    // An expression that fails to evaluate shows its own text as the prompt.
    if (it.prompt_literal || it.prompt.empty()) return it.prompt;
    std::string out;
    if (ui::eval_text(it.prompt, &out)) return it.prompt;
    return out;
}

// A variable name (an array element included) as part 3 may give it.
bool valid_name(const std::string& n) {
    // Reads n[0], so n must not be empty; build_types checks that the bind is not empty before
    // calling.
    unsigned char c0 = static_cast<unsigned char>(n[0]);
    if (!(std::isalpha(c0) || n[0] == '_')) return false;
    for (char c : n)
        if (c == ' ' || c == '\'' || c == '"' || c == '@' || c == ';' || c == '=') return false;
    // After the character checks, var_type decides whether the name is accepted.
    return var_type(sr(n)) != VarType::Invalid;
}

// The width of an edit box in cells: half a cell less for every ten
// characters beyond the first ten.
int edit_cells(int len) {
    // The half-cell rounds to nearest. Length 30 gives less = (20*5+50)/100 = 1, so 29 cells.
    // Length 50 gives 2, so 48 cells. There are never fewer than two cells.
    int less = len > 10 ? ((len - 10) * 5 + 50) / 100 : 0;
    return std::max(2, len - less);
}

}  // namespace

namespace ui {

// ---- the steps of screen_build -------------------------------------------

IER build_parse(StrRef list, FieldSpec* fs) {
    // A failed list reference returns its own status. A parse failure is raised with the list text
    // as its detail.
    if (!sr_ok(list)) return sr_status(list);
    int pst = fs_parse(sv(list), fs);
    if (pst) return err_raise(static_cast<IER>(pst), mod::Screens, sv(list));
    return 0;
}

// Builds one ScreenField per parsed item and stops at the first error. Both the !st loop test and
// the breaks end the loop, and the status is returned.
IER build_types(ScreenLayout& L) {
    int n = int(L.fs.items.size());
    L.f.assign(size_t(n), ScreenField{});
    IER st = 0;
    for (int i = 0; i < n && !st; i++) {
        ScreenField& f = L.f[size_t(i)];
        f.item = L.fs.items[size_t(i)];
        FieldItem& it = f.item;
        if (it.parts == 1) {
            // A data-file field: prompt, type and width from the data
            // dictionary; without one, the width of its characters in the
            // record.
            size_t open = it.bind.find('{');
            // The bind must read name{file}: a non-empty name before '{', with '}' as the last
            // character.
            if (open == std::string::npos || open == 0 || it.bind.back() != '}') {
                st = err_raise(ier::BADINPUTDATA, mod::Screens, "Field:" + it.text);
                break;
            }
            ScratchMark m = scr_mark();
            // For "AMOUNT{ORD}", fpart is "ORD" and the name passed to dict_resolve is "AMOUNT".
            std::string fpart = it.bind.substr(open + 1, it.bind.size() - open - 2);
            int sno = 0, fno = 0;
            FieldInfo fi;
            if (dict_resolve(sr(fpart), sr(it.bind.substr(0, open)), &sno, &fno) == 0 && dict_field(sno, fno, &fi)) {
                f.type = fi.type;
                f.len = fi.width;
                f.file = sno;
                f.field = fno;
            } else {
                StrRef chars{};
                // When the dictionary does not know the field, the record's width for it through
                // rec_port is used, and the type is 'A'.
                IER fst = rec_port().field_chars(sr(it.bind), 1, &chars);
                if (fst) {
                    scr_release(m);
                    st = err_raise(fst, mod::Screens, "Field:" + it.text);
                    break;
                }
                f.type = 'A';
                f.len = chars.n;
            }
            // Empty braces, as in "AMOUNT{}", mark the current file.
            if (fpart.empty()) f.flags |= sff::CurrentFile;
            scr_release(m);
            it.prompt = it.bind.substr(0, it.bind.find('{'));
            it.prompt_literal = true;
            if (!it.op.empty()) {
                // The comparison's position (">=" is 4) picks an item of message 80's list. A
                // non-blank item is appended to the prompt, as in "AMOUNT:word".
                static constexpr std::string_view kOps[] = {">", "<", "==", ">=", "<=", "<>"};
                int w = 0;
                for (int k = 0; k < 6; k++)
                    if (it.op == kOps[k]) w = k + 1;
                ScratchMark mm = scr_mark();
                std::string word = ui::trim(sv(lst_field(msg(80), w)));
                scr_release(mm);
                if (!word.empty()) it.prompt += ":" + word;
            }
        } else if (!it.bind.empty() && !it.file_field && !valid_name(it.bind)) {
            st = err_raise(ier::BADINPUTDATA, mod::Screens, it.text);
            break;
        } else if (it.type == 'V') {
            // With the compatibility bit set, a V field is plain text with vnum as its length.
            // Otherwise the variable supplies its type, uppercased, and its length.
            if (sysbit(CompatBit::NoVTypes)) {
                f.type = 'A';
                f.len = it.vnum;
            } else {
                char t = 0;
                int len = 0;
                if (IER vst = var_screen_field_type(it.vnum, &t, &len)) {
                    st = err_raise(vst, mod::Screens, "_V" + std::to_string(it.vnum) + "$");
                    break;
                }
                f.type = static_cast<char>(std::toupper(static_cast<unsigned char>(t)));
                f.len = len;
            }
        } else {
            f.type = it.type ? it.type : 'A';
            f.len = it.length;
        }
        // len is clamped to 1..kFieldLengthMax. maxc keeps the typed capacity even when a date is
        // shown in 8 cells.
        if (f.len <= 0) f.len = 1;
        if (f.len > kFieldLengthMax) f.len = kFieldLengthMax;
        f.maxc = f.len;
        if (f.type == 'D' && f.len > 8) f.len = 8;  // shown in 8, typed up to the given length
        f.width = f.len;
        if (f.type == 'P') f.flags |= sff::Password;
        if (it.file_field) f.flags |= sff::FileBound;
        // Expression prompts are evaluated here, once, and replaced by their text.
        if (!it.prompt_literal) it.prompt = prompt_text(it);
    }
    return st;
}

namespace {

// FD$: given names, the rest named by their number and type.
void build_names(int sc, ScreenLayout& L) {
    // Field i takes the i-th FD$ name. Unnamed fields get _SCRF<i>$ when the type is text and
    // _SCRF<i># otherwise. The type used is the one from build_types, before any TYPES$ override.
    // The full list is written back as FD$.
    int n = int(L.f.size());
    std::string fd = param(sc, "FD$");
    std::vector<std::string> names = fd.empty() ? std::vector<std::string>() : fs_split(fd, ',');
    std::string completed;
    for (int i = 0; i < n; i++) {
        ScreenField& f = L.f[size_t(i)];
        std::string nm = i < int(names.size()) ? ui::trim(names[size_t(i)]) : std::string();
        if (nm.empty())
            nm = "_SCRF" + std::to_string(i + 1) + (fs_text_type(f.type) ? "$" : "#");
        f.name = nm;
        completed += (i ? "," : "") + nm;
    }
    L.options = fs_option_set(L.options, "FD$", completed);
}

// The lists that give each field a part (ALARM$, ASSIGN$, PERFORM$, ...).
void build_field_lists(int sc, ScreenLayout& L) {
    // Item i of each list belongs to field i. Missing items give empty strings.
    int n = int(L.f.size());
    std::string alarm = param(sc, "ALARM$"), assign = param(sc, "ASSIGN$"), perform = param(sc, "PERFORM$");
    std::string upd = param(sc, "UPDFIELDS$"), windows = param(sc, "WINDOWS$"), widths = param(sc, "WIDTHS$");
    std::string types = param(sc, "TYPES$"), clear = param(sc, "CLEAR$"), filedef = param(sc, "FILEDEF$");
    for (int i = 0; i < n; i++) {
        ScreenField& f = L.f[size_t(i)];
        f.alarm = ui::item_of(alarm, i + 1);
        f.assign = ui::item_of(assign, i + 1);
        f.perform = ui::item_of(perform, i + 1);
        f.upd = ui::item_of(upd, i + 1);
        f.windows = ui::item_of(windows, i + 1);
        std::string w = ui::item_of(widths, i + 1);
        // A positive WIDTHS$ item changes only the shown width, capped at kFieldLengthMax. maxc is
        // untouched.
        if (!w.empty() && std::atoi(w.c_str()) > 0) f.width = std::min(kFieldLengthMax, std::atoi(w.c_str()));
        std::string t = ui::item_of(types, i + 1);
        // The first character of a TYPES$ item, uppercased, replaces the type.
        if (!t.empty()) f.type = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
        // A missing or zero CLEAR$ item leaves clear at 0, and the field is then marked Plain.
        f.clear = std::atoi(ui::item_of(clear, i + 1).c_str());
        // FILEDEF$: the data-file field of a field without one, FIELD{file}
        // or "file;field".
        std::string fdef = ui::item_of(filedef, i + 1);
        // Applies only to fields with no binding. "ORD;AMOUNT" is rewritten as "AMOUNT{ORD}". Text
        // not ending in '}' is ignored.
        if (!fdef.empty() && !f.item.file_field && f.item.bind.empty()) {
            size_t semi = fdef.find(';');
            if (fdef.find('{') == std::string::npos && semi != std::string::npos)
                fdef = ui::trim(fdef.substr(semi + 1)) + "{" + ui::trim(fdef.substr(0, semi)) + "}";
            if (fdef.find('{') != std::string::npos && fdef.back() == '}') {
                f.item.bind = fdef;
                f.item.file_field = true;
                f.flags |= sff::FileBound;
                if (fdef.find("{}") != std::string::npos) f.flags |= sff::CurrentFile;
            }
        }
        // Without a PERFORM$ item, the option named after the field plus "$" becomes its follow
        // list. For TOTAL that is "TOTAL$".
        if (f.perform.empty()) fs_option(L.options, f.name + "$", &f.follow);
        if (!f.clear) f.flags |= sff::Plain;
        if (!f.assign.empty()) f.flags |= sff::Assign;
        if (!f.perform.empty() || !f.follow.empty()) f.flags |= sff::Perform;
        if (!f.upd.empty()) f.flags |= sff::UpdFields;
        if (!f.windows.empty()) f.flags |= sff::Windows;
        if (!f.alarm.empty()) f.flags |= sff::Alarm;
        // Set again because TYPES$ may have changed the type to 'P'.
        if (f.type == 'P') f.flags |= sff::Password;
    }
}

// The screen's own settings.
void build_screen_options(int sc, ScreenLayout& L) {
    L.help = param(sc, "HELP$");
    L.on_confirm = param(sc, "ON_CONFIRM$");
    L.on_cancel = param(sc, "ON_CANCEL$");
    L.set = param(sc, "SET$");
    L.keymap = param_int(sc, "KEYMAP%");
    L.unicndx = param_int(sc, "UNICNDX%");
    L.autondx = param_int(sc, "AUTONDX%");
    L.max_ids = param_int(sc, "MAX_IDS_ATTR%");
    L.relopt = param_int(sc, "RELOPT%");
    std::string bounds = param(sc, "BOUNDS$");
    if (!bounds.empty()) {
        std::vector<int> b = ui::field_list(sc, bounds);
        // Needs at least two resolvable fields. Their order is normalised, so "5,2" gives first 2
        // and last 5.
        if (b.size() >= 2) {
            L.bound_first = std::min(b[0], b[1]);
            L.bound_last = std::max(b[0], b[1]);
        }
    }
    std::string beg = param(sc, "BEGINFLD%");
    if (!beg.empty()) {
        // The first resolvable entry is used.
        std::vector<int> b = ui::field_list(sc, beg);
        if (!b.empty()) L.beginfld = b[0];
    }
}

// Edit modes: HIDDEN$, NOEDIT$, the order of EDIT$, else the field order.
void build_modes(int sc, ScreenLayout& L) {
    // HIDDEN$ wins over NOEDIT$, which wins over EDIT$. Mode 0 is read-only. An EDIT$ field's mode
    // is its position in that list, and unlisted fields use their own 1-based number.
    int n = int(L.f.size());
    std::string hidden = param(sc, "HIDDEN$"), noedit = param(sc, "NOEDIT$"), edit = param(sc, "EDIT$");
    for (int i = 0; i < n; i++) {
        ScreenField& f = L.f[size_t(i)];
        int pos = 0;
        if (listed(hidden, f.name)) f.mode = kEditHidden;
        else if (listed(noedit, f.name)) f.mode = 0;
        else if (listed(edit, f.name, &pos)) f.mode = pos;
        else f.mode = i + 1;
        if (f.mode && f.mode != kEditHidden) f.flags |= sff::Editable;
    }
}

}  // namespace

// Names come first because BOUNDS$, BEGINFLD% and the mode lists find fields by the names
// build_names assigns.
void build_options(int sc, ScreenLayout& L) {
    build_names(sc, L);
    build_field_lists(sc, L);
    build_screen_options(sc, L);
    build_modes(sc, L);
}

void build_layout(ScreenLayout& L, int flags, int grid_cols) {
    int n = int(L.f.size());
    // Positions: prompts right-aligned before a common column.
    int longest = 1;
    for (const ScreenField& f : L.f) longest = std::max(longest, int(f.item.prompt.size()));
    int next_col = 1;
    for (int i = 0; i < n; i++) {
        ScreenField& f = L.f[size_t(i)];
        const FieldItem& it = f.item;
        if (flags & kBuildSideBySide) {
            f.row = 1;
            f.col = next_col;
            // Side by side, each field starts one column after the previous field's width.
            next_col += f.width + 1;
        } else {
            f.row = i + 1;
            f.col = longest;
        }
        // A brace position places the field just after its prompt. at_row and at_col then override
        // row and column separately.
        if (it.brace_row || it.brace_col) {
            f.row = it.brace_row;
            f.col = it.brace_col + int(it.prompt.size());
        }
        if (it.at_row) f.row = it.at_row;
        if (it.at_col) f.col = it.at_col;
        // Widths are clipped to the grid. On an 80-column grid a field at column 70 keeps at most
        // 9 cells, and never fewer than 1.
        int room = grid_cols - f.col - 1;
        if (room < 1) room = 1;
        if (f.width > room) f.width = room;
    }
    // Value buffers.
    int off = 0;
    for (ScreenField& f : L.f) {
        // Each field owns maxc bytes at voff in one blank-padded buffer. remembered has the same
        // shape for stf::Recall and screen_scrback_load.
        f.voff = off;
        off += f.maxc;
    }
    L.values.assign(size_t(off), ' ');
    L.remembered.assign(size_t(off), ' ');
}

}  // namespace ui

// Adds the screen record with one hold and takes its layout slot, emptied first because slots are
// reused. The new screen is active while types, prompts and options are evaluated. On a type error
// the previous active screen is restored and the screen released. On success the new screen stays
// active.
IER screen_build(StrRef list, int flags, int* screen) {
    ui::check_generation();
    *screen = -1;
    FieldSpec fs;
    if (IER st = ui::build_parse(list, &fs)) return st;
    // The resolver is registered only if no FieldResolver hook is set yet.
    if (!hk_get(hook::FieldResolver)) hk_register_as(ui::resolve_name, hook::FieldResolver);
    Screen rec{};
    rec.use_count = 1;  // held by its builder until screen_release
    rec.fields = static_cast<int16_t>(fs.items.size());
    int sc = screen_add(rec);
    if (sc < 0) return err_raise(ier::OUTOFMEMORY, mod::Screens, "screen");
    int slot = screen_index(sc);
    if (int(ui::g_layouts.size()) <= slot) ui::g_layouts.resize(size_t(slot + 1));
    ScreenLayout& L = ui::g_layouts[size_t(slot)];
    L = ScreenLayout{};
    L.live = true;
    L.fs = fs;
    L.options = fs.options;
    int keep_active = ui::g_active;
    ui::g_active = sc;
    if (IER st = ui::build_types(L)) {
        ui::g_active = keep_active;
        screen_release(sc);
        return st;
    }
    ui::build_options(sc, L);
    // A grid with no columns is laid out as 80 columns.
    ui::build_layout(L, flags, grid_active().cols > 0 ? grid_active().cols : 80);
    screen_set_keymap(sc, L.keymap);
    sysv_set(sysv::KEYMAP, static_cast<int16_t>(L.keymap));
    ui::g_active = sc;
    *screen = sc;
    return 0;
}

// The record is read before the hold is dropped. The layout dies only when that read showed at
// most one hold, meaning this was the last one.
void screen_release(int screen) {
    ScreenLayout* L = ui::layout(screen);
    Screen s;
    if (!screen_read(screen, &s)) return;
    screen_unhold(screen);
    if (s.use_count <= 1 && L) L->live = false;
}

// Only hidden fields are skipped, and only while asking. A label's id comes from its start column
// and row, so a redraw updates the existing label instead of adding a second one.
IER screen_draw(int screen, int w) {
    ScreenLayout* L = ui::layout(screen);
    if (!L) return ier::ScreenStructErr;
    L->wnd = w;
    int gcols = std::max<int>(1, grid_active().cols);
    for (const ScreenField& f : L->f) {
        if (f.item.prompt.empty() || (L->asking && f.mode == kEditHidden)) continue;
        int crow, ccol;
        grid_cell(f.row, f.col, &crow, &ccol);
        // The label ends at the field's cell, and its left edge is clamped at 0.
        int lc = std::max(0, ccol - int(f.item.prompt.size()));
        WndCtlSpec c;
        c.kind = WND_LABEL;
        c.id = ctlid::LabelBase + std::max(0, f.col - int(f.item.prompt.size())) + f.row * gcols;
        c.row = crow;
        c.col = lc;
        c.cols = int(f.item.prompt.size());
        c.text = f.item.prompt;
        if (wnd_ctl_exists(w, c.id)) wnd_set_text(w, c.id, c.text);
        else wnd_ctl_create(w, c);
    }
    return 0;
}

// A missing screen window or layout is fatal. Logical fields become checkboxes when
// AuxBit::CheckBoxes is set. Other fields become edit boxes limited to maxc characters: read-only
// for mode 0, masked for 'P', right-aligned for numbers and logicals.
IER screen_set_win(int sw) {
    ScreenWindow* s = sw_get(sw);
    fatal_check(s != nullptr, "ScreenSetWin");
    ScreenLayout* L = ui::layout(s->screen);
    fatal_check(L != nullptr, "ScreenSetWin");
    int w = s->wnd;
    L->wnd = w;
    bool boxes = sysbit(AuxBit::CheckBoxes);
    for (size_t i = 0; i < L->f.size(); i++) {
        const ScreenField& f = L->f[i];
        if (f.mode == kEditHidden) continue;
        WndCtlSpec c;
        c.id = ctlid::FieldBase + int(i + 1);
        grid_cell(f.row, f.col, &c.row, &c.col);
        if (f.type == 'L' && boxes) {
            c.kind = WND_CHECK;
            c.cols = 4;
        } else {
            c.kind = WND_EDIT;
            c.cols = edit_cells(f.width);
            c.limit = f.maxc;
            if (!f.mode) c.style |= WND_CS_READONLY;
            if (f.type == 'P') c.style |= WND_CS_PASSWORD;
            if (f.type == 'N' || f.type == 'L' || (f.type >= '1' && f.type <= '9')) c.style |= WND_CS_RIGHT;
        }
        // Existing controls are left alone, so neither their style nor their text is refreshed.
        if (wnd_ctl_exists(w, c.id)) continue;
        int r = wnd_ctl_create(w, c);
        if (r < 0) return ui::window_error("ScreenSetWin");
        std::string v = ui::field_value(*L, int(i + 1));
        if (c.kind == WND_CHECK) wnd_set_check(w, c.id, v == "Y");
        else wnd_set_text(w, c.id, L->decimals ? ui::shown(f, v) : v);
    }
    return 0;
}

int screen_fields(int screen) {
    ScreenLayout* L = ui::layout(screen);
    return L ? int(L->f.size()) : 0;
}

IER screen_store(int screen, int flags, int n, StrRef text) {
    ScreenLayout* L = ui::layout(screen);
    if (!L) return ier::ScreenStructErr;
    if (n < 1 || n > int(L->f.size())) return ier::BADINPUTDATA;
    if (!sr_ok(text)) return sr_status(text);
    // The field is copied, so f stays usable while the code below runs expressions.
    ScreenField f = L->f[size_t(n - 1)];
    std::string given(sv(text));
    // Recall replaces the given text with the remembered value.
    if (flags & stf::Recall) given = ui::rtrim(std::string_view(L->remembered).substr(size_t(f.voff), size_t(f.maxc)));
    // Conversion is skipped only when both the call and the field are Plain.
    std::string v = (flags & stf::Plain) && (f.flags & sff::Plain) ? given : ui::convert(f, given);
    if (int(v.size()) > f.maxc) v.resize(size_t(f.maxc));
    int id = ctlid::FieldBase + n;
    // The control is updated before the unchanged check, so it shows the converted text even when
    // nothing is stored.
    if (L->wnd && wnd_ctl_exists(L->wnd, id)) {
        if (wnd_ctl_kind(L->wnd, id) == WND_CHECK) wnd_set_check(L->wnd, id, v == "Y");
        else wnd_set_text(L->wnd, id, L->decimals ? ui::shown(f, v) : v);
    }
    std::string old = ui::field_value(*L, n);
    // Unless Force is set, a value that equals the stored one writes nothing and runs nothing.
    // Comparison is trimmed except for passwords.
    if (!(flags & stf::Force) && old == (f.type == 'P' ? v : ui::rtrim(v))) return 0;
    std::string padded = v;
    padded.resize(size_t(f.maxc), ' ');
    L->values.replace(size_t(f.voff), size_t(f.maxc), padded);
    L->f[size_t(n - 1)].vlen = int(v.size());
    if ((flags & stf::Record) && (f.flags & sff::FileBound) && f.item.op.empty()) {
        // Into the record buffer through the field reference, the value
        // written as a literal so that it can never be read as code.
        ScratchMark m = scr_mark();
        // Numbers, logicals excepted, are written in plain form; for example "AMOUNT{ORD}=42.6".
        // Other values are quoted, with '"' tried when the default quoting fails.
        StrRef lit = ft_is_numeric(f.type) && f.type != 'L' ? num_plain(ui::number_of(v), num_precis()) : str_quote(sr(v));
        if (!sr_ok(lit)) lit = str_quote(sr(v), '"');
        IER rs = sr_ok(lit) ? ex_effect(str_concat(str_concat(sr(f.item.bind), sr("=")), lit)) : IER(ier::BADINPUTDATA);
        scr_release(m);
        // Only errors stop the store; a warning from writing the record is ignored.
        if (ier_is_error(rs)) return rs;
    }
    if (!(flags & (stf::Perform | stf::Update))) return 0;
    // A chain of fields that update each other ends at a fixed depth, so
    // that two fields naming each other cannot loop for ever.
    if (L->depth >= kRecomputeDepthMax) return 0;
    // depth counts nested stores on this layout that run code.
    L->depth++;
    IER st = 0;
    int keep = ui::g_active;
    ui::g_active = screen;
    // The order is PERFORM$, then UPDFIELDS$ recomputation, then the follow list. Each later step
    // runs only if the earlier ones gave no status.
    if ((flags & stf::Perform) && !f.perform.empty()) {
        ScratchMark m = scr_mark();
        IER r = ex_effect(sr(f.perform));
        scr_release(m);
        if (ier_is_error(r)) st = r;
    }
    if (!st && (flags & stf::Update) && !f.upd.empty()) st = screen_recompute(screen, stf::Recompute, sr(f.upd));
    if (!st && (flags & stf::Perform) && !f.follow.empty()) st = screen_recompute(screen, stf::Recompute, sr(f.follow));
    ui::g_active = keep;
    // The layout is fetched again because the code just run may have reset all layouts. In that
    // case there is no depth left to decrement.
    if (ScreenLayout* L2 = ui::layout(screen)) L2->depth--;
    return st;
}

StrRef screen_value(int screen, int n) {
    ScreenLayout* L = ui::layout(screen);
    if (!L || n < 1 || n > int(L->f.size())) return scr_copy(sr_empty());
    return scr_copy(sr(ui::field_value(*L, n)));
}

// A checkbox reads as "Y" or "". Other controls return their text up to maxc characters.
StrRef screen_ctl_value(int screen, int n) {
    ScreenLayout* L = ui::layout(screen);
    int id = ctlid::FieldBase + n;
    if (!L || !L->wnd || !wnd_ctl_exists(L->wnd, id)) return scr_copy(sr_empty());
    if (wnd_ctl_kind(L->wnd, id) == WND_CHECK) {
        bool on = false;
        wnd_get_check(L->wnd, id, &on);
        return scr_copy(sr(on ? "Y" : ""));
    }
    const ScreenField& f = L->f[size_t(n - 1)];
    return ctl_text(L->wnd, id, f.maxc);
}

// Affects only text set from now on; controls already showing values are not redrawn.
IER screen_show_decimals(int screen, bool on) {
    ScreenLayout* L = ui::layout(screen);
    if (!L) return ier::ScreenStructErr;
    L->decimals = on;
    return 0;
}

bool screen_ctl_differs(int screen, int n) {
    ScreenLayout* L = ui::layout(screen);
    if (!L || n < 1 || n > int(L->f.size())) return false;
    ScratchMark m = scr_mark();
    std::string typed(sv(str_trim(screen_ctl_value(screen, n))));
    scr_release(m);
    const ScreenField& f = L->f[size_t(n - 1)];
    // A number compares as the value it reads as: "42.60" shown is "42.6" kept.
    if (ft_is_numeric(f.type) && f.type != 'L') typed = ui::convert(f, typed);
    return ui::trim(typed) != ui::trim(ui::field_value(*L, n));
}

// Each listed field with an ASSIGN$ expression is evaluated with this screen active and stored
// with the given flags. A failed evaluation shows warning message 17 with the field number and
// expression, and the loop goes on. An error from the store stops it.
IER screen_recompute(int screen, int flags, StrRef fields) {
    ScreenLayout* L = ui::layout(screen);
    if (!L) return ier::ScreenStructErr;
    for (int n : ui::field_list(screen, sv(fields))) {
        // Fetched again on each pass because a store can run code that replaces the layouts.
        L = ui::layout(screen);
        std::string expr = L->f[size_t(n - 1)].assign;
        if (expr.empty()) continue;
        int keep = ui::g_active;
        ui::g_active = screen;
        std::string out;
        IER st = ui::eval_text(expr, &out);
        ui::g_active = keep;
        if (st) {
            ScratchMark m = scr_mark();
            err_detail_clear();
            std::string num = std::to_string(n);
            msg_box(fmt(msg(17), {sr(num), sr(expr)}), sr_empty(), box::Warning);
            scr_release(m);
            continue;  // the field keeps its value
        }
        ScratchMark m = scr_mark();
        IER s2 = screen_store(screen, flags, n, sr(out));
        scr_release(m);
        if (ier_is_error(s2)) return s2;
    }
    return 0;
}

StrRef screen_field_name(int screen, int n) {
    ScreenLayout* L = ui::layout(screen);
    // Out-of-range fields give an empty name, type 0, mode -1, flags 0, or a zero place.
    if (!L || n < 1 || n > int(L->f.size())) return scr_copy(sr_empty());
    return scr_copy(sr(L->f[size_t(n - 1)].name));
}

char screen_field_type(int screen, int n) {
    ScreenLayout* L = ui::layout(screen);
    return L && n >= 1 && n <= int(L->f.size()) ? L->f[size_t(n - 1)].type : 0;
}

int screen_field_mode(int screen, int n) {
    ScreenLayout* L = ui::layout(screen);
    return L && n >= 1 && n <= int(L->f.size()) ? L->f[size_t(n - 1)].mode : -1;
}

int screen_field_flags(int screen, int n) {
    ScreenLayout* L = ui::layout(screen);
    return L && n >= 1 && n <= int(L->f.size()) ? L->f[size_t(n - 1)].flags : 0;
}

void screen_field_place(int screen, int n, int* row, int* col, int* width) {
    *row = *col = *width = 0;
    ScreenLayout* L = ui::layout(screen);
    if (!L || n < 1 || n > int(L->f.size())) return;
    const ScreenField& f = L->f[size_t(n - 1)];
    *row = f.row;
    *col = f.col;
    *width = f.width;
}

namespace {

// "SCRBACK:name": the array's name; empty when the text is of another form.
std::string scrback_array(StrRef command) {
    // The prefix match ignores case, and "(" is added to the name, so "scrback: SAVE$" gives
    // "SAVE$(".
    std::string c = ui::trim(sv(command));
    if (ui::upper(c.substr(0, 8)) != "SCRBACK:") return {};
    std::string a = ui::trim(c.substr(8));
    if (!a.empty() && a.back() != '(') a += '(';
    return a;
}

}  // namespace

// Only text arrays ('$' in the name) are used. The whole value buffer goes into element 0. If that
// write fails, a one-element array of blanks as long as the buffer is made, and the write is tried
// again.
IER screen_scrback_save(int screen, StrRef command) {
    ScreenLayout* L = ui::layout(screen);
    std::string a = scrback_array(command);
    if (!L || a.empty() || a.find('$') == std::string::npos) return 0;
    ScratchMark m = scr_mark();
    int idx[1] = {0};
    IER st = var_array_write(sr(a), idx, 1, Value::of_text(sr(L->values)));
    if (st) {  // no such array yet: one element as long as the buffer
        int size[1] = {1};
        std::string blank(L->values.size(), ' ');
        st = var_array_make(sr(a), size, 1, Value::of_text(sr(blank)));
        if (!st) st = var_array_write(sr(a), idx, 1, Value::of_text(sr(L->values)));
    }
    scr_release(m);
    return st;
}

IER screen_scrback_load(int screen, StrRef command) {
    ScreenLayout* L = ui::layout(screen);
    std::string a = scrback_array(command);
    if (!L || a.empty()) return 0;
    ScratchMark m = scr_mark();
    int idx[1] = {0};
    Value v;
    IER st = var_array_read(sr(a), idx, 1, &v);
    // Text longer than the buffer is ignored and 0 returned. Shorter text replaces only the start
    // of remembered. A read error is returned.
    if (!st && v.is_text() && v.text.n <= L->remembered.size())
        L->remembered.replace(0, v.text.n, std::string(sv(v.text)));
    scr_release(m);
    return st;
}

}  // namespace rt
