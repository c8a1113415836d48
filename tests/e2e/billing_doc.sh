#!/usr/bin/env bash
# billing's delivery notes and invoices in their document windows over the
# sample company, headless, driven by key scripts: a delivery note typed
# (header and three lines) and saved as rows of sell_dnotes that carry the
# header's fields; read again by its number; a line deleted; the invoicing
# run over it; the invoice opened (its header row N_LINE 0 kept apart from
# its lines, the summary from the header row), a line's text changed and
# saved; the invoice deleted, the DELETE operations of hook slot 12 (its
# registry and its expirations, its notes freed) in the window's own unit.
# Exit 77 (skipped) without a cluster.
set -u
billing=$(realpath "$1") appctl=$(realpath "$2")
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${PGHOST:-}" ] || [ -z "${PGPORT:-}" ] || [ -z "${PGUSER:-}" ]; then
  echo "skipped: no private cluster (eval \"\$(scripts/pgcluster.sh start)\")"; exit 77
fi
export LC_ALL=C.UTF-8 QV_APPCTL=$appctl
work=$(mktemp -d "${TMPDIR:-/tmp}/qvgadoc.XXXXXX")
dir=$work/inst company=billingdoc
trap '"$root/scripts/sample-company.sh" -d "$dir" -c $company remove >/dev/null 2>&1; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
fails=0
fail() { echo "FAIL $*"; fails=$((fails+1)); }
check() {  # name got wanted
  if [ "$2" = "$3" ]; then echo "ok   $1"; else fail "$1: '$2', wanted '$3'"; fi
}
has() {  # name file text
  if grep -qF -- "$3" "$2"; then echo "ok   $1"; else fail "$1: no '$3' in"; sed 's/^/    /' "$2"; fi
}
q() { PGCLIENTENCODING=UTF8 psql -X -q -At -d $company -c "$1" 2>&1; }
# run NAME PROGRAM KEYS: the screen dumps in $work/NAME.txt (the first dump
# alone in NAME.1), boxes and errors in NAME.err.
run() {
  printf '%s\n' "$3" > "$work/$1.keys"
  (cd "$dir/docs" && QV_UI=headless QV_KEYS="$work/$1.keys" QV_SCREEN_DUMP="$work/$1.txt" "$billing" "/RUN:'$2'" \
     </dev/null >"$work/$1.out" 2>"$work/$1.err")
  rc=$?
  awk '/^# screen /{k++} k==1' "$work/$1.txt" > "$work/$1.1" 2>/dev/null
  [ "$rc" = 0 ] || fail "$1: exit status $rc"
  if grep -q 'Error' "$work/$1.err"; then fail "$1: errors"; sed 's/^/    /' "$work/$1.err"; fi
}
notes() {  # number: the rows of the note
  q "SELECT string_agg(concat_ws(':', \"N_LINE\", \"DATE\", \"CUSTOMER\", \"PAYMODE\", trim(\"ARTICLE\"), trim(\"TEXT\"), \"UNITS\", \"PRICE\", \"RATE\", \"AMOUNT\"), '/' ORDER BY \"N_LINE\")
     FROM sell_dnotes WHERE \"N.DNOTE\" = $1"
}

"$root/scripts/sample-company.sh" -d "$dir" -c $company remove >/dev/null 2>&1
"$root/scripts/sample-company.sh" -d "$dir" -c $company create >"$work/create.txt" 2>&1 || {
  cat "$work/create.txt"; echo "FAIL the sample company was not created"; exit 1; }

# A new note: its number, date, customer and payment mode, then three
# lines (Enter on a line's last column goes to the next line); Ctrl+End
# saves and the window is empty again.
line() { echo "\"$1\" Tab \"$2\" Tab \"$3\" Tab \"$4\" Tab \"$5\" Tab \"$6\" Enter"; }
run note_typed "LnManMain GAALB,1" "\"7\" Enter \"20260309\" Enter \"000002\" Enter \"01\" Enter
$(line PAP-A4 'Papel A4' 2 4.95 21 9.90) $(line AGU-6 Agua 3 3.10 10 9.30) $(line LIB-PGC Libro 1 18.50 4 18.50)
Dump C-End Dump Esc Esc"
has note_typed_lines "$work/note_typed.1" "│ LIB-PGC    │Libro            │          1│         18.5│     4│         18.5 │"
note7="1:20260309:000002:01:PAP-A4:Papel A4:2.00:4.95:21.00:9.90/2:20260309:000002:01:AGU-6:Agua:3.00:3.10:10.00:9.30/3:20260309:000002:01:LIB-PGC:Libro:1.00:18.50:4.00:18.50"
check note_saved "$(notes 7)" "$note7"
awk '/^# screen /{k++} k==2' "$work/note_typed.txt" > "$work/note_typed.2"
has note_reset "$work/note_typed.2" "Albarán:  ________"

# Read again by its number: header and lines as saved, the line position.
run note_read "LnManMain GAALB,1" '"7" Enter Dump Esc Esc'
has note_read_header "$work/note_read.1" "Cliente:  000002      Forma de pago: 01"
has note_read_date "$work/note_read.1" "Fecha: 20260309"
has note_read_line "$work/note_read.1" "│ AGU-6      │Agua             │       3.00│         3.10│ 10.00│         9.30 │"
has note_read_count "$work/note_read.1" " 1 / 3 │"
# Reading changes nothing.
check note_unchanged "$(notes 7)" "$note7"

