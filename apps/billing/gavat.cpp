// VAT tables: one 16-byte record per rate (rate, accumulated amount, both
// fixed-point numbers) in a text value, in the order the rates appeared.
#include <cstring>
#include <string>

#include "apps/billing/gafn.h"
#include "runtime/core/status.h"

namespace rt {
namespace {

// Copies the bytes instead of casting, because a record's numbers sit at any offset inside the
// text and need not be aligned.
Num read_num(std::string_view t, size_t at) {
    Num v;
    std::memcpy(&v, t.data() + at, sizeof v);
    return v;
}
void write_num(std::string* t, size_t at, Num v) { std::memcpy(t->data() + at, &v, sizeof v); }

}  // namespace

int ga_vat_count(std::string_view table) { return static_cast<int>(table.size() / kVatRecord); }

IER ga_vat_add(std::string_view table, Num rate, Num amount, std::string* out) {
    if (table.size() % kVatRecord) return ier::BADINPUTDATA;
    *out = std::string(table);
    int n = ga_vat_count(table);
    for (int i = 0; i < n; i++) {
        size_t at = static_cast<size_t>(i) * kVatRecord;
        if (read_num(*out, at) != rate) continue;
        Num sum = 0;
        // An overflowing sum fails before that record is written.
        if (__builtin_add_overflow(read_num(*out, at + 8), amount, &sum)) return ier::EXPCALCERROR;
        write_num(out, at + 8, sum);
        return 0;
    }
    if (n >= kVatRatesMax) return ier::DATAOUTBOUND;
    out->resize(out->size() + kVatRecord);
    write_num(out, static_cast<size_t>(n) * kVatRecord, rate);
    write_num(out, static_cast<size_t>(n) * kVatRecord + 8, amount);
    return 0;
}

// index counts records from 1; part 0 reads the rate and part 1 the amount 8 bytes after it. out
// is zeroed first, so every failure leaves 0.
IER ga_vat_value(std::string_view table, int index, int part, Num* out) {
    *out = 0;
    if (part < 0 || part > 1) return ier::SINTAXERROR;
    if (table.size() % kVatRecord) return ier::BADINPUTDATA;
    if (index < 1 || index > ga_vat_count(table)) return ier::DATAOUTBOUND;
    *out = read_num(table, static_cast<size_t>(index - 1) * kVatRecord + static_cast<size_t>(part) * 8);
    return 0;
}

}  // namespace rt
