#!/usr/bin/env bash
# Navigation windows of the ledger against the private cluster, headless:
# `ledger /RUN:'LnNavMain NAV,n'` over a table of ten journal lines (key:
# entry and order), driven by key scripts. What the user sees comes from the
# screen dumps and the message boxes on standard error, what reached the
# server from the statement log (_TRACE 4), the record actions from the
# action log (_TRACE 64), and the table itself.
# Exit status 77 when no cluster is given.
set -u
ledger=$(realpath "$1")
src=$(cd "$(dirname "$0")" && pwd)/nav
[ -n "${PGHOST:-}" ] && [ -n "${PGUSER:-}" ] || { echo "skipped: no cluster (PGHOST, PGUSER)"; exit 77; }
export LC_ALL=C.UTF-8 QV_UI=headless
work=$(mktemp -d "${TMPDIR:-/tmp}/qvnav.XXXXXX")
db="qve_nav_$$"
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"; psql -X -q -d postgres -c "DROP DATABASE IF EXISTS $db WITH (FORCE)" >/dev/null 2>&1' EXIT
psql -X -q -v ON_ERROR_STOP=1 -d postgres \
  -c "CREATE DATABASE $db ENCODING 'WIN1252' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0" || exit 1
fails=0

reset() {
  psql -X -q -v ON_ERROR_STOP=1 -d "$db" <<'SQL' >/dev/null || exit 1
SET client_min_messages = warning;
DROP TABLE IF EXISTS moves;
DROP FUNCTION IF EXISTS keep_e3();
CREATE TABLE moves ("ENTRY" varchar(4), "ORD" numeric(3), "TEXT" varchar(20), "AMOUNT" numeric(10,2));
INSERT INTO moves VALUES ('E1',1,'rent',100),('E1',2,'bank',-100),('E1',3,'fee',5),('E1',4,'fee back',-5),
  ('E2',1,'sale',250),('E2',2,'vat',52.5),('E2',3,'customer',-302.5),
  ('E3',1,'wages',900),('E3',2,'tax',-150),('E3',3,'bank',-750);
SQL
}
rows() { psql -X -At -d "$db" -c "SELECT string_agg(concat_ws(':', \"ENTRY\",\"ORD\",\"TEXT\",\"AMOUNT\"), '/' ORDER BY \"ENTRY\",\"ORD\",\"TEXT\") FROM moves ${1:-}"; }
orig_e2="E2:1:sale:250.00/E2:2:vat:52.50/E2:3:customer:-302.50"

# run NAME SCREEN KEYS: the window over screen SCREEN of NAV.PPN; leaves
# $dir/screen.txt (dumps), $dir/err.txt (boxes), $dir/sql.txt (statements
# that change rows), $dir/acts.txt (the action log).
run() {
  name=$1; dir="$work/$name"; mkdir -p "$dir"; cp -r "$src" "$dir/app"
  (umask 077 && printf "%s,%s,%s," "$PGHOST" "$db" "$PGUSER" > "$dir/app/sqlusrprm.dat")
  printf '%s\n' "$3" > "$dir/keys.txt"
  (cd "$dir" && QV_KEYS="$dir/keys.txt" QV_SCREEN_DUMP="$dir/screen.txt" "$ledger" "/DPATH:'app'" "/TRACE:${TRACE:-68}" \
     "/RUN:'LnNavMain NAV,$2'" </dev/null >/dev/null 2>"$dir/err.txt")
  rc=$?
  grep -E '^(UPDATE|INSERT|DELETE)' "$dir"/COlog.txt > "$dir/sql.txt" 2>/dev/null
  grep '^User:' "$dir"/COlog.txt > "$dir/acts.txt" 2>/dev/null
  bad=""
}
want() { [ "$1" = "$2" ] || bad="$bad; $3: got '$1', want '$2'"; }
has() { grep -qF -- "$2" "$dir/$1" || bad="$bad; $1 lacks '$2'"; }
lacks() { ! grep -qF -- "$2" "$dir/$1" || bad="$bad; $1 holds '$2'"; }
count() { want "$(grep -cF -- "$2" "$dir/$1")" "$3" "count of '$2' in $1"; }
dump() { awk -v n="$1" '/^# screen /{k++} k==n' "$dir/screen.txt" > "$dir/dump$1.txt"; }
closed() { want "$rc" 0 "exit status"; lacks err.txt "User Canceled"; }
done_() {
  if [ -n "$bad" ]; then
    echo "FAIL $name${bad}"; sed 's/^/    /' "$dir/err.txt" "$dir/sql.txt" "$dir/acts.txt"; fails=$((fails+1))
  else echo "ok   $name"; fi
}

