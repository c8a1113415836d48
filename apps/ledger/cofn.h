// The ledger's expression functions: balances, account walks, parents,
// the selections of journal lines and period totals, entry numbers and
// the balance lines of financial statements.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/types.h"

namespace rt {

// Application messages of the ledger (codes from 1001 on), for
// msg_set_app_block.
extern const std::string_view kCoMessages;

// ---- account codes
// The start code of a walk: a code shorter than the full length with mode
// 2 (4) becomes the next (previous) code of its own length, read as a
// number; "" when there is none of that length ("99" has no next, "00" no
// previous). An empty code with mode 2 or 3 starts from "1".
std::string co_walk_start(std::string_view code, int mode, int full_len);
// The nearest account code, cut to the length of `code`, with movements
// from..to in the direction of the key operator `mode` (2 next, 3 this or
// next, 4 previous, 5 this or previous); "" when none.
IER co_account_near(const std::string& code, int32_t from, int32_t to, int mode, std::string* out);
// The range of accounts a code stands for: padded with "0" and with "9".
void co_code_range(std::string_view code, int full_len, std::string* low, std::string* high);

// ---- balance lines
// The parents of a line name: cut before its last "_", repeatedly.
std::vector<std::string> co_parents(std::string_view name);
// The 0-based position of a name in a comma list of names (case and edge
// blanks ignored), appending it when absent. 149 when its position, or the
// element it leaves for the previous year, lies beyond `limit` names.
constexpr int kPrevYearOffset = 128;  // elements of the previous year
IER co_name_pos(std::string* names, std::string_view name, int* pos);
// A post-calculation text with every quoted line name of `names` replaced
// by its element number, after the names it refers to with "_#('" have been
// appended to `names`.
IER co_postcalc_text(std::string* names, std::string_view text, std::string* out);

// Registers the ledger's functions with the expression evaluator.
IER co_register();

// The entry number drawn next for a date: the number after the latest
// entry on or before it (or after `after` when that is greater), reserved for this session (no other session is
// given it while this one holds it); inside a transaction the read is made
// under a transaction lock as well, so that two saves cannot read the same
// latest number.
IER co_entry_draw(int32_t date, long long after, long long* out);

}  // namespace rt
