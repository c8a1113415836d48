#!/usr/bin/env bash
# Document windows against the private cluster, headless: a test program
# with the business programs' layers (dochost: hook slot 9 writes each
# document event to standard error, the print port writes its calls there)
# runs `LnManMain DOCS,n` over a header table and a lines table with
# N_LINE, MAXLIN% 5, driven by key scripts. What the user sees comes from
# the screen dumps and the boxes on standard error, what reached the server
# from the statement log (_TRACE 4), and the tables themselves.
# Exit status 77 when no cluster is given.
set -u
host=$(realpath "$1")
ledger=$(realpath "$2")
src=$(cd "$(dirname "$0")" && pwd)/docwin
[ -n "${PGHOST:-}" ] && [ -n "${PGUSER:-}" ] || { echo "skipped: no cluster (PGHOST, PGUSER)"; exit 77; }
export LC_ALL=C.UTF-8 QV_UI=headless
work=$(mktemp -d "${TMPDIR:-/tmp}/qvdoc.XXXXXX")
db="qve_doc_$$"
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"; psql -X -q -d postgres -c "DROP DATABASE IF EXISTS $db WITH (FORCE)" >/dev/null 2>&1' EXIT
psql -X -q -v ON_ERROR_STOP=1 -d postgres \
  -c "CREATE DATABASE $db ENCODING 'WIN1252' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0" || exit 1
fails=0

# O1: two lines; O3: three; O4: six, more than the window's five.
reset() {
  psql -X -q -v ON_ERROR_STOP=1 -d "$db" <<'SQL' >/dev/null || exit 1
SET client_min_messages = warning;
DROP TABLE IF EXISTS hdr, lns;
DROP FUNCTION IF EXISTS no_line4();
CREATE TABLE hdr ("ORDER" varchar(4) PRIMARY KEY, "CUST" varchar(10), "NOTE" varchar(20));
CREATE TABLE lns ("ORDER" varchar(4), "N_LINE" numeric(3), "ART" varchar(6), "QTY" numeric(3), "PRICE" numeric(8,2),
                  PRIMARY KEY ("ORDER", "N_LINE"));
INSERT INTO hdr VALUES ('O1','ACME','first'),('O3','BETA','third'),('O4','GAMMA','many');
INSERT INTO lns VALUES ('O1',1,'pen',2,1.5),('O1',2,'ink',3,4.25),
  ('O3',1,'a',1,1),('O3',2,'b',2,2),('O3',3,'c',3,3),
  ('O4',1,'l1',1,1),('O4',2,'l2',1,1),('O4',3,'l3',1,1),('O4',4,'l4',1,1),('O4',5,'l5',1,1),('O4',6,'l6',1,1);
SQL
}
q() { psql -X -At -d "$db" -c "$1"; }
lines() { q "SELECT string_agg(concat_ws(':', \"N_LINE\", \"ART\", \"QTY\", \"PRICE\"), '/' ORDER BY \"N_LINE\") FROM lns WHERE \"ORDER\" = '$1'"; }
header() { q "SELECT concat_ws(':', \"ORDER\", \"CUST\", \"NOTE\") FROM hdr WHERE \"ORDER\" = '$1'"; }

