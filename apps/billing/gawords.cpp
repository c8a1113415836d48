// Amounts in Spanish words, as cheques and invoices write them, and the
// cutting of a long text into pieces for the lines of a print document.
#include <string>
#include <vector>

#include "apps/billing/gafn.h"
#include "runtime/core/status.h"

namespace rt {
namespace {

constexpr std::string_view kUnits[] = {"", "uno", "dos", "tres", "cuatro", "cinco", "seis", "siete", "ocho", "nueve"};
constexpr std::string_view kTens[] = {"", "dieci", "veinti", "treinta", "cuarenta", "cincuenta",
                                      "sesenta", "setenta", "ochenta", "noventa"};
constexpr std::string_view kTenToFifteen[] = {"diez", "once", "doce", "trece", "catorce", "quince"};
// "mill\xF3n": the texts are Windows-1252.
constexpr std::string_view kMillion = "un mill\xF3n";

void add_word(std::string* out, std::string_view w) {
    if (w.empty()) return;
    if (!out->empty()) *out += ' ';
    *out += w;
}

// The words of 1..999.
std::string group_words(int n) {
    std::string out;
    if (n == 100) return "cien";
    int h = n / 100, t = n % 100, u = n % 10;
    switch (h) {
        case 0: break;
        case 1: add_word(&out, "ciento"); break;
        case 5: add_word(&out, "quinientos"); break;
        case 7: add_word(&out, "setecientos"); break;
        case 9: add_word(&out, "novecientos"); break;
        default: add_word(&out, std::string(kUnits[h]) + " cientos"); break;
    }
    if (t >= 10 && t <= 15) {
        add_word(&out, kTenToFifteen[t - 10]);
    } else if (t == 20) {
        add_word(&out, "veinte");
    } else if (t > 15 && t < 30) {
        add_word(&out, std::string(kTens[t / 10]) + std::string(kUnits[u]));
    } else if (t >= 30) {
        add_word(&out, u ? std::string(kTens[t / 10]) + " y " + std::string(kUnits[u]) : std::string(kTens[t / 10]));
    } else if (t > 0) {
        add_word(&out, kUnits[t]);
    }
    return out;
}

// The words of a string of decimal digits (no sign), at most 12 of them.
std::string integer_words(std::string_view digits) {
    long long v = 0;
    for (char c : digits) v = v * 10 + (c - '0');
    int g[4];  // units, thousands, millions, thousands of millions
    for (int i = 0; i < 4; i++) {
        g[i] = static_cast<int>(v % 1000);
        v /= 1000;
    }
    std::string out;
    int lead = 3;
    while (lead > 0 && g[lead] == 0) lead--;
    if (g[3]) add_word(&out, g[3] == 1 ? std::string("mil") : group_words(g[3]) + " mil");
    if (g[2]) {
        if (g[2] == 1) add_word(&out, lead == 2 ? std::string(kMillion) : std::string("un millones"));
        else add_word(&out, group_words(g[2]) + " millones");
    } else if (g[3]) {
        add_word(&out, "millones");
    }
    // A thousands group of exactly 1 is "mil" wherever it stands: one
    // million one thousand reads "un millón mil".
    if (g[1]) add_word(&out, g[1] == 1 ? std::string("mil") : group_words(g[1]) + " mil");
    if (g[0]) add_word(&out, group_words(g[0]));
    return out;
}

}  // namespace

IER ga_amount_words(std::string_view number_text, int decimals, std::string* out) {
    out->clear();
    std::string_view t = number_text;
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    bool negative = !t.empty() && t.front() == '-';
    if (negative) t.remove_prefix(1);
    size_t dot = t.find('.');
    std::string_view ip = t.substr(0, dot), fp = dot == std::string_view::npos ? std::string_view{} : t.substr(dot + 1);
    while (!ip.empty() && ip.front() == '0') ip.remove_prefix(1);
    for (char c : ip)
        if (c < '0' || c > '9') return ier::BADINPUTDATA;
    for (char c : fp)
        if (c < '0' || c > '9') return ier::BADINPUTDATA;
    if (ip.size() > kWordsDigitsMax) return ier::DATAOUTBOUND;
    std::string frac(fp);
    if (frac.size() < static_cast<size_t>(decimals)) frac.append(decimals - frac.size(), '0');
    bool frac_zero = frac.find_first_not_of('0') == std::string::npos;
    if (frac.size() > kWordsDigitsMax) return ier::DATAOUTBOUND;
    if (ip.empty() && frac_zero) return 0;  // zero has no words
    // An amount below one still names its integer part, so that 0.50
    // does not read as a bare " con cincuenta".
    std::string words = ip.empty() ? std::string("cero") : integer_words(ip);
    if (!frac_zero) words += " con " + integer_words(frac);
    if (negative) words += " negativas ";
    *out = std::move(words);
    return 0;
}

std::string ga_text_piece(std::string_view text, int width, long long* pos) {
    if (*pos < 0) *pos = 0;
    size_t p = static_cast<size_t>(*pos);
    if (width <= 0 || p >= text.size()) {
        if (p > text.size()) *pos = static_cast<long long>(text.size());
        return {};
    }
    while (p < text.size() && text[p] == ' ') p++;  // a piece never starts with the blank it was cut at
    size_t w = static_cast<size_t>(width);
    if (text.size() - p <= w) {
        *pos = static_cast<long long>(text.size());
        std::string_view rest = text.substr(p);
        while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
        return std::string(rest);
    }
    // The last blank that leaves at most `width` characters before it.
    size_t cut = std::string_view::npos;
    for (size_t k = p + w; k > p; k--)
        if (text[k] == ' ') {
            cut = k;
            break;
        }
    std::string_view piece;
    if (cut == std::string_view::npos) {  // one word longer than the width: cut it
        piece = text.substr(p, w);
        *pos = static_cast<long long>(p + w);
    } else {
        piece = text.substr(p, cut - p);
        *pos = static_cast<long long>(cut + 1);
    }
    while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
    return std::string(piece);
}

}  // namespace rt
