#!/usr/bin/env bash
# The year closing of a company with a year of 100,000 journal lines: the
# sample company with 600 more accounts and 50,000 two-line entries over
# 2025, closed by the ledger's closing program (COCIERRE.PPN record 1, all
# eight steps but the three procedures), then undone. Prints the time of
# each run and the count of statements it sent (the SQL log, _TRACE 4).
# Needs the private cluster in the environment (eval "$(scripts/pgcluster.sh
# start)") and appctl and ledger built. Usage: bench/ledger_close.sh [build
# folder] [entries]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-$here/../build}")
entries=${2:-50000}
ledger=$build/apps/ledger/ledger
[ -x "$ledger" ] && [ -x "$build/apps/appctl/appctl" ] || { echo "build ledger and appctl in $build first"; exit 2; }
[ -n "${PGHOST:-}" ] || { echo "no private cluster in the environment"; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/qvbench.XXXXXX")
company=closebench
export QV_APPCTL=$build/apps/appctl/appctl
trap '"$here/../scripts/sample-company.sh" -d "$work/inst" -c $company remove >/dev/null 2>&1; rm -rf "$work"' EXIT
"$here/../scripts/sample-company.sh" -d "$work/inst" -c $company create >/dev/null 2>&1
q() { psql -X -q -At -v ON_ERROR_STOP=1 -d $company -c "$1"; }

# 200 customers and 100 suppliers, 150 expense and 150 income accounts;
# each entry a debit and a credit line of the same amount.
q "INSERT INTO accounts (\"CODE\", \"NAME\", \"CUR_PASSIVE\", \"CUR_ASSETS\")
   SELECT p || lpad(i::text, 6, '0'), 'Cuenta ' || p || i, 0, 0
   FROM (VALUES ('43', 200), ('40', 100), ('62', 150), ('70', 150)) v(p, n), generate_series(101, 100 + n) i"
q "INSERT INTO entries (\"DATE\", \"ENTRY\", \"LINE_NO\", \"TYPE\", \"PASS_ACC\", \"ASSET_ACC\", \"AMOUNT\", \"TEXT\")
   SELECT to_char(date '2025-01-01' + (n % 365), 'YYYYMMDD'), 1000 + n, l, 'N',
          CASE WHEN l = 2 THEN CASE WHEN n % 2 = 0 THEN '70' || lpad((101 + n % 150)::text, 6, '0')
                                    ELSE '40' || lpad((101 + n % 100)::text, 6, '0') END END,
          CASE WHEN l = 1 THEN CASE WHEN n % 2 = 0 THEN '43' || lpad((101 + n % 200)::text, 6, '0')
                                    ELSE '62' || lpad((101 + n % 150)::text, 6, '0') END END,
          (n % 997) + 0.37, 'Asiento de prueba'
   FROM generate_series(1, $entries) n, generate_series(1, 2) l"
# The period totals and the accounts as the posting rules would leave them.
q "DELETE FROM totals"
q "INSERT INTO totals (\"ACC.\", \"DATE\", \"ACC_ID\", \"P_EXPIRED\", \"A_EXPIRED\")
   SELECT code, substr(s.day, 1, 6) || '01', CASE s.type WHEN 'C' THEN 99 WHEN 'R' THEN 50 WHEN 'A' THEN 11 ELSE 10 END,
          sum(credit), sum(debit)
   FROM (SELECT \"PASS_ACC\" acc, \"DATE\" AS day, \"TYPE\" AS type, \"AMOUNT\" credit, 0 debit FROM entries WHERE \"PASS_ACC\" IS NOT NULL
         UNION ALL SELECT \"ASSET_ACC\", \"DATE\", \"TYPE\", 0, \"AMOUNT\" FROM entries WHERE \"ASSET_ACC\" IS NOT NULL) s,
        LATERAL (VALUES (s.acc), (substr(s.acc, 1, 3))) lv(code)
   GROUP BY 1, 2, 3"
q "UPDATE accounts a SET \"CUR_PASSIVE\" = COALESCE((SELECT sum(\"AMOUNT\") FROM entries e WHERE e.\"PASS_ACC\" = a.\"CODE\"), 0),
     \"CUR_ASSETS\" = COALESCE((SELECT sum(\"AMOUNT\") FROM entries e WHERE e.\"ASSET_ACC\" = a.\"CODE\"), 0)
   WHERE length(rtrim(a.\"CODE\")) = 8"
q "ANALYZE"
lines=$(q "SELECT count(*) FROM entries WHERE \"DATE\" BETWEEN '20250101' AND '20251231'")
accounts=$(q "SELECT count(DISTINCT a) FROM (SELECT \"PASS_ACC\" a FROM entries UNION SELECT \"ASSET_ACC\" FROM entries) x")
echo "journal lines in 2025: $lines; accounts with movements: $accounts"

cd "$work/inst/docs"
run() {  # name answers...
  local name=$1; shift
  printf '%s\r\n' "$@" > "$work/$name.in"
  rm -f COlog.txt
  local t0 t1
  t0=$(date +%s.%N)
  QV_UI=headless "$ledger" "/RUN:'ExpEval 1'" "/INPUT:'$work/$name.in'" /TRACE:4 </dev/null >/dev/null 2>"$work/$name.err"
  t1=$(date +%s.%N)
  local n
  n=$(grep -vc '^connect ' COlog.txt || true)
  printf "%-34s %8.2f s   %7d statements   %s\n" "$name" "$(echo "$t1 - $t0" | bc -l)" "$n" \
    "$(sed -n '2{s/^ *//;p}' "$work/$name.err")"
}
run "closing (steps 4 to 8)" "Accept COCIERRE,1" "'20251231','20260101','0','0','0','1','1','1'"
echo "  lines written: $(q "SELECT count(*) FROM entries WHERE \"TYPE\" IN ('R', 'C', 'A')")"
run "undo of the closing" "Accept COCIERRE,2" "'20251231'"
run "regeneration of 2025" "Accept COCIERRE,3" "'20250101','20251231'"
