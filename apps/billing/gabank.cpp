// Bank accounts: the remainder of a digit-and-letter text (the check of
// international account numbers) and the Spanish account in its
// international form.
#include <algorithm>
#include <cctype>
#include <string>

#include "apps/billing/gafn.h"
#include "runtime/core/status.h"

namespace rt {
namespace {

// Widths of the parts of a Spanish account number: bank 4, branch 4 and account 10 digits, which
// together with the 2 control digits make the 20-digit basic number that ga_iban builds.
constexpr int kBankDigits = 4, kBranchDigits = 4, kAccountDigits = 10, kControlDigits = 2;
// The ISO 13616 remainder divisor: ga_iban computes the two IBAN check digits from the remainder
// of the text modulo 97.
constexpr int kIbanModulus = 97;

bool all_digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A part brought to `width` digits with leading zeros; empty when it holds
// anything but digits or is longer than its width.
std::string fit_digits(std::string_view part, size_t width, bool* bad) {
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    // A part that is blank after trimming returns empty without setting *bad; ga_iban still
    // rejects it through its own emptiness test.
    if (part.empty()) return {};
    // For example, "123" at width 4 gives "0123", while "12345" or "12a" at width 4 set *bad.
    if (!all_digits(part) || part.size() > width) {
        *bad = true;
        return {};
    }
    return std::string(width - part.size(), '0') + std::string(part);
}

// Needs at least ten digit characters in `ten`; only the first ten are read.
int control_digit(std::string_view ten) {
    static const int weights[kAccountDigits] = {1, 2, 4, 8, 5, 10, 9, 7, 3, 6};
    int s = 0;
    for (int i = 0; i < kAccountDigits; i++) s += (ten[i] - '0') * weights[i];
    s %= 11;
    // s is 0..10 after the remainder, so 0 and 1 stay as they are and 2..10 map to 9..1; the
    // result is always one decimal digit (for example, s = 3 gives 8).
    return s <= 1 ? s : 11 - s;
}

}  // namespace

// Letters count as two digits (A = 10 up to Z = 35), case ignored; any other character, blanks
// included, gives BADINPUTDATA with *out left at 0. For example, "1A" mod 97: r = 1, then (100 +
// 10) mod 97 = 13.
IER ga_mod(std::string_view text, long long divisor, long long* out) {
    *out = 0;
    if (divisor < 1) return ier::SINTAXERROR;
    // r = (10 r + d) mod m digit by digit: exact for any divisor that fits,
    // and one pass over the text.
    unsigned __int128 r = 0, m = static_cast<unsigned __int128>(divisor);
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(ch)));
        if (c >= '0' && c <= '9') {
            r = (r * 10 + (c - '0')) % m;
        } else if (c >= 'A' && c <= 'Z') {
            int v = c - 'A' + 10;  // two digits
            r = (r * 100 + v) % m;
        } else {
            return ier::BADINPUTDATA;
        }
    }
    *out = static_cast<long long>(r);
    return 0;
}

// The first digit is taken over "00" + bank + branch (10 digits) and the second over the account,
// so the parts must already be padded to 4, 4 and 10 digits.
std::string ga_control_digits(std::string_view bank, std::string_view branch, std::string_view account) {
    std::string first = "00" + std::string(bank) + std::string(branch);
    return std::string(1, static_cast<char>('0' + control_digit(first))) +
           std::string(1, static_cast<char>('0' + control_digit(account)));
}

// *st is set only when a part is not digits, is too long or is blank; a wrong control, a bad
// country or a bad check gives an empty result with *st 0.
std::string ga_iban(std::string_view country, std::string_view bank, std::string_view branch,
                    std::string_view control, std::string_view account, IER* st) {
    *st = 0;
    bool bad = false;
    std::string b = fit_digits(bank, kBankDigits, &bad);
    std::string o = fit_digits(branch, kBranchDigits, &bad);
    std::string a = fit_digits(account, kAccountDigits, &bad);
    if (bad || b.empty() || o.empty() || a.empty()) {
        *st = ier::BADINPUTDATA;
        return {};
    }
    std::string cd = ga_control_digits(b, o, a);
    std::string_view given = control;
    while (!given.empty() && given.back() == ' ') given.remove_suffix(1);
    while (!given.empty() && given.front() == ' ') given.remove_prefix(1);
    // Blank control digits are computed; given ones must match the computed pair exactly.
    if (!given.empty() && given != cd) return {};
    std::string basic = b + o + cd + a;
    std::string cc(country);
    for (char& c : cc) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The country is either two letters or two letters followed by the check digits to be
    // verified.
    if (cc.size() != 2 && cc.size() != 4) return {};
    std::string letters = cc.substr(0, 2);
    if (!std::all_of(letters.begin(), letters.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) return {};
    long long rem = 0;
    // The standard IBAN check: account + letters + "00" mod 97, then 98 - rem. Rem 0..96 gives
    // 2..98, which %02d always prints as two digits (for example, 5 gives "05").
    if (ga_mod(basic + letters + "00", kIbanModulus, &rem)) return {};
    char check[3];
    snprintf(check, sizeof check, "%02d", static_cast<int>(kIbanModulus + 1 - rem));
    if (cc.size() == 4 && cc.substr(2) != check) return {};
    return letters + check + "," + b + "," + o + "," + cd + "," + a;
}

}  // namespace rt