# A key and Tab: the grid starts at the key, the first line in the line
# fields, the mode line and the line position.
reset; run start 1 '"E2" Tab Dump Esc Esc'
dump 1
has dump1.txt "Entry: E2"; has dump1.txt "Line editing Maintenance Mode"; has dump1.txt " 1 / 6"
has dump1.txt "│  1│sale                │    250.00"; has dump1.txt "│  3│bank                │   -750.00"
lacks dump1.txt "rent"; has dump1.txt "_1_ sale"
has dump1.txt "[Cancel][PgUp. ][PgDn. ][ Save ][Insert][Delete][Import][ Mode ]"
lacks sql.txt "UPDATE"; closed; want "$(rows)" "$(reset >/dev/null; rows)" "table"; done_

# The window opens in the key area: "Index search" and Maintenance Mode.
reset; run opening 1 'Dump Esc'
dump 1
has dump1.txt "[ 1 ] Index search [PgDn/PgUp] Maintenance Mode"; has dump1.txt " 0 / 0"; closed; done_

# Line 2 edited, Down, Yes: one UPDATE ONLY of that row, the action log's
# SVE with status 0; the cursor on line 3.
reset; run edit_yes 1 '"E2" Tab Down Tab "VAT 21%" Down Yes Dump Esc Esc'
dump 1
count sql.txt "UPDATE" 1
has sql.txt "UPDATE ONLY \"moves\" SET \"TEXT\" = 'VAT 21%' WHERE \"ENTRY\" = 'E2' AND \"ORD\" = 2 AND xmin = "
has err.txt "Data Change. Please confirm"
count acts.txt "Cmd:SVE IER:0" 1; has acts.txt "User:$PGUSER Cmd:SVE IER:0 IER():0 Key:<E2    2> Keyr:<E2    2>"
has dump1.txt " 3 / 6"; has dump1.txt "_3_ customer"; has dump1.txt "│  2│VAT 21%"
closed; want "$(rows "WHERE \"ENTRY\"='E2'")" "E2:1:sale:250.00/E2:2:VAT 21%:52.50/E2:3:customer:-302.50" "E2"; done_

# A line stored, left and edited again: the second write finds the row by
# the version the first one left, not as a concurrent change.
reset; run edit_twice 1 '"E2" Tab Tab "one" Down Yes Up "two" Down Yes Esc Esc'
count sql.txt "UPDATE" 2; lacks err.txt "Concurrent Change"; count acts.txt "Cmd:SVE IER:0" 2
closed; want "$(rows "WHERE \"ENTRY\"='E2' AND \"ORD\"=1")" "E2:1:two:250.00" "E2/1"; done_

# Down then No: the cursor stays on the edited line, nothing is sent.
reset; run edit_no 1 '"E2" Tab Down Tab "changed" Down No Dump Esc Esc Esc'
dump 1
has err.txt "Data Change. Please confirm"; lacks sql.txt "UPDATE"; lacks acts.txt "Cmd:"
has dump1.txt " 2 / 6"; has dump1.txt "changed"
want "$(rows "WHERE \"ENTRY\"='E2'")" "$orig_e2" "E2"; done_

