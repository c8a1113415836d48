#!/usr/bin/env bash
# Balances of the sample company through the ledger's functions: 1,000
# calls of AcGetBalance and AcGetAccount$ per kind of range, from a
# procedure run by `ledger`, against the same sums asked of the server with
# psql; prints milliseconds per call. Needs the private cluster in the
# environment (eval "$(scripts/pgcluster.sh start)") and appctl and ledger
# built. Usage: bench/ledger_balance.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-$here/../build}")
ledger=$build/apps/ledger/ledger
[ -x "$ledger" ] && [ -x "$build/apps/appctl/appctl" ] || { echo "build ledger and appctl in $build first"; exit 2; }
[ -n "${PGHOST:-}" ] || { echo "no private cluster in the environment"; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/qvbench.XXXXXX")
company=ledgerbench
export QV_APPCTL=$build/apps/appctl/appctl
trap '"$here/../scripts/sample-company.sh" -d "$work/inst" -c $company remove >/dev/null 2>&1; rm -rf "$work"' EXIT
"$here/../scripts/sample-company.sh" -d "$work/inst" -c $company create >/dev/null 2>&1
cd "$work/inst/docs"
calls=1000

seconds() {  # command... -> elapsed seconds of the fastest of three runs
  local best=""
  for _ in 1 2 3; do
    local t0 t1 d
    t0=$(date +%s.%N); "$@" >/dev/null 2>&1 </dev/null || { echo "failed: $*" >&2; exit 1; }; t1=$(date +%s.%N)
    d=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$d < $best" | bc -l)" = 1 ]; then best=$d; fi
  done
  echo "$best"
}
loop() {  # statement -> a procedure of $calls runs of it
  printf 'I=0\r\nDO_WHILE I<%s\r\n%s\r\nI=I+1\r\nLOOP\r\nEND\r\n' "$calls" "$1" > b.prx
  QV_UI=headless seconds "$ledger" "/RUN:'PrcExec b.prx'"
}
base=$(loop "X=1")
sql() {  # a statement $calls times in one psql session
  for _ in $(seq $calls); do echo "$1"; done > b.sql
  seconds psql -X -q -At -d $company -f b.sql
}
psql_base=$(sql "SELECT 1;")
while IFS='|' read -r name stmt query; do
  t=$(loop "$stmt")
  s=$(sql "$query")
  printf "%-28s %7.3f ms/call   psql %7.3f ms/query\n" "$name" "$(echo "($t - $base) * 1000 / $calls" | bc -l)" \
    "$(echo "($s - $psql_base) * 1000 / $calls" | bc -l)"
done <<'CASES'
year, whole months|B#=AcGetBalance('57200001';'20251231';'';1;'20250101')|SELECT sum("AMOUNT") FROM entries WHERE "ASSET_ACC" = '57200001' AND "DATE" BETWEEN '20250101' AND '20251231';
partial months at both ends|B#=AcGetBalance('57200001';'20250315';'';1;'20250110')|SELECT sum("AMOUNT") FROM entries WHERE "ASSET_ACC" = '57200001' AND "DATE" BETWEEN '20250110' AND '20250315';
group code, year|B#=AcGetBalance('572';'20251231';'';1;'20250101')|SELECT sum("AMOUNT") FROM entries WHERE "ASSET_ACC" LIKE '572%' AND "DATE" BETWEEN '20250101' AND '20251231';
next account, partial range|A$=AcGetAccount$('43000001';'20250110';'20250315';2)|SELECT min("ASSET_ACC") FROM entries WHERE "ASSET_ACC" > '43000001' AND "DATE" BETWEEN '20250110' AND '20250315';
CASES
