// The invoicing layer's expression functions: amounts in Spanish words,
// VAT tables, counters, document series, bank accounts and remainders.
// Each has a pure core that the tests reach directly.
#pragma once
#include <string>
#include <string_view>

#include "runtime/core/types.h"
#include "runtime/expr/value.h"

namespace rt {

// ---- amounts in words (FN$TXTN)
// The largest integer part that has words: four groups of three digits.
constexpr int kWordsDigitsMax = 12;
// Words for an amount given as the system's number text ("-12.5"), its
// decimals padded with zeros to `decimals` places. 168 beyond 12 digits.
IER ga_amount_words(std::string_view number_text, int decimals, std::string* out);
// The next piece of `text` from byte `*pos`, at most `width` characters,
// cut at a blank; *pos moves past it.
std::string ga_text_piece(std::string_view text, int width, long long* pos);

// ---- VAT tables: 16-byte records, the rate and the accumulated amount,
// both 64-bit fixed-point numbers, in the order the rates first appeared.
constexpr int kVatRecord = 16;
constexpr int kVatRatesMax = 4095;  // a text holds at most 65,535 bytes
IER ga_vat_add(std::string_view table, Num rate, Num amount, std::string* out);
int ga_vat_count(std::string_view table);
// Piece 0 is the rate, 1 the amount of record `index` (1-based).
IER ga_vat_value(std::string_view table, int index, int part, Num* out);

// ---- bank accounts
// The remainder of the number a text stands for (letters A-Z are 10..35)
// divided by `divisor`. 147 for a divisor below 1, 163 for a character
// other than a digit or a letter.
IER ga_mod(std::string_view text, long long divisor, long long* out);
// The Spanish control digits ("00" + bank + branch, then the account).
std::string ga_control_digits(std::string_view bank, std::string_view branch, std::string_view account);
// The account in international form "ESkk,bank,branch,cd,account", or the
// empty text when the parts do not form a valid account (then *st is 163
// where a part is malformed, 0 where the account is simply not valid).
std::string ga_iban(std::string_view country, std::string_view bank, std::string_view branch,
                    std::string_view control, std::string_view account, IER* st);

// ---- document series: the letter and the year's last two digits of a
// YYYYMMDD date; with `letters` a tens digit 0 or 1 is written A or B.
IER ga_doc_series(std::string_view letter, std::string_view date, bool letters, std::string* out);

// ---- counters (AUTONUM): the counter file holds a 4,094-byte header of
// counter names, CR LF, then one 8-byte number field per counter.
constexpr int kCountHeader = 4094;
constexpr int kCountBlock = 4096;
constexpr int kCountWidth = 8;
// With value 0: the stored counter plus 1, nothing written. Otherwise the
// value is stored and returned. The file is locked for the whole call.
// 168 when the header cannot hold another name.
IER ga_counter(const std::string& os_path, std::string_view name, long long value, long long* out);

// Registers the functions in the order the program publishes them.
IER ga_register();

}  // namespace rt
