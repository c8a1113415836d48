#!/usr/bin/env bash
# Maintenance windows of the ledger against the private cluster, headless:
# `ledger /RUN:'MantMain ITEMS,n,,,,,86'` over a table of three rows with
# three indexes (COREL.DAT), driven by key scripts; what the user sees comes
# from the screen dumps and the message boxes on standard error, what reached
# the server from the statement log (_TRACE 4), and the table itself.
# Exit status 77 when no cluster is given.
set -u
ledger=$(realpath "$1")
src=$(cd "$(dirname "$0")" && pwd)/mant
[ -n "${PGHOST:-}" ] && [ -n "${PGUSER:-}" ] || { echo "skipped: no cluster (PGHOST, PGUSER)"; exit 77; }
export LC_ALL=C.UTF-8 QV_UI=headless
work=$(mktemp -d "${TMPDIR:-/tmp}/qvmant.XXXXXX")
db="qve_mant_$$"
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"; psql -X -q -d postgres -c "DROP DATABASE IF EXISTS $db WITH (FORCE)" >/dev/null 2>&1' EXIT
psql -X -q -v ON_ERROR_STOP=1 -d postgres \
  -c "CREATE DATABASE $db ENCODING 'WIN1252' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0" || exit 1
fails=0

reset() {
  psql -X -q -v ON_ERROR_STOP=1 -d "$db" <<'SQL' >/dev/null || exit 1
SET client_min_messages = warning;
DROP TABLE IF EXISTS items, lines;
CREATE TABLE items ("CODE" varchar(6), "NAME" varchar(20), "CITY" varchar(4), "PRICE" numeric(10,2));
INSERT INTO items VALUES ('A1','first','Rome',1),('B2','second','Oslo',2.5),('C3','third','Pisa',12.75);
CREATE TABLE lines ("ORDER" varchar(4), "LINE" numeric(2), "TEXT" varchar(20));
SQL
}
rows() { psql -X -At -d "$db" -c "SELECT string_agg(concat_ws(':', $2), '/' ORDER BY $2) FROM $1"; }
items() { rows items '"CODE","NAME","CITY","PRICE"'; }
orig="A1:first:Rome:1.00/B2:second:Oslo:2.50/C3:third:Pisa:12.75"

# run NAME SCREEN KEYS: the window over screen SCREEN of ITEMS.PPN; leaves
# $dir/screen.txt (dumps), $dir/err.txt (boxes), $dir/sql.txt (statements).
run() {
  name=$1; dir="$work/$name"; mkdir -p "$dir"; cp -r "$src" "$dir/app"
  (umask 077 && printf "%s,%s,%s," "$PGHOST" "$db" "$PGUSER" > "$dir/app/sqlusrprm.dat")
  printf '%s\n' "$3" > "$dir/keys.txt"
  (cd "$dir" && QV_KEYS="$dir/keys.txt" QV_SCREEN_DUMP="$dir/screen.txt" "$ledger" "/DPATH:'app'" /TRACE:4 \
     "/RUN:'MantMain ITEMS,$2,,,,,86'" </dev/null >/dev/null 2>"$dir/err.txt")
  rc=$?
  grep -v '^connect\|^START TRANSACTION\|^COMMIT\|^ROLLBACK' "$dir"/COlog.txt > "$dir/sql.txt" 2>/dev/null
  bad=""
}
# The checks of a case; each failed one is kept and the case reported once.
want() { [ "$1" = "$2" ] || bad="$bad; $3: got '$1', want '$2'"; }
has() { grep -qF -- "$2" "$dir/$1" || bad="$bad; $1 lacks '$2'"; }
lacks() { ! grep -qF -- "$2" "$dir/$1" || bad="$bad; $1 holds '$2'"; }
count() { want "$(grep -cF -- "$2" "$dir/$1")" "$3" "count of '$2' in $1"; }
# Dump n of the screen file (1-based).
dump() { awk -v n="$1" '/^# screen /{k++} k==n' "$dir/screen.txt" > "$dir/dump$1.txt"; }
# The window closed by the user's keys, not by the key script running out.
closed() { want "$rc" 0 "exit status"; lacks err.txt "User Canceled"; }
done_() {
  if [ -n "$bad" ]; then
    echo "FAIL $name${bad}"; sed 's/^/    /' "$dir/err.txt" "$dir/sql.txt"; fails=$((fails+1))
  else echo "ok   $name"; fi
}

