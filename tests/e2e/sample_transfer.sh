#!/usr/bin/env bash
# Transfers as the ledger runs them in a procedure: EXPORT of the sample
# company's accounts to a delimited file, then, with one account deleted
# on the server, IMPORT of the same file brings back exactly that account
# (the others exist and are left alone); a second IMPORT transfers nothing
# (_STAT 127); an IMPORT of a missing file fails with 164 and creates no
# file. Exit 77 (skipped) without a cluster.
set -u
ledger=$(realpath "$1") appctl=$(realpath "$2")
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${PGHOST:-}" ] || [ -z "${PGPORT:-}" ] || [ -z "${PGUSER:-}" ]; then
  echo "skipped: no private cluster (eval \"\$(scripts/pgcluster.sh start)\")"; exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/qvtransfer.XXXXXX")
dir=$work/inst company=sampletransfer
export QV_APPCTL=$appctl
trap '"$root/scripts/sample-company.sh" -d "$dir" -c $company remove >/dev/null 2>&1; rm -rf "$work"' EXIT
fails=0
fail() { echo "FAIL $*"; fails=$((fails+1)); }
check() {  # name got wanted
  if [ "$2" = "$3" ]; then echo "ok   $1"; else fail "$1: '$2', wanted '$3'"; fi
}
q() { PGCLIENTENCODING=UTF8 psql -X -q -At -d $company -c "$1" 2>&1; }
run() {  # procedure
  (cd "$dir/docs" && QV_UI=headless "$ledger" "/RUN:'PrcExec $1'" </dev/null >"$work/$1.out" 2>"$work/$1.err")
}

"$root/scripts/sample-company.sh" -d "$dir" -c $company remove >/dev/null 2>&1
"$root/scripts/sample-company.sh" -d "$dir" -c $company create >"$work/create.txt" 2>&1 || {
  cat "$work/create.txt"; echo "FAIL the sample company was not created"; exit 1; }
q "CREATE TABLE accounts_before AS SELECT * FROM accounts" >/dev/null
rows=$(q "SELECT count(*) FROM accounts")

cat > "$dir/docs/out.prx" <<PRX
EXPORT 'FILE=accounts:TARPATH\$="$work/accounts.csv"',32
WRITE('out.txt';-3;FN\$TRIM(_STAT+1000)+' '+FN\$TRIM(_COUNT+1000))
END
PRX
run out.prx
check export_exit "$?" 0
check export_stat "$(cat "$dir/docs/out.txt")" "1000 $((rows + 1000))"
check export_lines "$(grep -c $'\r$' "$work/accounts.csv")" "$rows"

q "DELETE FROM accounts WHERE \"CODE\" = '57200001'" >/dev/null
cat > "$dir/docs/in.prx" <<PRX
IMPORT 'FILE=accounts:TARPATH\$="$work/accounts.csv"',32
WRITE('in.txt';-3;FN\$TRIM(_STAT+1000)+' '+FN\$TRIM(_COUNT+1000))
END
PRX
run in.prx
check import_exit "$?" 0
check import_stat "$(cat "$dir/docs/in.txt")" "1000 1001"
check tables_equal "$(q "SELECT count(*) FROM ((SELECT * FROM accounts EXCEPT SELECT * FROM accounts_before)
                         UNION ALL (SELECT * FROM accounts_before EXCEPT SELECT * FROM accounts)) d")" 0
run in.prx
check again_stat "$(cat "$dir/docs/in.txt")" "1127 1000"

cat > "$dir/docs/none.prx" <<PRX
IMPORT 'FILE=accounts:TARPATH\$="$work/none.csv"',32
END
PRX
run none.prx
check missing_exit_fails "$([ $? -ne 0 ] && echo yes)" yes
check missing_not_created "$([ -e "$work/none.csv" ] && echo created || echo absent)" absent

[ $fails -eq 0 ] || { echo "$fails case(s) failed"; exit 1; }
