// Menu files: the menu of a program read from its PMT or PPN file into menu
// lines (leading tabs give the depth), and the lines turned into the window
// system's menu items with the table of command texts behind them.
#pragma once
#include <string>
#include <vector>

#include "platform/ui/wnd.h"
#include "runtime/core/types.h"

namespace rt {

constexpr int kMenuFirstId = 1500;     // menu item id of command 0
constexpr int kMenuCommandsMax = 200;  // ids 1500..1699
constexpr int kMenuNestMax = 16;       // sections open at once while reading a PPN menu

// The menu file named (extension optional, any given one is replaced):
// "name.PMT" through the search path, else "name.PPN". No file: 0 and no
// lines. A PPN whose sections cannot be read gives 164 (a missing section)
// or 163 (a section reached again through itself, or nested too deep),
// naming the file and the section.
IER menu_read(StrRef name, std::vector<std::string>* lines);
// The two forms alone, on a file already found.
IER menu_read_pmt(StrRef path, std::vector<std::string>* lines);
IER menu_read_ppn(StrRef path, std::vector<std::string>* lines);

struct MenuTable {
    std::vector<plat::WndMenuItem> items;  // for wnd_menu_set
    std::vector<std::string> commands;     // command n has id kMenuFirstId + n
};
// Builds the items and the command table. A line deeper than a title by
// more than one level counts as one level deeper; a line cannot go below a
// command. Commands past kMenuCommandsMax are left out, with a log line.
IER menu_build(const std::vector<std::string>& lines, MenuTable* out);

}  // namespace rt