# Enter past the last column stores without a question.
reset; run edit_enter 1 '"E2" Tab Tab Tab "300" Enter Dump Esc Esc'
dump 1
lacks err.txt "Data Change"; count sql.txt "UPDATE" 1; has sql.txt "SET \"AMOUNT\" = 300.00 WHERE \"ENTRY\" = 'E2' AND \"ORD\" = 1"
has dump1.txt " 2 / 6"; closed; done_

# Insert (F9) on line 2, typed, Down, Yes: one INSERT of the new row under
# the key typed, the action log's INS.
reset; run insert 1 '"E2" Tab Down F9 Dump "5" Tab "new line" Tab "7.5" Down Yes Dump Esc Esc'
dump 1; dump 2
has dump1.txt " 2 / 7"; has dump1.txt "Line editing"
count sql.txt "INSERT" 1; has sql.txt "INSERT INTO \"moves\" VALUES ('E2',5,'new line',7.50)"
count acts.txt "Cmd:INS IER:0" 1; lacks sql.txt "UPDATE"
closed; want "$(rows "WHERE \"ENTRY\"='E2'")" "$orig_e2/E2:5:new line:7.50" "E2"; done_

# A new line deleted at once: no question, no SQL.
reset; run insert_delete 1 '"E2" Tab F9 "9" F8 Dump Esc Esc'
dump 1
lacks err.txt "Delete Record(s)?"; lacks sql.txt "INSERT"; lacks sql.txt "DELETE"; has dump1.txt " 1 / 6"
closed; want "$(rows "WHERE \"ENTRY\"='E2'")" "$orig_e2" "E2"; done_

# Line 3 deleted after Yes: one DELETE FROM ONLY of its row; the row is
# gone from the grid and the table.
reset; run delete 1 '"E2" Tab Down Down F8 Yes Dump Esc Esc'
dump 1
has err.txt "Delete Record(s)?"; count sql.txt "DELETE" 1
has sql.txt "DELETE FROM ONLY \"moves\" WHERE \"ENTRY\" = 'E2' AND \"ORD\" = 3;"
count acts.txt "Cmd:DEL IER:0" 1; lacks dump1.txt "customer"; has dump1.txt " 3 / 5"; has dump1.txt "_1_ wages"
closed; want "$(rows "WHERE \"ENTRY\"='E2'")" "E2:1:sale:250.00/E2:2:vat:52.50" "E2"; done_

# Delete answered No: nothing sent, the line stays.
reset; run delete_no 1 '"E2" Tab F8 No Dump Esc Esc'
dump 1
lacks sql.txt "DELETE"; has dump1.txt " 1 / 6"; has dump1.txt "sale"; closed; done_

# A trigger that refuses the delete: the error shown, the line and the row
# stay.
reset; psql -X -q -d "$db" <<'SQL'
CREATE FUNCTION keep_e3() RETURNS trigger LANGUAGE plpgsql AS
$$BEGIN IF OLD."ENTRY" = 'E3' THEN RAISE EXCEPTION 'entry E3 is closed'; END IF; RETURN OLD; END$$;
CREATE TRIGGER keep_e3 BEFORE DELETE ON moves FOR EACH ROW EXECUTE FUNCTION keep_e3();
SQL
run delete_refused 1 '"E3" Tab Down F8 Yes OK Dump Esc Esc'
dump 1
has err.txt "entry E3 is closed"; has dump1.txt " 2 / 3"; has dump1.txt "_2_ tax"; has dump1.txt "│  2│tax"
lacks acts.txt "Cmd:DEL IER:0"; has acts.txt "Cmd:DEL IER:"
want "$(rows "WHERE \"ENTRY\"='E3'")" "E3:1:wages:900.00/E3:2:tax:-150.00/E3:3:bank:-750.00" "E3"; done_

# A key typed over in the line and the line deleted: the row the line was
# read as goes, the row of the typed key stays.
reset; run delete_edited_key 1 '"E2" Tab "3" F8 Yes Dump Esc Esc'
dump 1
count sql.txt "DELETE" 1; has sql.txt "DELETE FROM ONLY \"moves\" WHERE \"ENTRY\" = 'E2' AND \"ORD\" = 1;"
closed; want "$(rows "WHERE \"ENTRY\"='E2'")" "E2:2:vat:52.50/E2:3:customer:-302.50" "E2"; done_