# The second line deleted (F8 in line editing) and saved: two rows,
# numbered 1 and 2; another note untouched.
run note_del "LnManMain GAALB,1" '"7" Enter Enter Enter Enter Down F8 C-End Esc Esc'
check note_line_deleted "$(notes 7)" "1:20260309:000002:01:PAP-A4:Papel A4:2.00:4.95:21.00:9.90/2:20260309:000002:01:LIB-PGC:Libro:1.00:18.50:4.00:18.50"
check other_note "$(notes 6)" "1:20260306:000002:01:AGU-6:Agua mineral 1,5 l, pack de 6:4.00:3.10:10.00:12.40"

# The invoicing run over the pending notes: customer 2's notes 6 and 7
# (payment mode 01) make one invoice, F26/12, one row per note.
echo "\"20260310\" Tab Tab Tab \"20260101\" Tab \"20260310\" Tab \"0\" C-End" > "$work/run.keys"
(cd "$dir/docs" && QV_UI=headless QV_KEYS="$work/run.keys" "$billing" "/RUN:'AcceptRun GAFACT,1,,,,,66'" </dev/null >"$work/run.out" 2>"$work/run.err")
check run_exit "$?" 0
check invoice12 "$(q "SELECT string_agg(concat_ws(':', \"N_LINE\", \"DNOTE\", \"AMOUNT\", \"BASE\", \"VAT_AMOUNT\", \"TOTAL\"), '/' ORDER BY \"N_LINE\") FROM invoices WHERE \"N.INVOICE\" = 12")" \
  "0:0:0.00:40.80:4.06:44.86/1:6:12.40:0.00:0.00:0.00/2:7:28.40:0.00:0.00:0.00"
check note7_stamped "$(q "SELECT DISTINCT \"SERIES\" || \"INVOICE\" FROM sell_dnotes WHERE \"N.DNOTE\" = 7")" "F2612"

# The invoice in its window: the header row is no line, the summary is
# the header row's.
run inv_read "LnManMain GAFAC,1" '"12" Enter "F26" Enter Dump Esc Esc'
has inv_read_header "$work/inv_read.1" "Cliente:  000002    Forma de pago: 01"
has inv_read_line6 "$work/inv_read.1" "│         6│Albarán 6 del 20260306               │        12.40"
has inv_read_line7 "$work/inv_read.1" "│         7│Albarán 7 del 20260309               │        28.40"
has inv_read_count "$work/inv_read.1" " 1 / 2 │"
has inv_read_total "$work/inv_read.1" "Total: ______44.86_"

# A line's text changed and saved: the header row stays line 0 with its
# totals, the lines keep their notes and amounts.
run inv_save "LnManMain GAFAC,1" '"12" Enter "F26" Enter Enter Enter Enter Enter "Agua mineral" C-End Esc Esc'
check inv_saved "$(q "SELECT string_agg(concat_ws(':', \"N_LINE\", \"CUSTOMER\", \"DNOTE\", trim(\"TEXT\"), \"AMOUNT\", \"TOTAL\"), '/' ORDER BY \"N_LINE\") FROM invoices WHERE \"N.INVOICE\" = 12")" \
  "0:000002:0:Talleres Huerva, S.C.:0.00:44.86/1:000002:6:Agua mineral:12.40/2:000002:7:Albarán 7 del 20260309:28.40"

# An operation that fails after Invoice has deleted the rows (a file that
# does not exist): the whole unit is rolled back, the invoice is whole.
rows12() { q "SELECT (SELECT count(*) FROM invoices WHERE \"N.INVOICE\" = 12) || '/' ||
  (SELECT count(*) FROM registry WHERE \"DOC\" = 12) || '/' || (SELECT count(*) FROM expirations WHERE \"DOC\" = 12)"; }
kept=$(rows12)
cp "$dir/docs/GAFAC.PPN" "$work/GAFAC.PPN"
sed -i 's/Payments expirations/Payments nosuchfile/' "$dir/docs/GAFAC.PPN"
printf '%s\n' '"12" Enter "F26" Enter F11 Yes Esc' > "$work/inv_refused.keys"
(cd "$dir/docs" && QV_UI=headless QV_KEYS="$work/inv_refused.keys" "$billing" "/RUN:'LnManMain GAFAC,1'" </dev/null >/dev/null 2>"$work/inv_refused.err")
cp "$work/GAFAC.PPN" "$dir/docs/GAFAC.PPN"
has inv_refused_shown "$work/inv_refused.err" "nosuchfile"
check inv_refused_whole "$(rows12)" "$kept"
[ "$kept" = "3/3/1" ] || fail "invoice 12 has $kept rows/registry/expirations, wanted 3/3/1"

# Deleted with F11: the DELETE operations of slot 12 take its registry and
# expirations and free its notes; the other invoices stay.
before=$(q "SELECT count(*) FROM invoices WHERE \"N.INVOICE\" <> 12")
run inv_delete "LnManMain GAFAC,1" '"12" Enter "F26" Enter F11 Yes Esc'
check inv_deleted "$(q "SELECT (SELECT count(*) FROM invoices WHERE \"N.INVOICE\" = 12) || '/' ||
  (SELECT count(*) FROM registry WHERE \"DOC\" = 12) || '/' || (SELECT count(*) FROM expirations WHERE \"DOC\" = 12)")" "0/0/0"
check notes_freed "$(q "SELECT string_agg(DISTINCT \"N.DNOTE\"::text || ':' || coalesce(\"INVOICE\"::text, '-'), ' ') FROM sell_dnotes WHERE \"N.DNOTE\" IN (6, 7)")" "6:- 7:-"
check others_stay "$(q "SELECT count(*) FROM invoices WHERE \"N.INVOICE\" <> 12")" "$before"

[ $fails -eq 0 ] && echo "all passed" || echo "$fails failed"
exit $((fails > 0))