# Page Down twice shows the third row, the mode line and the status button,
# after two reads of one row; one more says "End of file" and keeps it.
reset; run browse 1 'PgDn PgDn Dump PgDn OK Dump Esc Esc'
dump 1; dump 2
has dump1.txt "Code:  C3"; has dump1.txt "Name:  third"; has dump1.txt "[ 1 ] Editing [PgDn/PgUp]"
has dump1.txt "[ New  ][ Top  ][Prev. ][ Next ][Bottom][Search][ Save ][Delete]"
has dump2.txt "Code:  C3"; has err.txt "End of file"
count sql.txt "WHERE \"CODE\" > 'A1' ORDER BY \"CODE\" NULLS FIRST,\"NAME\" NULLS FIRST,\"CITY\" NULLS FIRST LIMIT 1; 0" 1
count sql.txt "WHERE \"CODE\" > 'B2' ORDER BY \"CODE\" NULLS FIRST,\"NAME\" NULLS FIRST,\"CITY\" NULLS FIRST LIMIT 1; 0" 1
count sql.txt "WHERE \"CODE\" > 'C3' ORDER BY \"CODE\" NULLS FIRST,\"NAME\" NULLS FIRST,\"CITY\" NULLS FIRST LIMIT 1; 2" 1
count sql.txt "LIMIT 1;" 4
closed; want "$(items)" "$orig" "table"; done_

# An edited field saved: one UPDATE of that field alone; a second save
# finds nothing changed and sends nothing.
reset; run edit_save 1 'PgDn Tab "zweite" C-End C-End Esc Esc'
count sql.txt "UPDATE" 1
has sql.txt "UPDATE ONLY \"items\" SET \"NAME\" = 'zweite' WHERE \"CODE\" = 'B2' AND xmin = "
closed; want "$(items)" "A1:first:Rome:1.00/B2:zweite:Oslo:2.50/C3:third:Pisa:12.75" "table"; done_

# A key typed over a shown record is never written: 0024, the read key back
# on screen, the table unchanged.
reset; run key_over_save 1 'PgDn "Z9" Tab "renamed" C-End OK Dump Esc Yes Esc'
dump 1
has err.txt "Key Updated Canceled"; has dump1.txt "Code:  B2___"; lacks sql.txt "UPDATE"; lacks sql.txt "INSERT"
want "$(items)" "$orig" "table"; done_

# The same with DEL: the record read is not the one shown, nothing is deleted
# and the question is never asked.
reset; run key_over_delete 1 'PgDn "Z9" F8 OK Yes Dump Esc Esc'
has err.txt "Key Updated Canceled"; lacks err.txt "Delete Record(s)?"; lacks sql.txt "DELETE"
want "$(items)" "$orig" "table"; done_

# DEL of the record shown, after its question.
reset; run delete 1 'PgDn F8 Yes Esc Esc'
has err.txt "Delete Record(s)?"; count sql.txt "DELETE FROM ONLY \"items\" WHERE \"CODE\" = 'B2';" 1
want "$(items)" "A1:first:Rome:1.00/C3:third:Pisa:12.75" "table"; done_

# NEW (the button), a new key and fields, Ctrl+End: one INSERT.
reset; run new_record 1 'Click:15,9 "D4" Tab "fourth" Tab "Faro" Tab "4.5" C-End Dump Esc Esc'
dump 1
count sql.txt "INSERT" 1; has sql.txt "INSERT INTO \"items\" VALUES ('D4','fourth','Faro',4.50)"
has dump1.txt "Code:  D4"; lacks err.txt "Key Updated Canceled"
closed; want "$(items)" "$orig/D4:fourth:Faro:4.50" "table"; done_

# A key of two fields: two new lines of one order.
reset; run new_two_field_key 4 'Click:14,9 "O1" Tab "1" Tab "first line" C-End Click:14,9 "O1" Tab "2" Tab "second line" C-End Esc Esc'
count sql.txt "INSERT" 2; has sql.txt "WHERE \"ORDER\" = 'O1' AND \"LINE\" = 2;"
closed; want "$(rows lines '"ORDER","LINE","TEXT"')" "O1:1:first line/O1:2:second line" "lines"; done_

# Escape from editing with nothing changed: the index search without a
# question; a second Escape closes the window with exit status 0.
reset; run escape_unchanged 1 'PgDn Dump Esc Dump Esc'
dump 1; dump 2
has dump1.txt "Editing [PgDn/PgUp]"; has dump2.txt "Index search [PgDn/PgUp]"; lacks err.txt "Posible loss of data"
closed; done_

# With a change Escape asks 0018: No keeps the edit on screen, Yes drops it.
reset; run escape_changed 1 'PgDn Tab "changed" Esc No Dump Esc Yes Dump Esc'
dump 1; dump 2
count err.txt "Posible loss of data. Please Confirm" 2; has dump1.txt "Name:  changed"; has dump1.txt "Editing"
has dump2.txt "Name:  second"; lacks sql.txt "UPDATE"
closed; want "$(items)" "$orig" "table"; done_