# run NAME KEYS [PROGRAM]: the window over screen $screen (1) of DOCS.PPN; leaves
# $dir/screen.txt (dumps), $dir/err.txt (boxes and events), $dir/sql.txt
# (the statements, without the connection line).
setup() {
  name=$1; dir="$work/$name"; mkdir -p "$dir"; cp -r "$src" "$dir/app"
  (umask 077 && printf "%s,%s,%s," "$PGHOST" "$db" "$PGUSER" > "$dir/app/sqlusrprm.dat")
}
run() {
  setup "$1"
  printf '%s\n' "$2" > "$dir/keys.txt"
  (cd "$dir" && QV_KEYS="$dir/keys.txt" QV_SCREEN_DUMP="$dir/screen.txt" "${3:-$host}" "/DPATH:'app'" /TRACE:4 \
     "/RUN:'LnManMain DOCS,${screen:-1}'" </dev/null >/dev/null 2>"$dir/err.txt")
  rc=$?
  grep -v '^connect' "$dir"/COlog.txt > "$dir/sql.txt" 2>/dev/null
  bad=""
}
want() { [ "$1" = "$2" ] || bad="$bad; $3: got '$1', want '$2'"; }
has() { grep -qF -- "$2" "$dir/$1" || bad="$bad; $1 lacks '$2'"; }
lacks() { ! grep -qF -- "$2" "$dir/$1" || bad="$bad; $1 holds '$2'"; }
count() { want "$(grep -cF -- "$2" "$dir/$1")" "$3" "count of '$2' in $1"; }
# The statements that change something, in order, as one line.
writes() { grep -E '^(START|COMMIT|ROLLBACK|INSERT|DELETE|UPDATE)' "$dir/sql.txt" | tr -d '\r' | sed -E 's/ RETURNING ctid,xmin;/;/; s/ [0-9]+$//' | tr '\n' '|'; }
dump() { awk -v n="$1" '/^# screen /{k++} k==n' "$dir/screen.txt" > "$dir/dump$1.txt"; }
closed() { want "$rc" 0 "exit status"; lacks err.txt "User Canceled"; }
done_() {
  if [ -n "$bad" ]; then
    echo "FAIL $name${bad}"; sed 's/^/    /' "$dir/err.txt" "$dir/sql.txt"; fails=$((fails+1))
  else echo "ok   $name"; fi
}
o1="1:pen:2:1.50/2:ink:3:4.25"
o3="1:a:1:1.00/2:b:2:2.00/3:c:3:3.00"

# Typing the key reads the document: LOAD raised before the header is
# sought, the header and its lines on screen, the line position.
reset; run read '"O1" Enter Dump Esc Esc'
dump 1
has err.txt "EVENT INIT doc-ops"; has err.txt "EVENT LOAD doc-ops"
has dump1.txt "Customer: ACME"; has dump1.txt "Note:     first"
has dump1.txt "│ pen    │   2│     1.50"; has dump1.txt "│ ink    │   3│     4.25"; has dump1.txt " 1 / 2 │"
has dump1.txt "[Cancel][ Find ][ Save ][Insert][Del.Li][Import][Del.Do][Print ]"
has sql.txt "SELECT *,ctid,xmin FROM \"lns\" WHERE \"ORDER\" = 'O1' ORDER BY \"ORDER\" NULLS FIRST,\"N_LINE\" NULLS FIRST LIMIT 6;"
closed; lacks sql.txt "START"; done_

# Line 2 edited and saved: one transaction that deletes the stored document
# and writes it again, lines numbered from 1.
reset; run edit_save '"O1" Enter Enter Down Tab "5" C-End Dump Esc'
dump 1
want "$(writes)" "START TRANSACTION;|DELETE FROM ONLY \"lns\" WHERE \"ORDER\" = 'O1';|DELETE FROM ONLY \"hdr\" WHERE \"ORDER\" = 'O1';|INSERT INTO \"hdr\" VALUES ('O1','ACME','first');|INSERT INTO \"lns\" VALUES ('O1',1,'pen',2,1.50);|INSERT INTO \"lns\" VALUES ('O1',2,'ink',5,4.25);|COMMIT;|" "writes"
has sql.txt "SELECT xmin FROM ONLY \"hdr\" WHERE \"ORDER\" = 'O1'"
has err.txt "EVENT CHECK doc-ops"; has err.txt "EVENT SAVE doc-ops"
has dump1.txt "Index search"; has dump1.txt " 0 / 0 │"
closed; want "$(lines O1)" "1:pen:2:1.50/2:ink:5:4.25" "lines"; want "$(header O1)" "O1:ACME:first" "header"; done_

# An unchanged save writes nothing and still raises SAVE.
reset; run unchanged '"O1" Enter C-End Esc'
has err.txt "EVENT SAVE doc-ops"; lacks err.txt "EVENT CHECK"; want "$(writes)" "" "writes"
closed; want "$(lines O1)" "$o1" "lines"; done_

# A new document: header, two lines, an empty line left by Enter, then
# the note; Enter past the last field saves. Blank lines at the end (F9
# adds two) are not written.
reset; run new_doc '"O2" Enter "DELTA" Enter "a" Tab "1" Tab "1" Enter "b" Tab "2" Tab "2.5" Enter F9 F9 Dump C-End Esc'
dump 1
has dump1.txt " 3 / 5 │"
count sql.txt "INSERT INTO \"lns\"" 2
closed; want "$(lines O2)" "1:a:1:1.00/2:b:2:2.50" "lines"; want "$(header O2)" "O2:DELTA" "header"; done_

