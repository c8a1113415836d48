#!/usr/bin/env bash
# The sample company's relational-update rules (CORELUPSQL.DAT) as the
# ledger runs them, and its journal walked with FILESELECT and StatMove: a journal line posted by RC_INSERT moves its account's
# total and creates the month's totals of its subaccount and its 3-digit
# account with the amount (not NULL); RC_DELETE of the same line moves them
# back; a line whose rule fails is not written at all. Exit 77 (skipped)
# without a cluster.
set -u
ledger=$(realpath "$1") appctl=$(realpath "$2")
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${PGHOST:-}" ] || [ -z "${PGPORT:-}" ] || [ -z "${PGUSER:-}" ]; then
  echo "skipped: no private cluster (eval \"\$(scripts/pgcluster.sh start)\")"; exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/qvrules.XXXXXX")
dir=$work/inst company=samplerules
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
state() {
  q "SELECT 'acc ' || \"CUR_PASSIVE\" FROM accounts WHERE \"CODE\" = '57200001'
     UNION ALL (SELECT rtrim(\"ACC.\") || ' ' || coalesce(\"P_EXPIRED\"::text, 'NULL') FROM totals
                WHERE \"DATE\" = '20260301' ORDER BY \"ACC.\" DESC)
     UNION ALL SELECT 'lines ' || count(*) FROM entries WHERE \"ENTRY\" = 999" | tr '\n' ';'
}

"$root/scripts/sample-company.sh" -d "$dir" -c $company remove >/dev/null 2>&1
"$root/scripts/sample-company.sh" -d "$dir" -c $company create >"$work/create.txt" 2>&1 || {
  cat "$work/create.txt"; echo "FAIL the sample company was not created"; exit 1; }
acc=$(q "SELECT \"CUR_PASSIVE\" FROM accounts WHERE \"CODE\" = '57200001'")
after=$(q "SELECT \"CUR_PASSIVE\" + 100 FROM accounts WHERE \"CODE\" = '57200001'")
check no_march_totals "$(state)" "acc $acc;lines 0;"

cat > "$dir/docs/post.prx" <<'PRX'
ST=FILELOCATE('NEW';'entries')
DATE{entries}='20260315'
ENTRY{entries}=999
LINE_NO{entries}=1
TYPE{entries}='N'
PASS_ACC{entries}='57200001'
AMOUNT{entries}=100
RC_INSERT 'entries'
END
PRX
run post.prx
check post_exit "$?" 0
check posted "$(state)" "acc $after;57200001 100.00;572 100.00;lines 1;"

cat > "$dir/docs/unpost.prx" <<'PRX'
ST=FILEFIND('20260315   999';'entries';1;1)
RC_DELETE 'entries'
END
PRX
run unpost.prx
check unpost_exit "$?" 0
check unposted "$(state)" "acc $acc;57200001 0.00;572 0.00;lines 0;"

# A rule that fails (the account's total refused by the server: 162, the
# program's exit status) leaves no line and no total changed.
q "ALTER TABLE accounts ADD CONSTRAINT small CHECK (\"CUR_PASSIVE\" < 1000000)" >/dev/null
sed -i 's/AMOUNT{entries}=100/AMOUNT{entries}=5000000/' "$dir/docs/post.prx"
run post.prx
check failing_rule_exit "$?" 162
check nothing_written "$(state)" "acc $acc;57200001 0.00;572 0.00;lines 0;"

# StatMove walks the journal (the current file of the selection) in
# batches; the ledger's procedure counts the lines and the amounts.
cat > "$dir/docs/walk.prx" <<'PRX'
N=0
S#=0
FILESELECT 'entries'
ST=StatMove('NEW')
DO_WHILE ST==0
  N=N+1
  S#=S#+AMOUNT{}
  ST=StatMove('NXT';'';'99999999')
LOOP
WRITE('walk.txt';-3;FN$TRIM(N)+' '+FN$TRIM(ST)+' '+FN$TRIM(S#))
END
PRX
run walk.prx
check walk_exit "$?" 0
read -r n st sum < "$dir/docs/walk.txt"
check walk_lines "$n $st" "$(q "SELECT count(*) FROM entries") 2"
check walk_amounts "$(awk -v a="$sum" -v b="$(q "SELECT sum(\"AMOUNT\") FROM entries")" 'BEGIN { print (a - b < 0.005 && b - a < 0.005) }')" 1

[ $fails -eq 0 ] || { echo "$fails case(s) failed"; exit 1; }
