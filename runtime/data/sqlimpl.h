// Shared by the files of the SQL layer; not for its users.
#pragma once
#include "runtime/core/types.h"

struct pg_conn;

namespace rt {

// Logs a statement as sql_exec does (masked, by _TRACE and the hook).
void sql_log(StrRef statement, IER st);
// The connection of the current slot, nullptr when there is none.
pg_conn* sql_current_conn();

}  // namespace rt
