// Relations between files and the relational-update rules. A relation
// entry of a structure names a target file, a key of it and the expression
// that gives the key value from the source record; FILEREL follows it to
// read, write, create, delete or browse the related record. The rules of a
// file (XXRELUPSQL.DAT, else XXRELUP.DAT) run inside every record write,
// with _SGN -1 for the old values and +1 for the new ones; while they run
// with a database connected, FILEREL changes the related rows on the
// server in one UPDATE.
#pragma once
#include <string>

#include "runtime/core/types.h"

namespace rt {

struct ArgumentList;

// FILEREL options.
namespace relopt {
enum : int { GreaterEqual = 0x02, Create = 0x04, Many = 0x08, Delete = 0x0C };
}
// _RELRES after a relation access.
namespace relres {
enum : int { Read = 0, Browsed = 2, Created = 4, Deleted = 12 };
}

// The rules of a file (rule 0 and the comma-separated numbers in `rules`)
// on the record in the buffer with _SGN = sign; the relational-update
// function of the record layer. A FILEREL inside that fails makes the
// rules fail, whatever the rule does with its value.
IER rel_rules(int file, StrRef rules, int sign);
// True when rules of those numbers exist and relational updates are on.
bool rel_present(int file, StrRef rules);
// The text of those rules joined with ';' (empty when none).
IER rel_rule_text(int file, StrRef rules, std::string* out);
// Forgets the rule files read (a new dictionary, tests).
void rel_forget_rules();

// The relation entry "<target>R<relation>K<key>=<expression>" of the
// source's relation text (entries separated by ':' outside quotes and
// parentheses): the target's key and the key expression; 163 when none.
IER rel_entry(int source, int target, int relation, int* key, std::string* expr);
// The key expression's value on the source record (the source is the
// current file while it runs).
IER rel_key_value(int source, const std::string& expr, std::string* out);

// FILEREL: the related record of `target` by relation `relation` of the
// source file's relation text.
IER rel_relate(int source, int target, int relation, int flags, StrRef assignments);

// A SET list of the expression language over the fields of `file` as SQL:
// "field=expression" items separated by ',' or ';'; the file's fields
// become quoted columns (numbers as COALESCE(column,0)), every other
// operand its value as a literal. 163 for what has no SQL form.
IER rel_set_sql(int file, StrRef list, std::string* out);
// The server-side update of the rows of `file` in a key range that
// satisfy a condition; `translate` turns the list from the expression form.
IER rel_server_update(int file, int key, StrRef low, StrRef high, StrRef condition, StrRef list, bool translate,
                      long long* rows);

// RC_UPDATE (level 1); ier::NotMine for other codes.
IER rel_command(int code, const ArgumentList& args);


}  // namespace rt