reset; run new_doc_enter '"O2" Enter "DELTA" Enter "a" Tab "1" Tab "1" Enter Enter "fresh" Enter'
has err.txt "EVENT SAVE doc-ops"
want "$(lines O2)" "1:a:1:1.00" "lines"; want "$(header O2)" "O2:DELTA:fresh" "header"; done_

# Insert (F9) before line 2 and delete (F8) line 1 with the keys.
reset; run line_keys '"O1" Enter Enter Down F9 "new" Tab "1" Tab "0.10" Enter Dump Up Up F8 Dump C-End Esc'
dump 1; dump 2
has dump1.txt "│ new    │   1│"; has dump1.txt " 3 / 3 │"; has dump2.txt " 1 / 2 │"
closed; want "$(lines O1)" "1:new:1:0.10/2:ink:3:4.25" "lines"; done_

# The same with the grid's context menu: a right click on a row, then
# Insert (item 2) or Delete (item 3).
reset; run context_menu '"O1" Enter RClick:11,10 Dump Down Down Enter RClick:10,10 Down Enter "top" Tab "9" Tab "9" Enter Dump C-End Esc'
dump 1; dump 2
has dump1.txt "│ View   │"; has dump1.txt "│ Insert │"; has dump1.txt "│ Delete │"; has dump1.txt "│ Seek   │"
has dump2.txt "│ top    │   9│"; has dump2.txt " 2 / 2 │"
closed; want "$(lines O1)" "1:top:9:9.00/2:pen:2:1.50" "lines"; done_

# A cell edited in place in the grid (a click, F2, Enter keeps it) goes
# into its line and onto the line's fields; a number wider than its column
# is refused and the line keeps its value.
reset; run cell_in_place '"O1" Enter Click:11,10 F2 Bksp Bksp Bksp "cap" Enter Dump Click:10,18 F2 "1234" Enter OK Dump C-End Esc'
dump 1; dump 2
has dump1.txt "│ cap    │   3│"; has dump1.txt "  cap___  _3_"; has dump1.txt " 2 / 2 │"
has err.txt "no room for 21234"; has dump2.txt "│ pen    │   2│"
closed; want "$(lines O1)" "1:pen:2:1.50/2:cap:3:4.25" "lines"; done_

# DDE deletes the document after its question, DELETE raised first.
reset; run delete_doc '"O1" Enter F11 Yes Esc'
has err.txt "Delete Record(s)?"; has err.txt "EVENT DELETE doc-ops"
want "$(writes)" "START TRANSACTION;|DELETE FROM ONLY \"lns\" WHERE \"ORDER\" = 'O1';|DELETE FROM ONLY \"hdr\" WHERE \"ORDER\" = 'O1';|COMMIT;|" "writes"
closed; want "$(lines O1)" "" "lines"; want "$(header O1)" "" "header"; want "$(lines O3)" "$o3" "other lines"; done_

# No to the question: nothing happens.
reset; run delete_doc_no '"O1" Enter F11 No Esc Esc'
want "$(writes)" "" "writes"; want "$(lines O1)" "$o1" "lines"; done_

# A trigger refuses line 4: ROLLBACK, the stored document intact, and the
# window still shows the four lines typed.
reset
psql -X -q -d "$db" <<'SQL' >/dev/null
CREATE FUNCTION no_line4() RETURNS trigger LANGUAGE plpgsql AS
  $$ BEGIN IF NEW."N_LINE" = 4 THEN RAISE EXCEPTION 'line 4 refused'; END IF; RETURN NEW; END $$;
CREATE TRIGGER no_line4 BEFORE INSERT ON lns FOR EACH ROW EXECUTE FUNCTION no_line4();
SQL
run trigger '"O3" Enter Enter Down Down Down "d" Tab "4" Tab "4" C-End OK Dump Esc Yes Esc'
dump 1
has err.txt "line 4 refused"; has sql.txt "ROLLBACK;"; lacks sql.txt "COMMIT;"; lacks err.txt "EVENT SAVE"
has dump1.txt "│ d      │   4│"; has dump1.txt "Customer: BETA"; has dump1.txt " 4 / 4 │"
want "$(lines O3)" "$o3" "lines"; want "$(header O3)" "O3:BETA:third" "header"; done_