# The close box asks as Escape does when the record changed: No keeps the
# window and the edit, Yes closes it without writing.
reset; run close_box 1 'PgDn Tab "changed" Close No Dump Close Yes'
dump 1
count err.txt "Posible loss of data. Please Confirm" 2; has dump1.txt "Name:  changed"; lacks sql.txt "UPDATE"
closed; want "$(items)" "$orig" "table"; done_

# VOIDMODE% 0x0F00 takes the write out of SVE: nothing is sent, and the
# edit left on screen is not dropped unasked.
reset; run voidmode 3 'PgDn Tab "other" C-End Esc Yes Esc'
lacks sql.txt "UPDATE"; has err.txt "Posible loss of data"
want "$(items)" "$orig" "table"; done_

# A screen of 30 columns gets the symbol buttons, a wider one the words.
reset; run narrow 2 'Dump Esc'
dump 1
has dump1.txt "[/ / /][ <<  ][  <  ][  >  ]"; has dump1.txt "[ >>  ][  ?  ][ [x] ][  X  ]"; lacks dump1.txt "Bottom"
closed; done_

# The status button: in the index search it goes to the next index; three
# indexes cycle 1, 2, 3, 1; Page Down then follows the names.
reset; run indexes 1 'Click:16,9 Dump Click:16,9 Dump Click:16,9 Dump Click:16,9 PgDn Dump Esc Esc'
for i in 1 2 3 4; do dump $i; done
has dump1.txt "[ 2 ] Index search"; has dump2.txt "[ 3 ] Index search"; has dump3.txt "[ 1 ] Index search"
has dump4.txt "[ 2 ] Editing"; has dump4.txt "Name:  second"
has sql.txt "WHERE \"NAME\" > 'first' ORDER BY \"NAME\""
done_

# FND through the fields-selection window: the name typed finds its row.
reset; run find 1 'F6 Tab "third" C-End Dump Esc Esc'
dump 1
has dump1.txt "Code:  C3"; has dump1.txt "Editing [PgDn/PgUp]"; has sql.txt "WHERE \"NAME\" = 'third'"
closed; done_

# An attached window (WINDOWS$ of the name field, opened by Enter on it) is a
# second maintenance window over the same file: it moves on its own, and
# when it closes this window shows and saves its own record again, with no
# concurrent change of itself.
reset; run attached 5 'PgDn Tab Enter PgDn PgDn Dump Esc Esc Dump "zweite" C-End Esc Esc'
dump 1; dump 2
has dump1.txt "Code:  C3"; has dump1.txt "Price:"; has dump2.txt "Code:  B2"; has dump2.txt "Name:  second"
lacks dump2.txt "Price:"; lacks err.txt "Concurrent Change"
count sql.txt "UPDATE" 1; has sql.txt "UPDATE ONLY \"items\" SET \"NAME\" = 'zweite' WHERE \"CODE\" = 'B2'"
closed; want "$(items)" "A1:first:Rome:1.00/B2:zweite:Oslo:2.50/C3:third:Pisa:12.75" "table"; done_

# A condition that does not hold clears the field and says "Bad user data";
# the window stays and nothing is written.
reset; run attached_refused 5 'PgDn Tab Tab Enter OK Dump Esc Yes Esc'
dump 1
has err.txt "Bad user data"; has dump1.txt "City:  ____"; has dump1.txt "Code:  B2"; lacks sql.txt "UPDATE"
closed; want "$(items)" "$orig" "table"; done_

# A keyboard scanner's code (Ctrl+] and the characters up to Enter) goes into
# the field through its SCANSET$ item, and the cursor moves on.
reset; run scanner 6 'PgDn Tab C-] "12345" Enter Dump "Lyon" C-End Esc Esc'
dump 1
has dump1.txt "Name:  S:12345"
has sql.txt "UPDATE ONLY \"items\" SET \"NAME\" = 'S:12345',\"CITY\" = 'Lyon' WHERE \"CODE\" = 'B2'"
closed; done_

# A save the server refuses ends the window's transaction with ROLLBACK,
# never COMMIT; the edit stays on screen until the user lets it go.
reset; psql -X -q -d "$db" -c 'ALTER TABLE items ADD CONSTRAINT cheap CHECK ("PRICE" < 100)'
run refused_save 1 'PgDn Tab Tab Tab "500" C-End OK Dump Esc Yes Esc'
dump 1
has err.txt 'violates check constraint "cheap"'; has dump1.txt "Price:"; has dump1.txt "500"
want "$(grep -A1 '^UPDATE ONLY' "$dir/COlog.txt" | tail -1 | tr -d '\r')" "ROLLBACK; 0" "the statement after the refused UPDATE"
closed; want "$(items)" "$orig" "table"; done_

[ $fails -eq 0 ] || { echo "$fails case(s) failed"; exit 1; }
