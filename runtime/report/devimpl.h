// Shared by the files of the device layer.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/types.h"
#include "runtime/report/device.h"

namespace rt {

// Serial lines: "COMn:speed,parity,data,stop" on the line's device file.
constexpr int kSerialSlotsMax = 4;
IER serial_open(std::string_view line_text, int* slot);
// Writes the whole text within 2 ms a byte plus a second; 171 past it.
IER serial_write(int slot, std::string_view data);
void serial_close(int slot);
int serial_fd(int slot);

// The spooler: its printers and its default, by the spooler's own tools.
IER spool_printers(std::vector<std::string>* out);
IER spool_default(std::string* out);
// Sends a file raw to a queue; 172 when the spooler refuses it.
IER spool_send(const std::string& queue, const std::string& title, const std::string& file, bool raw);

// The text of a variable NAME$ looked up by name (never evaluated), empty
// when there is none.
std::string dev_variable(std::string_view name);

const DevicePorts& dev_ports();

// Pages of a PDF file (printer false) or of a printed job (true) in the
// device's document slot.
IER pdf_open(OutputDevice* d, bool printer);
IER pdf_write(OutputDevice* d, std::string_view text);
// Ends the document and saves it as `target`; the slot is freed and the
// page image forgotten whatever happens. Nothing is saved for a device
// whose status is not 0.
IER pdf_close(OutputDevice* d, const std::string& target);

}  // namespace rt
