// The start-up phases that the business programs (ledger, billing) share:
// their command levels and dictionary, the start-up connection, and the
// settings files named after the database.
#pragma once
#include "runtime/core/types.h"

namespace rt {

// The settings files, loaded in this order at the end of start-up; the
// fourth is required.
extern const std::string_view kBusinessSettingsFiles;

// The environment variable that names the language of a business
// program's texts (one of "EN,ES,FR,DE,IT", any case), read in phase 1 as
// the programs' stand-in for the user's language setting. The language
// file QV_LANG_<code>.MSJ of the search path then gives the runtime's
// messages; unset or anything else leaves the runtime's default (EN).
inline constexpr const char* kLanguageVariable = "QV_LANG";
IER business_language();

// What a business program's start-up hook does in phase (phase & 15) 1, 2
// and 3; other phases give 0. A program with no connection configured
// starts without one.
IER business_startup_phase(int phase);

}  // namespace rt
