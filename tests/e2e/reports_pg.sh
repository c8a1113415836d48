#!/usr/bin/env bash
# The program type Report over a table of the private cluster, as the ledger
# runs it headless: the limits and the device answered from the INPUT file,
# the same without answers, the device:document form, copies. The totals are
# the server's sums. Exit 77 (skipped) without a cluster.
set -u
ledger=$(realpath "$1")
src=$(cd "$(dirname "$0")" && pwd)
export LC_ALL=C.UTF-8 QV_UI=headless
if [ -z "${PGHOST:-}" ] || [ -z "${PGPORT:-}" ] || [ -z "${PGUSER:-}" ]; then
  echo "skipped: no private cluster (eval \"\$(scripts/pgcluster.sh start)\")"; exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/qvrpg.XXXXXX")
db="qve_report_$$"
trap 'rm -rf "$work"; psql -X -q -d postgres -c "DROP DATABASE IF EXISTS $db WITH (FORCE)" >/dev/null 2>&1' EXIT
psql -X -q -v ON_ERROR_STOP=1 -d postgres \
  -c "CREATE DATABASE $db ENCODING 'WIN1252' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0" || exit 1
psql -X -q -v ON_ERROR_STOP=1 -d "$db" <<'SQL' || exit 1
CREATE TABLE items ("CODE" varchar(6), "NAME" varchar(20), "PRICE" numeric(10,2));
INSERT INTO items VALUES ('A1','first',1),('B2','second',2.5),('B3','second too',3),('C3','it''s third',12.75);
SQL
fails=0
fail() { echo "FAIL $name: $*"; cat "$dir/.err" 2>/dev/null; fails=$((fails+1)); }

# run_case name answers run: answers (the program commands and the dialogs'
# answers) empty = no INPUT file.
run_case() {
  name=$1 answers=$2 run=$3
  dir="$work/$name"; mkdir -p "$dir"; cp -r "$src/reports" "$dir/app"
  (umask 077 && printf "%s,%s,%s," "$PGHOST" "$db" "$PGUSER" > "$dir/app/sqlusrprm.dat")
  local opts=("/DPATH:'app'" "/RUN:'$run'" "/OUTPUT:rec.txt")
  if [ -n "$answers" ]; then printf '%b' "$answers" > "$dir/in.txt"; opts+=("/INPUT:in.txt"); fi
  (cd "$dir" && "$ledger" "${opts[@]}" </dev/null >"$dir/.out" 2>"$dir/.err")
  rc=$?
}
sum() { psql -X -At -d "$db" -c "SELECT to_char(SUM(\"PRICE\"),'FM99990.00') FROM items WHERE $1"; }
total() { tr -d "\r" < "$1" | grep "^Total" | awk '{print $2}' | paste -sd' '; }

# The limits B2 to B3 and the device from the answers: the golden page, the
# server's sum, both answers recorded. Then the limits window asks again and,
# with no answer left, the run ends.
run_case limits "Report ITEMS.PPN,1\r\n'B2','B3'\r\nout.txt /LP:30 /WD:40\r\n" "ExpEval 1"
if [ $rc != 0 ]; then fail "exit $rc"
elif ! cmp -s "$dir/out.txt" "$src/reports_golden/items_b2_b3.out"; then fail "out.txt: $(cat -A "$dir/out.txt" 2>&1)"
elif [ "$(total "$dir/out.txt")" != "$(sum "\"CODE\" BETWEEN 'B2' AND 'B3'")" ]; then fail "total $(total "$dir/out.txt")"
elif [ "$(tr -d '\r' < "$dir/rec.txt" | paste -sd'|')" != "'B2','B3'|out.txt /LP:30 /WD:40" ]; then fail "recorded $(cat "$dir/rec.txt")"
else echo "ok   limits"; fi

# Headless without answers: the limits window is cancelled, nothing written,
# and a cancelled Report program ends well.
run_case no_answers "" "Report ITEMS.PPN,1"
if [ $rc != 0 ] || [ -e "$dir/out.txt" ]; then fail "exit $rc, $(ls "$dir")"
else echo "ok   no_answers"; fi

# The limits answered, the device not: no file.
run_case no_device "Report ITEMS.PPN,1\r\n'B2','B3'\r\n" "ExpEval 1"
if [ $rc != 0 ] || [ -n "$(cd "$dir" && ls | grep -v -x -e app -e in.txt -e rec.txt)" ]; then fail "exit $rc, $(ls "$dir")"
else echo "ok   no_device"; fi

# device:document with the files of option FILE: no limits, every record.
run_case device_document "" "Report all.txt /LP:30:items.pdc /FILE:items"
if [ $rc != 0 ]; then fail "exit $rc"
elif [ "$(grep -c '^[ABC][0-9] ' "$dir/all.txt")" != 4 ]; then fail "records: $(cat "$dir/all.txt")"
elif [ "$(total "$dir/all.txt")" != "$(sum "true")" ]; then fail "total $(total "$dir/all.txt")"
else echo "ok   device_document"; fi

# COUNTER$ '2' and DEVICE$ written with commas: three identical copies,
# each a page of 30 lines from the first record.
run_case copies "" "Report ITEMS.PPN,2"
s=$(sum "true")
if [ $rc != 0 ]; then fail "exit $rc"
elif [ "$(total "$dir/copies.txt")" != "$s $s $s" ] || [ "$(wc -l < "$dir/copies.txt")" != 90 ]; then
  fail "totals $(total "$dir/copies.txt"), $(wc -l < "$dir/copies.txt") lines"
elif [ "$(sed -n 1,30p "$dir/copies.txt" | md5sum)" != "$(sed -n 61,90p "$dir/copies.txt" | md5sum)" ]; then fail "copies differ"
else echo "ok   copies"; fi

[ $fails -eq 0 ] || { echo "$fails case(s) failed"; exit 1; }
