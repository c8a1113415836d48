#!/usr/bin/env bash
# Walking 100,000 journal lines of the sample company, from a procedure run
# by `ledger`: with StatMove (batch scan, 512 rows a statement) against psql
# reading the same rows at once, and the first 2,000 of them with
# FILELOCATE NXT (single-row moves: each is a statement over the whole
# table, so a walk of them all grows with the square of the rows); and posting 1,000 lines by RC_INSERT with the sample's rules
# (each moves two totals and the account) against the same inserts without
# rules. Prints seconds. Needs the private cluster in the environment
# (eval "$(scripts/pgcluster.sh start)") and appctl and ledger built.
# Usage: bench/scan_walk.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-$here/../build}")
ledger=$build/apps/ledger/ledger
[ -x "$ledger" ] && [ -x "$build/apps/appctl/appctl" ] || { echo "build ledger and appctl in $build first"; exit 2; }
[ -n "${PGHOST:-}" ] || { echo "no private cluster in the environment"; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/qvbench.XXXXXX")
company=scanbench
export QV_APPCTL=$build/apps/appctl/appctl
trap '"$here/../scripts/sample-company.sh" -d "$work/inst" -c $company remove >/dev/null 2>&1; rm -rf "$work"' EXIT
"$here/../scripts/sample-company.sh" -d "$work/inst" -c $company create >/dev/null 2>&1
cd "$work/inst/docs"
q() { psql -X -q -At -d $company -c "$1"; }
q "INSERT INTO entries (\"DATE\",\"ENTRY\",\"LINE_NO\",\"TYPE\",\"PASS_ACC\",\"AMOUNT\")
   SELECT to_char(date '2024-01-01' + (i / 300), 'YYYYMMDD'), 100000 + i / 3, i % 3, 'N', '57200001', 1
   FROM generate_series(1, 100000) i"
rows=$(q "SELECT count(*) FROM entries")

cat > statmove.prx <<'PRX'
N#=0
FILESELECT 'entries'
ST=StatMove('NEW')
DO_WHILE ST==0
  N#=N#+1
  ST=StatMove('NXT';'';'99999999')
LOOP
WRITE('n.txt';-3;FN$TRIM(N#))
END
PRX
cat > locate.prx <<'PRX'
N#=0
ST=FILELOCATE('TOP';'entries')
DO_WHILE ST==0&&N#<2000
  N#=N#+1
  ST=FILELOCATE('NXT';'entries')
LOOP
WRITE('n.txt';-3;FN$TRIM(N#))
END
PRX
cat > post.prx <<'PRX'
I=0
DO_WHILE I<1000
  ST=FILELOCATE('NEW';'entries')
  DATE{entries}='20260315'
  ENTRY{entries}=999
  LINE_NO{entries}=I
  TYPE{entries}='N'
  PASS_ACC{entries}='57200001'
  AMOUNT{entries}=1
  RC_INSERT 'entries'
  I=I+1
LOOP
END
PRX

timed() {  # label command...
  local t0 t1
  t0=$(date +%s.%N); "${@:2}" >/dev/null 2>&1 </dev/null || { echo "failed: $1" >&2; exit 1; }; t1=$(date +%s.%N)
  printf '%-44s %8.2f s\n' "$1" "$(echo "$t1 - $t0" | bc -l)"
}
run() { QV_UI=headless "$ledger" "/RUN:'PrcExec $1'"; }
echo "rows in entries: $rows"
timed "StatMove NXT (batches of 512)" run statmove.prx
echo "  visited: $(cat n.txt)"
timed "FILELOCATE NXT, 2,000 rows (single-row moves)" run locate.prx
echo "  visited: $(cat n.txt)"
timed "psql: the same rows in key order" q "SELECT * FROM entries ORDER BY \"DATE\",\"ENTRY\",\"LINE_NO\""
timed "1,000 RC_INSERT with the sample's rules" run post.prx
q "DELETE FROM entries WHERE \"ENTRY\" = 999" >/dev/null
mv CORELUPSQL.DAT CORELUPSQL.off
timed "1,000 RC_INSERT without rules" run post.prx