# A duplicate line key (the lines' key is the order and N_LINE, so the
# second header of the same order collides): the error shown, rollback,
# the document on screen.
reset; psql -X -q -d "$db" -c 'CREATE UNIQUE INDEX one_art ON lns ("ORDER", "ART")'
run duplicate '"O1" Enter Enter Down "pen" C-End OK Dump Esc Yes Esc'
dump 1
has err.txt "duplicate key"; has sql.txt "ROLLBACK;"; lacks sql.txt "COMMIT;"
has dump1.txt "│ pen    │   3│"; want "$(lines O1)" "$o1" "lines"; done_

# More stored lines than MAXLIN%: a warning, the document read only; a
# save writes nothing and every row stays.
reset; run too_many '"O4" Enter OK Dump Enter "zz" C-End OK Dump Esc Yes Esc'
dump 1; dump 2
has err.txt "more than 5 lines"; has dump1.txt "Read Only"; has dump1.txt " 1 / 5 │"
has err.txt "Concurrent Change. Update canceled"; want "$(writes)" "" "writes"
want "$(q "SELECT count(*) FROM lns WHERE \"ORDER\" = 'O4'")" "6" "rows"; done_

# A full table takes no inserted line: 168 and a message.
reset; run full '"O1" Enter Enter F9 F9 F9 F9 OK Dump Esc Yes Esc'
dump 1
has err.txt "holds 5 lines at most"; has dump1.txt " 1 / 5 │"; want "$(writes)" "" "writes"; done_

# The hook refuses CHECK: nothing is written, the edit stays on screen.
reset; DOCHOST_REFUSE=CHECK run refused_check '"O1" Enter Enter "pencil" C-End OK Dump Esc Yes Esc'
dump 1
has err.txt "EVENT CHECK"; lacks err.txt "EVENT SAVE"; want "$(writes)" "" "writes"; has dump1.txt "pencil"
want "$(lines O1)" "$o1" "lines"; done_

# No lines: "Out of Data", nothing written, the header typed stays.
reset; run no_lines '"O7" Enter "EMPTY" C-End OK Dump Esc Yes Esc'
dump 1
has err.txt "Out of Data"; has dump1.txt "Customer: EMPTY"; want "$(writes)" "" "writes"; done_

# A key typed over a read document is never written: 0024, the read key back.
reset; run key_over '"O1" Enter Enter "pencil" S-Tab S-Tab "O9" C-End OK Dump Esc Yes Esc'
dump 1
has err.txt "Key Updated Canceled"; want "$(writes)" "" "writes"; want "$(header O9)" "" "header O9"
has dump1.txt "Order:    O1"; want "$(lines O1)" "$o1" "lines"; done_

# Leaving the key field with another key over a changed document asks
# first: No puts the read key back and keeps the edit.
reset; run key_over_read '"O1" Enter Enter "pencil" S-Tab S-Tab "O3" Tab No Dump Esc Yes Esc'
dump 1
has err.txt "Posible loss of data"; has dump1.txt "Order:    O1"; has dump1.txt "pencil"; lacks sql.txt "'O3'"; done_

# Print mode (F5) prints after the commit, through the print port.
reset; run print '"O1" Enter F5 Dump Enter Tab "7" C-End Esc'
dump 1
has dump1.txt "Print Enabled"
has err.txt "PRINT PRN1|ORDERDOC|A"
want "$(grep -E '^(EVENT SAVE|PRINT)' "$dir/err.txt" | tr '\n' '|')" "EVENT SAVE doc-ops|PRINT PRN1|ORDERDOC|A|" "order"
want "$(lines O1)" "1:pen:7:1.50/2:ink:3:4.25" "lines"; done_

