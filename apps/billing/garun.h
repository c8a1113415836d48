// The invoicing run: the pending delivery notes turned into invoices,
// customer by customer, in ten named stages whose expressions and record
// layouts come from the program's parameters (one section per stage).
// Every invoice group is one transaction: a failing stage leaves nothing of
// that invoice and keeps the ones issued before it.
#pragma once
#include <string>

#include "runtime/core/types.h"

namespace rt {

// The stage list, set as the section list while the run lasts.
extern const std::string_view kGaStages;
namespace gastage {
enum : int { Begin = 1, DelNotes, Customer, Invoice, Foot, Reg, Pay, PrepNext, ScreenUp, End };
}

// Answers of the note confirmation (positions in "Cancel,Skip,Confirm").
namespace ganote {
enum : int { Cancel = 1, Skip = 2, Confirm = 3 };
}

constexpr int kGaNotesQueryMax = 65535;  // rows of one customer's notes
constexpr int kGaGroupsMax = 64;         // invoice groups of one customer
constexpr int kGaNumberRetries = 20;     // numbers refused by the unique index, per invoice

// What the run asks of the window that started it. Every member but
// `param` may be left empty.
struct GaRunHost {
    void* ctx = nullptr;
    // A parameter of the program under the current stage (the section
    // prefix first, then the bare name); a scratch string, empty when unset.
    StrRef (*param)(void* ctx, StrRef name) = nullptr;
    // Refreshes screen fields: a comma list of names, or "from:" a name to
    // refresh from that field to the last.
    IER (*refresh)(void* ctx, StrRef fields) = nullptr;
    // Asks about one delivery note; an answer of ganote.
    int (*confirm_note)(void* ctx, StrRef caption) = nullptr;
    // True when the user asked the run to stop.
    bool (*cancelled)(void* ctx) = nullptr;
    void (*progress)(void* ctx, StrRef text) = nullptr;
};

struct GaRunResult {
    int customers = 0;  // customers looked at
    int invoices = 0;   // invoices committed
    int notes = 0;      // notes invoiced
    int retries = 0;    // numbers refused by the unique index and taken again
    std::string failed_customer;  // the customer whose group failed
};

// Runs the invoicing into `invoice_file` (the window's current file).
// 0 when it ran to the end (no data left counts as success), 122 when the
// user cancelled, else the status of the stage that failed (after its
// group was rolled back).
IER ga_invoice_run(int invoice_file, const GaRunHost& host, GaRunResult* result);

// One safe path component made of key data ("2024/001" -> "2024_001"):
// only letters, digits, '-', '_' and '.' kept, no leading dot, at most 64
// characters, never empty.
std::string ga_safe_component(std::string_view text);

}  // namespace rt
