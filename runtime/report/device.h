// Output devices: everything the runtime prints goes through one. A device
// text ("LPT1 /LP:66 /WD:132", "out.txt", "COM1:9600,N,8,1", "CON") is
// classified into kind bits, opened, placed, written with the printer's
// character set and control codes, finished and closed. Scripts keep a
// stack of open devices (DEVICE, DLOCATE, DPRINT, ENDDEVICE).
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/types.h"

namespace rt {

struct ArgumentList;

constexpr int kDeviceStackMax = 7;
constexpr int kPrintersMax = 6;          // LPT1 .. LPT6
constexpr int kDefaultPageLines = 72;    // without a printer configuration
constexpr int kDefaultPageWidth = 80;
constexpr int kViewerText = 1, kViewerPdf = 3;
constexpr int kPrintedLines = 64, kPrintedLinesLandscape = 36;  // printed pages
// The devices the selection offers, in its order.
extern const std::string_view kDeviceList;  // "CON,LPT1,...,WINPRN"

// Kind bits of a classified device.
namespace devk {
enum : uint8_t {
    File = 0x01,      // written to a file handle
    Window = 0x02,    // the report window ("CON")
    Port = 0x04,      // printer port class
    Serial = 0x08,
    Spool = 0x10,     // a printer fed raw through the spooler
    Pdf = 0x20,
    Codes = 0x40,     // printer control codes and character set apply
    Classified = 0x80,  // alone: a printer drawn page by page
};
}

// A device text taken apart: the name proper and its options. Negative
// page sizes mean "from the printer configuration".
struct DeviceText {
    std::string name;       // the first word; "CON" when empty
    std::string written;    // the name part as written (a serial line keeps its settings there)
    int lines = -1, width = -1, step = 1;
    bool view = false, landscape = false;
};
IER dev_parse(std::string_view text, DeviceText* out);
// The kind bits of a device name (rules in order: CON, printer ports, serial
// ports, files; printers known to the spooler once a selection ran).
uint8_t dev_classify(std::string_view name);

struct OutputDevice {
    uint8_t kind = 0;
    int fd = -1;             // file, port, spool file or report-window file
    int serial = -1;         // serial slot
    int doc = -1;            // PDF document slot (PDF and printer pages)
    int printer = 0;         // 1..6 for LPT1..LPT6
    IER status = 0;
    int lines = 0, width = 0, step = 1;
    bool view = false, landscape = false;
    int page = 1, row = 1, col = 1;
    std::string name;        // the device name as given
    std::string path;        // the file written (OS path)
    std::string queue;       // the spooler's printer
    bool temp = false;       // path is ours to delete at close
};

// Opens the device of a text. On failure the device holds nothing open and
// its status is the result.
IER dev_open(std::string_view text, OutputDevice* d);
// Places the device at row r, column c (c 0: where it is).
IER dev_place(OutputDevice* d, int row, int col);
IER dev_write(OutputDevice* d, std::string_view text);
IER dev_write_raw(OutputDevice* d, std::string_view text);
// Reads the page size back from _DEVHIG and _DEVWID, then publishes.
void dev_refresh(OutputDevice* d);
// End codes, the report window, the viewer.
IER dev_finish(OutputDevice* d);
// Closes whatever the device holds; the spooler's job is sent here. Safe on
// a device that never opened.
IER dev_close(OutputDevice* d);

// ---- the device stack of scripts (and of reports run while one is open)

// Opens a device and pushes it; 168 when 7 are open. A device whose open
// failed is not pushed: its status is the result.
IER dev_push(std::string_view text);
int dev_depth();
// The top device's state (a copy); false when the stack is empty.
bool dev_top(OutputDevice* out);
// Puts back the top device a report wrote to (its new page position).
void dev_top_replace(const OutputDevice& d);
IER dev_top_place(int row, int col);
IER dev_top_write(std::string_view text, bool raw);
// Finishes, closes and pops the top device, whatever its status; the result
// is its status (or the close's).
IER dev_pop();
// Closes every device (end of a run, shutdown, tests).
void dev_close_all();
// Level 0 commands: DEVICE, DLOCATE, DPRINT, ENDDEVICE; other codes go on.
IER dev_command(int code, const ArgumentList& args);

// ---- what the window system supplies

struct DevicePorts {
    // Shows the report window's text (width + 5 by lines + 2 cells, within
    // the screen); its buttons set _CUREDFLD.
    IER (*show_report)(std::string_view text, int width, int lines);
    // The device selection: the chosen device text, or 122.
    IER (*select)(std::string_view initial, std::string* out);
    // The printer of printed pages, among the spooler's (the default
    // preselected): its position in the list, or 122.
    IER (*choose_printer)(const std::vector<std::string>& printers, int preselected, int* chosen);
};
void dev_set_ports(const DevicePorts* ports);  // nullptr: none (122, nothing shown)
using AnyFn = void (*)();
AnyFn dev_port_access(int port, int op, AnyFn f);  // for the assembly

// ---- the printer configuration "QVPRNP00.DAT" of the data folder

// The bytes of slot s (0..11) of printer n's record: the control sequences
// of slots 0-9 without trailing zero bytes; width (10) and lines (11) as
// one byte each. The built-in record answers when the file has no such
// record.
std::string dev_config_slot(int printer, int slot);
// Forgets the configuration read and the page image.
void dev_reset();

// ---- PDF pages

constexpr int kPdfDocsMax = 8;
// The page image of the PDF pages that start from now on ("" for none: then
// "pdf_header.png" of the documents folder).
void pdf_set_page_image(std::string_view path);
std::string pdf_page_image();
// Looks up the page image of a print document: "pdf_<db>_<name>.png",
// "pdf_<name>.png", then any "pdf_*.png" whose "@" stand for one
// character, in the data folder, the documents folder and the search path.
// Sets the page image (empty when none is found).
void pdf_find_page_image(std::string_view document);

}  // namespace rt