# A WRITELINS$ condition that is false: "Bad user data", the cursor stays on
# the line and nothing is written; Ctrl+End after a good value stores the
# line and returns to the key area.
reset; run write_condition 2 '"E2" Tab Tab Tab "5000" Enter OK Dump Bksp Bksp Bksp Bksp "500" C-End Dump Esc'
dump 1; dump 2
has err.txt "Bad user data"; has dump1.txt " 1 / 6"; has dump1.txt "Line editing"
count sql.txt "UPDATE" 1; has sql.txt "SET \"AMOUNT\" = 500.00 WHERE \"ENTRY\" = 'E2' AND \"ORD\" = 1"
has dump2.txt "Index search [PgDn/PgUp] Maintenance Mode"; has dump2.txt " 0 / 0"
closed; want "$(rows "WHERE \"ENTRY\"='E2'")" "E2:1:sale:500.00/E2:2:vat:52.50/E2:3:customer:-302.50" "E2"; done_

# Scrolling: Up on line 1 reads the record before the first line; Down on
# the last line of the file says "End of file" and keeps the lines.
reset; run scroll 1 '"E2" Tab Up Dump Down Down Down Down Down Down Down OK Dump Esc Esc'
dump 1; dump 2
has dump1.txt " 1 / 7"; has dump1.txt "_4_ fee back"; has err.txt "End of file"; has dump2.txt " 7 / 7"
lacks sql.txt "UPDATE"; closed; done_

# MDE in the lines says 0037 and keeps the mode; in the key area it goes to
# Insert Mode, where the lines start empty and Up on line 1 says 0038.
reset; run modes 1 '"E2" Tab Click:19,67 OK Dump Esc Click:19,67 Dump "E9" Tab Up OK Dump "1" Tab "new" Tab "1" Down Yes Dump Esc Esc Esc'
dump 1; dump 2; dump 3; dump 4
has err.txt "Only available at Index area"; has dump1.txt "Line editing Maintenance Mode"
has dump2.txt "Index search [PgDn/PgUp] Insert Mode"
has err.txt "Only available in Maintenance Mode"; has dump3.txt " 1 / 1"; has dump3.txt "Insert Mode"
count sql.txt "INSERT" 1; has sql.txt "INSERT INTO \"moves\" VALUES ('E9',1,'new',1.00)"; has dump4.txt " 2 / 2"
done_

# Insert Mode: Down from a new line that was never written stays on it.
reset; run insert_mode_empty 1 'Click:19,67 "E9" Tab Down Down Dump Esc Esc'
dump 1
has dump1.txt " 1 / 1"; has dump1.txt "Insert Mode"; lacks sql.txt "INSERT"; done_

# The write condition reads the line's own column through the line table's
# resolver: the text "forbidden" is refused, another one written.
reset; run resolver 3 '"E2" Tab Tab "forbidden" Tab Enter OK Dump S-Tab "allowed" Tab Enter Esc Esc'
dump 1
has err.txt "Bad user data"; has dump1.txt " 1 / 6"; count sql.txt "UPDATE" 1
has sql.txt "SET \"TEXT\" = 'allowed' WHERE \"ENTRY\" = 'E2' AND \"ORD\" = 1"
closed; done_

# _TRACE bit 128: a key typed over in a line is refused when the line is
# left ("Concurrent Change"), the cursor stays and nothing is written.
reset; TRACE=196 run key_check 1 '"E2" Tab "7" Down OK Dump Esc Esc Esc'
dump 1
has err.txt "Concurrent Change. Update canceled"; lacks err.txt "Data Change"; has dump1.txt " 1 / 6"
want "$(rows "WHERE \"ENTRY\"='E2'")" "$orig_e2" "E2"; done_

[ $fails -eq 0 ] || { echo "$fails case(s) failed"; exit 1; }
