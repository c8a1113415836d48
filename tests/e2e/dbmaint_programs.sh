#!/usr/bin/env bash
# The programs Copy and Reorg as the ledger runs them, headless, their
# dialogs answered from answer files: a backup of every table of the
# sample company into the folder given, a restore of one table from its
# file, an index rebuild of one chosen table, and what nothing chosen or a
# file named after no table give. Exit 77 (skipped) without a cluster.
set -u
ledger=$(realpath "$1") appctl=$(realpath "$2")
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${PGHOST:-}" ] || [ -z "${PGPORT:-}" ] || [ -z "${PGUSER:-}" ]; then
  echo "skipped: no private cluster (eval \"\$(scripts/pgcluster.sh start)\")"; exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/qvdbm.XXXXXX")
dir=$work/inst company=sampledbm
export QV_APPCTL=$appctl LC_ALL=C.UTF-8
trap '"$root/scripts/sample-company.sh" -d "$dir" -c $company remove >/dev/null 2>&1; rm -rf "$work"' EXIT
fails=0
fail() { echo "FAIL $*"; fails=$((fails+1)); }
check() {  # name got wanted
  if [ "$2" = "$3" ]; then echo "ok   $1"; else fail "$1: '$2', wanted '$3'"; fi
}
q() { PGCLIENTENCODING=WIN1252 psql -X -q -At -v ON_ERROR_STOP=1 -d $company -c "$1" 2>&1; }
# run NAME LINES...: the program command and its answers, replayed.
run() {
  local name=$1; shift
  printf '%s\r\n' "$@" > "$work/$name.in"
  (cd "$dir/docs" && QV_UI=headless "$ledger" "/RUN:'ExpEval 1'" "/INPUT:'$work/$name.in'" /TRACE:4 \
     </dev/null >"$work/$name.out" 2>"$work/$name.err")
  mv "$dir/docs/COlog.txt" "$work/$name.sql" 2>/dev/null || : > "$work/$name.sql"
}
said() { sed -n '2{s/^    //;s/^Error [A-Za-z_]*\(([A-Za-z_]*)\)\{0,1\}: //;p}' "$work/$1.err"; }
sent() { tr -d '\r' < "$work/$1.sql" | grep -v '^connect ' | sed 's/ [0-9]*$//'; }

"$root/scripts/sample-company.sh" -d "$dir" -c $company remove >/dev/null 2>&1
"$root/scripts/sample-company.sh" -d "$dir" -c $company create >"$work/create.txt" 2>&1 || {
  cat "$work/create.txt"; echo "FAIL the sample company was not created"; exit 1; }
tables=$(q "SELECT tablename FROM pg_tables WHERE schemaname = 'public' ORDER BY tablename COLLATE \"C\"")

# 1. Copy 0: the folder dialog proposes the backup folder of the
#    connection; the answer's folder gets one file per table, each what
#    psql's \copy writes; success is told.
run backup "Copy 0" "'$work/bk'"
check backup_said "$(said backup)" "Process Completed Succesfully"
check backup_files "$(ls "$work/bk" | tr '\n' ' ')" "$(echo $tables | tr ' ' '\n' | sort | tr '\n' ' ')"
diffs=0
for t in $tables; do
  PGCLIENTENCODING=WIN1252 psql -X -q -d $company -c "\\copy \"$t\" to stdout" > "$work/psql_$t"
  cmp -s "$work/psql_$t" "$work/bk/$t" || diffs=$((diffs+1))
done
check backup_bytes "$diffs" 0
check backup_snapshot "$(sent backup | grep -c 'REPEATABLE READ READ ONLY')" 1
# The folder proposed is Backups/<host>/<database> under the current one,
# created when missing.
check backup_folder "$(ls -d "$dir/docs/Backups/"*/$company 2>/dev/null | wc -l)" 1

# 2. Nothing chosen: 122, nothing written.
run backup_none "Copy 0" "''"
check backup_none_said "$(said backup_none)" ""
check backup_none_sent "$(sent backup_none | grep -c COPY)" 0

# 3. Copy 1: the table a file is named after comes back as the file.
q "DELETE FROM concepts WHERE \"CODE\" > '005'" >/dev/null
run restore "Copy 1" "'$work/bk/concepts'"
check restore_said "$(said restore)" "Process Completed Succesfully"
PGCLIENTENCODING=WIN1252 psql -X -q -d $company -c "\\copy concepts to stdout" > "$work/concepts.now"
check restore_equal "$(cmp -s "$work/concepts.now" "$work/bk/concepts" && echo same)" same
check restore_sent "$(sent restore | grep -E '^(START|DELETE|COPY|COMMIT)' | tr '\n' '|')" \
  'START TRANSACTION;|DELETE FROM ONLY "concepts";|COPY "concepts" FROM STDIN;|COMMIT;|'
# A file named after no table: 163, nothing sent.
cp "$work/bk/concepts" "$work/nosuch"
run restore_none "Copy 1" "'$work/nosuch'"
check restore_none_said "$(said restore_none)" "No table is named nosuch"
check restore_none_sent "$(sent restore_none | grep -cE '^(DELETE|COPY)')" 0

# 4. Reorg: REINDEX is the table owner's. When the company's user does not
#    own the table (appctl makes the owner the administrator when the user
#    existed before the company), it is refused with the server's word
#    (162) and nothing else is sent.
if [ "$(q "SELECT tableowner FROM pg_tables WHERE tablename = 'entries'")" != contable ]; then
  run reorg_user "Reorg" "'entries'"
  check reorg_user_said "$(said reorg_user)" "must be owner of table entries"
  check reorg_user_sent "$(sent reorg_user | grep -c REINDEX)" 1
fi
# The owner: the table chosen (by its name or its number in the list)
# gets two REINDEX TABLE, its rows counted before and after; nothing
# chosen gives 122 and sends nothing.
cp "$dir/docs/sqlusrprm.dat" "$work/user.dat"
printf '%s,%s,%s,' "$PGHOST" "$company" "$PGUSER" > "$dir/docs/sqlusrprm.dat"
run reorg "Reorg" "'entries'"
check reorg_said "$(said reorg)" "Process Completed Succesfully"
check reorg_sent "$(sent reorg | grep -E 'REINDEX|COUNT' | tr '\n' '|')" \
  'SELECT COUNT(*) FROM ONLY "entries";|REINDEX TABLE "entries";|REINDEX TABLE "entries";|SELECT COUNT(*) FROM ONLY "entries";|'
n=$(echo "$tables" | grep -n '^totals$' | cut -d: -f1)
run reorg_n "Reorg" "$n"
check reorg_by_number "$(sent reorg_n | grep -c 'REINDEX TABLE "totals"')" 2
run reorg_none "Reorg" "0"
check reorg_none_said "$(said reorg_none)" ""
check reorg_none_sent "$(sent reorg_none | grep -c REINDEX)" 0
cp "$work/user.dat" "$dir/docs/sqlusrprm.dat"
[ $fails -eq 0 ] || { echo "$fails case(s) failed"; exit 1; }
