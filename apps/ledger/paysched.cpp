// Payment schedules: generation and saving.
#include "apps/ledger/paysched.h"

#include "apps/ledger/paydate.h"
#include "runtime/core/status.h"
#include "runtime/data/dict.h"
#include "runtime/data/rec.h"

namespace rt {

IER pay_schedule(const PaySeries& s, int precis, std::vector<PayLine>* out) {
    out->clear();
    // No payment at all is no schedule: it would stand for a payment of
    // nothing and a debt never asked for.
    if (s.count < 1 || s.count > kPayCountMax)
        return err_detail(ier::BADINPUTDATA, "payments: from 1 to " + std::to_string(kPayCountMax));
    Num each = 0, spread = 0, last = 0;
    if (IER st = num_div(s.total, num_from_int(s.count, precis), precis, &each)) return st;
    if (IER st = num_mul(each, num_from_int(s.count - 1, precis), precis, &spread)) return st;
    if (IER st = num_sub(s.total, spread, &last)) return st;
    for (long long n = 1; n <= s.count; n++) {
        PayLine l;
        if (IER st = pay_date(s.first, 0, s.day_step, s.month_step, n, s.pay_days, &l.due)) return st;
        l.amount = n == s.count ? last : each;
        out->push_back(l);
    }
    return 0;
}

IER pay_replace(int file, int key, StrRef doc_key, int lines, PayFillFn fill, void* ctx) {
    if (!sr_ok(doc_key) || !doc_key.n) return err_detail(ier::BADINPUTDATA, "payments: no document key");
    if (IER st = rec_begin()) return st;
    // The delete's own transaction nests in this one and ends with it.
    IER st = rec_delete_group(file, key, doc_key, 0);
    for (int i = 0; i < lines && !st; i++) {
        dict_clear_record(file);
        dict_save_record(file);
        if ((st = fill(ctx, file, i))) break;
        st = rec_write(rw::Insert, file, sr_empty(), sr_empty());
    }
    // Any status of a write (a repeated key, a refused rule) undoes it all.
    return rec_end(st);
}

}  // namespace rt