# Two instances save one document: while the first stands at CHECK, the
# second reads O1, changes line 2 and saves; the first then gets 7
# (Concurrent Change), rolls back, and keeps its edit on screen. The
# second's document stays whole.
reset; setup second
printf '%s\n' '"O1" Enter Enter Down Tab "7" C-End Esc' > "$dir/keys.txt"
cat > "$dir/second.sh" <<EOF
cd "$dir" && QV_KEYS="$dir/keys.txt" exec "$host" "/DPATH:'app'" /TRACE:4 "/RUN:'LnManMain DOCS,1'" </dev/null >/dev/null 2>"$dir/err.txt"
EOF
second_dir=$dir
DOCHOST_RUN="CHECK:env -u DOCHOST_RUN bash $dir/second.sh" run first '"O1" Enter Enter "quill" C-End OK Dump Esc Yes Esc'
dump 1
has err.txt "RAN 0"; has err.txt "Concurrent Change. Update canceled"; has sql.txt "ROLLBACK;"
lacks sql.txt "INSERT"; has dump1.txt "│ quill  │"
grep -qF "EVENT SAVE" "$second_dir/err.txt" || bad="$bad; the second instance did not save"
want "$(lines O1)" "1:pen:2:1.50/2:ink:7:4.25" "lines"; want "$(header O1)" "O1:ACME:first" "header"; done_

# Fast find (F6): the window of FASTFIND$ asks for the index, the key
# range and a condition; the first header from the from-key is read with
# its lines. In the header key Page Down and Page Up repeat it from the
# header shown; past the last one: "End of file".
reset; run fast_find 'F6 Dump "1" Tab "O2" Tab Tab C-End Dump S-Tab PgDn OK Dump S-Tab PgDn OK Dump S-Tab PgUp Dump Esc Esc'
for i in 1 2 3 4 5; do dump $i; done
has dump1.txt "Find an order"; has dump1.txt "From:"
has dump2.txt "Customer: BETA"; has dump2.txt "│ c      │   3│"; has dump2.txt " 1 / 3 │"; has dump2.txt "Editing"
has sql.txt "SELECT *,ctid,xmin FROM \"hdr\" WHERE \"ORDER\" >= 'O2' ORDER BY"
has dump3.txt "Customer: GAMMA"; has err.txt "more than 5 lines"
has err.txt "End of file"; has dump4.txt "Customer: GAMMA"
has dump5.txt "Customer: BETA"
closed; done_

# F6 with FASTFIND$ empty says "Not defined" (screen 2 has none).
reset; screen=2 run fast_find_none 'F6 OK Esc'
has err.txt "Not defined"; closed; done_

# The document-type field (BEGINFLD%, screen 3): entering it opens the list
# of DOCTYPETXT$ beside it; Down and Up choose, the choice goes into the
# field; leaving it closes the list; entering again selects the last choice.
reset; screen=3 run doctype 'S-Tab Dump Down Down Dump Up Dump Tab Dump S-Tab Dump Esc Esc Esc'
for i in 1 2 3 4 5; do dump $i; done
has dump1.txt "Type:     ___________________   Invoice___▼"; has dump1.txt "Type of Document"
has dump2.txt "Type:     Credit_____________   Credit____▼"
has dump3.txt "Type:     Delivery___________   Delivery__▼"
has dump4.txt "Type:     Delivery___________"; lacks dump4.txt "▼"; has dump4.txt "Index search"
has dump5.txt "Delivery__▼"
closed; done_

# WRITECABS$ whose loop condition stays true and whose write condition
# turns false: the loop ends at its bound (168), the unit is rolled back.
reset; screen=2 run endless_headers '"O1" Enter Enter "quill" C-End OK Dump Esc Yes Esc'
dump 1
has err.txt "WRITECABS$ writes no end of headers"; has sql.txt "ROLLBACK;"; lacks sql.txt "COMMIT;"
count sql.txt "INSERT INTO \"hdr\"" 1; lacks sql.txt "INSERT INTO \"lns\""
has dump1.txt "quill"; want "$(lines O1)" "$o1" "lines"; want "$(header O1)" "O1:ACME:first" "header"; done_

# Header and line columns of one file without "N_LINE" (screen 4): the
# header row could not be told from the lines, the window says so and
# does not open.
reset; screen=4 run one_file_no_nline 'Esc Esc'
has err.txt "a document in one file needs its field N_LINE"; want "$(header O1)" "O1:ACME:first" "header"; done_

# The ledger runs LnManMain itself (its program-run callback).
reset; run ledger '"O1" Enter Dump Esc Esc' "$ledger"
dump 1
has dump1.txt "│ ink    │   3│     4.25"; has dump1.txt " 1 / 2 │"; closed; done_

[ $fails -eq 0 ] || { echo "$fails case(s) failed"; exit 1; }
