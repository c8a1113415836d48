// The flag bits of the system flag variables, and the one way to read and
// change them. Every bit of _AUXSTAT, _UPSTAT, _SCRSTAT, _SYSCOMPAT and
// _COMPAT is named here and nowhere else: code tests and sets a bit by its
// name (tools/check_sysbits.sh keeps bare numbers out). A script may set or
// test the same bits as plain integers; the values are those it uses.
#pragma once
#include <cstdint>

#include "runtime/core/sysvar.h"

namespace rt {

// _AUXSTAT: auxiliary status.
enum class AuxBit : uint16_t {
    KeepAccumulators = 1,     // report passes do not clear the accumulators
    NamesAsWritten = 8,       // data-file names are compared as written, not in lower case
    CheckBoxes = 16,          // logical fields are shown as check boxes
    CloseWithoutAsking = 32,  // the main window closes without asking
    EmptyDateStays = 64,      // an empty date stays empty instead of standing for today
    PlainCompare = 128,       // "==" on texts compares without wildcards
    RawSql = 256,             // conditions go to the server as written
    NoDictionary = 256,       // appctl's use of the same bit: no data dictionary was found
    Connected = 2048,         // a database is connected
    Transaction = 4096,       // a transaction is open
};

// _UPSTAT: update status (its default value is RelationalUpdate).
enum class UpBit : uint16_t {
    RelationalUpdate = 1,  // relational updates are on
    WorkFileNames = 2,     // a work file is being opened or closed: temporary names
    Accumulating = 4,      // an accumulation into a work file is running
    WorkFileOnly = 8,      // relation reads into a work file do not fall back to the table
    Transfer = 16,         // a transfer is running: deletes skip their single-row check
    RulesConnected = 32,   // relational-update rules run while a database is connected
    InsertOverKey = 64,    // an insert over an existing key is not refused
};

// _SCRSTAT: screen status.
enum class ScrBit : uint16_t {
    MainWindow = 2,     // the main window exists
    RunOption = 8,      // a program runs from option RUN instead of the main window
    GridNotifies = 32,  // the line grid sends notifications
    FieldLookup = 64,   // a field look-up is running
};

// _SYSCOMPAT: system compatibility.
enum class SysCompatBit : uint16_t {
    PlainKeyOrder = 1,      // key orders without the NULLS clauses
    WindowsPrinters = 128,  // Windows printers are offered as devices
};

// _COMPAT: compatibility.
enum class CompatBit : uint16_t {
    NdxIndexes = 2,        // local index files take the extension NDX instead of DIR
    CompactDates = 4,      // compact six-character dates
    ShortNames = 8,        // local file names use the first 8 characters of the structure name
    MenuCompatible = 16,   // menu files are read in the compatible form
    NoVTypes = 1024,       // V<n> in a screen field is no variable type
    YearLetters = 2048,    // letters for the tens of the year in document series
};

// The flags of a navigation window's screen window (ScreenWindow::flags).
// They stay clear of the window flags of a program text (2 to 0x40) and of
// the window manager's mark of a window that has had the focus (0x4000).
enum class NavBit : uint16_t {
    Maintenance = 0x100,  // set: Maintenance Mode (lines edited in place); clear: Insert Mode
    NewLine = 0x200,      // the current line is new: inserted and not written yet
};

// The variable each set of bits lives in.
constexpr int sysbit_var(AuxBit) { return sysv::AUXSTAT; }
constexpr int sysbit_var(UpBit) { return sysv::UPSTAT; }
constexpr int sysbit_var(ScrBit) { return sysv::SCRSTAT; }
constexpr int sysbit_var(SysCompatBit) { return sysv::SYSCOMPAT; }
constexpr int sysbit_var(CompatBit) { return sysv::COMPAT; }

// The bit's value, for a variable's whole value (saving and restoring it,
// tables of cases).
template <class Bit>
constexpr int16_t sysbit_value(Bit b) {
    return static_cast<int16_t>(static_cast<uint16_t>(b));
}

// Reads a bit of its variable.
template <class Bit>
bool sysbit(Bit b) {
    return (static_cast<uint16_t>(sysv_get(sysbit_var(b))) & static_cast<uint16_t>(b)) != 0;
}

// Sets (on) or clears (off) a bit, leaving the variable's other bits.
template <class Bit>
void sysbit_set(Bit b, bool on = true) {
    uint16_t v = static_cast<uint16_t>(sysv_get(sysbit_var(b)));
    v = on ? static_cast<uint16_t>(v | static_cast<uint16_t>(b)) : static_cast<uint16_t>(v & ~static_cast<uint16_t>(b));
    sysv_set(sysbit_var(b), static_cast<int16_t>(v));
}

template <class Bit>
void sysbit_clear(Bit b) {
    sysbit_set(b, false);
}

}  // namespace rt
