#include "runtime/data/appstart.h"

#include <cctype>
#include <string>

#include "platform/fs.h"
#include "runtime/core/env.h"
#include "runtime/core/list.h"
#include "runtime/core/startup.h"
#include "runtime/data/sql.h"

namespace rt {

const std::string_view kBusinessSettingsFiles =
    "%APPPATH_DATA%\\%APNAME%CLCUSR.%DATABASE_HOST%.%DATABASE_DBNAME%.DAT,%APNAME%CLCUSR.DAT,"
    "%APPPATH_DATA%\\%APNAME%PARINI.DAT,%APNAME%CLCFIX.DAT;1,QVCLCUSR.DAT,%APPPATH_DATA%\\QVCLCUSR.DAT";

IER business_language() {
    if (env_get(env::LangModule).n) return 0;
    std::string lang = plat::win_env(kLanguageVariable);
    for (char& c : lang) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Anything else leaves the language to the runtime's default.
    if (lang.empty() || !lst_pos(kLanguages, lang)) return 0;
    return env_set(env::LangModule, lang);
}

IER business_startup_phase(int phase) {
    switch (phase & 15) {
    case 1:  // the layers of the program's list are in place already
        return business_language();
    case 2:
        // The connection comes first: the settings files are named after
        // the database.
        if (sql_startup_configured()) {
            if (IER st = sql_connect_startup(sqlopt::KindUser)) return st;
        }
        return eval_config_list(sr(kBusinessSettingsFiles));
    case 3:
        sql_disconnect_all();
        return 0;
    default:
        return 0;
    }
}

}  // namespace rt
