#!/usr/bin/env bash
# The year closing of the sample company, its undo, the regeneration of
# balances and the renumbering of entries, run as the ledger's capture
# programs (COCIERRE.PPN) from answer files, headless. The tables are
# dumped before and after and compared; the closing log and the SQL log
# (_TRACE 4) are read. Exit 77 (skipped) without a cluster.
set -u
ledger=$(realpath "$1") appctl=$(realpath "$2")
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${PGHOST:-}" ] || [ -z "${PGPORT:-}" ] || [ -z "${PGUSER:-}" ]; then
  echo "skipped: no private cluster (eval \"\$(scripts/pgcluster.sh start)\")"; exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/qvclose.XXXXXX")
dir=$work/inst company=sampleclose
export QV_APPCTL=$appctl LC_ALL=C.UTF-8
trap '"$root/scripts/sample-company.sh" -d "$dir" -c $company remove >/dev/null 2>&1; rm -rf "$work"' EXIT
fails=0
fail() { echo "FAIL $*"; fails=$((fails+1)); }
check() {  # name got wanted
  if [ "$2" = "$3" ]; then echo "ok   $1"; else fail "$1: '$2', wanted '$3'"; fi
}
q() { PGCLIENTENCODING=UTF8 psql -X -q -At -v ON_ERROR_STOP=1 -d $company -c "$1" 2>&1; }
# The tables the actions touch, whole and in a fixed order.
dump() {
  # A sum that is NULL reads as 0 everywhere (a row the posting rules
  # create has the other side NULL, the loader writes 0).
  for t in entries accounts registry; do
    echo "== $t"
    q "COPY (SELECT * FROM \"$t\" ORDER BY 1, 2, 3, 4, 5) TO STDOUT"
  done
  echo "== totals"
  q "COPY (SELECT \"ACC.\", \"DATE\", \"ACC_ID\", COALESCE(\"P_EXPIRED\", 0)::numeric(16, 2), COALESCE(\"A_EXPIRED\", 0)::numeric(16, 2) FROM totals
           ORDER BY 1, 2, 3) TO STDOUT"
}
# The status the action ended with, as its message box says it.
said() { sed -n '2{s/^    //;s/^Error [A-Za-z_]*: //;p}' "$work/$1.err"; }
fape() { tr -d '\r' < "$dir/data/COCLCUSR.${PGHOST//\//_}.$company.DAT"; }
# run NAME ANSWERS...: the program command and its answers, replayed
# (with the key script $keys when set).
keys=""
run() {
  local name=$1; shift
  printf '%s\r\n' "$@" > "$work/$name.in"
  printf '%s\n' "$keys" > "$work/$name.keys"
  (cd "$dir/docs" && QV_UI=headless QV_KEYS="$work/$name.keys" "$ledger" "/RUN:'ExpEval 1'" "/INPUT:'$work/$name.in'" /TRACE:4 \
     </dev/null >"$work/$name.out" 2>"$work/$name.err")
  rc=$?
  cp "$dir/docs/COlog.txt" "$work/$name.sql" 2>/dev/null
  rm -f "$dir/docs/COlog.txt"
}
# The balance of every account over 2025 from the journal, those not 0.
open_2025() {
  q "SELECT a, sum(c) - sum(d) FROM (
       SELECT \"PASS_ACC\" a, \"AMOUNT\" c, 0 d FROM entries WHERE \"DATE\" BETWEEN '20250101' AND '20251231' AND \"PASS_ACC\" IS NOT NULL
       UNION ALL SELECT \"ASSET_ACC\", 0, \"AMOUNT\" FROM entries WHERE \"DATE\" BETWEEN '20250101' AND '20251231' AND \"ASSET_ACC\" IS NOT NULL) x
     GROUP BY a HAVING sum(c) <> sum(d) ORDER BY a"
}
"$root/scripts/sample-company.sh" -d "$dir" -c $company remove >/dev/null 2>&1
"$root/scripts/sample-company.sh" -d "$dir" -c $company create >"$work/create.txt" 2>&1 || {
  cat "$work/create.txt"; echo "FAIL the sample company was not created"; exit 1; }
dump > "$work/before.txt"
balances_before=$(open_2025)
closing=("Accept COCIERRE,1" "'20251231','20260101','0','0','0','1','1','1'")

# 1. Closing 2025.
run close "${closing[@]}"
check close_said "$(said close)" "Process Completed Succesfully"
log=$(tr -d '\r' < "$dir/docs/CLOSEYEAR.LOG" | grep '^Step#')
check close_log "$(echo "$log")" "Step#1. Amortization Cancelled by user
Step#2. Stocks Cancelled by user
Step#3. Taxes Cancelled by user
Step#4. Loss & Profits Process in progress.....
Step#4. Loss & Profits Process Completed Succesfully
Step#5. Reset Accounts Process in progress.....
Step#5. Reset Accounts Process Completed Succesfully
Step#6. Close Year Process in progress.....
Step#6. Close Year Process Completed Succesfully
Step#7. Open Year Process in progress.....
Step#7. Open Year Process Completed Succesfully
Step#8. Set account balances Process in progress.....
Step#8. Set account balances Process Completed Succesfully"
check fape_moved "$(fape)" "FAPE\$='20260101'"
# Regularization: every group 6 and 7 account at 0 with the lines of
# 20251231 before the closing lines; the net into 12900000.
check lowi_zero "$(q "SELECT count(*) FROM (SELECT a FROM (
     SELECT \"PASS_ACC\" a, \"AMOUNT\" c, 0 d FROM entries WHERE \"TYPE\" <> 'C' AND \"DATE\" <= '20251231' AND \"PASS_ACC\" IS NOT NULL
     UNION ALL SELECT \"ASSET_ACC\", 0, \"AMOUNT\" FROM entries WHERE \"TYPE\" <> 'C' AND \"DATE\" <= '20251231' AND \"ASSET_ACC\" IS NOT NULL) x
   WHERE a < '8' AND a >= '6' GROUP BY a HAVING sum(c) <> sum(d)) y")" 0
net=$(echo "$balances_before" | awk -F'|' '$1 >= "6" && $1 < "8" { s += $2 } END { printf "%.2f", s }')
check lowi_net "$(q "SELECT sum(COALESCE(CASE WHEN \"PASS_ACC\" = '12900000' THEN \"AMOUNT\" END, 0)) - sum(COALESCE(CASE WHEN \"ASSET_ACC\" = '12900000' THEN \"AMOUNT\" END, 0)) FROM entries WHERE \"TYPE\" = 'R'")" "$net"
check lowi_lines_dated "$(q "SELECT DISTINCT \"DATE\" FROM entries WHERE \"TYPE\" = 'R'")" 20251231
# Closing: every account at 0 on 31 December.
check closed_zero "$(open_2025)" ""
# Opening: the lines of 1 January mirror the closing lines.
check opening_mirrors "$(q "SELECT count(*) FROM (
   SELECT COALESCE(\"PASS_ACC\", '') p, COALESCE(\"ASSET_ACC\", '') a, \"AMOUNT\" FROM entries WHERE \"TYPE\" = 'C' AND \"DATE\" = '20251231'
   EXCEPT SELECT COALESCE(\"ASSET_ACC\", ''), COALESCE(\"PASS_ACC\", ''), \"AMOUNT\" FROM entries WHERE \"TYPE\" = 'A' AND \"DATE\" = '20260101') x")" 0
check opening_count "$(q "SELECT (SELECT count(*) FROM entries WHERE \"TYPE\" = 'A' AND \"DATE\" = '20260101') = (SELECT count(*) FROM entries WHERE \"TYPE\" = 'C')")" t
# Every opening balance equals the closing balance (balance accounts:
# 1 to 5; groups 6 and 7 were regularized, so they open at nothing).
check opening_equals "$(q "SELECT a, sum(c) - sum(d) FROM (
     SELECT \"PASS_ACC\" a, \"AMOUNT\" c, 0 d FROM entries WHERE \"DATE\" = '20260101' AND \"TYPE\" = 'A' AND \"PASS_ACC\" IS NOT NULL
     UNION ALL SELECT \"ASSET_ACC\", 0, \"AMOUNT\" FROM entries WHERE \"DATE\" = '20260101' AND \"TYPE\" = 'A' AND \"ASSET_ACC\" IS NOT NULL) x
   GROUP BY a HAVING sum(c) <> sum(d) ORDER BY a")" "$(q "SELECT a, sum(c) - sum(d) FROM (
     SELECT \"PASS_ACC\" a, \"AMOUNT\" c, 0 d FROM entries WHERE \"DATE\" <= '20251231' AND \"TYPE\" <> 'C' AND \"PASS_ACC\" IS NOT NULL
     UNION ALL SELECT \"ASSET_ACC\", 0, \"AMOUNT\" FROM entries WHERE \"DATE\" <= '20251231' AND \"TYPE\" <> 'C' AND \"ASSET_ACC\" IS NOT NULL) x
   GROUP BY a HAVING sum(c) <> sum(d) ORDER BY a")"
# The accounts hold the totals of the new year (2026 on).
check account_totals "$(q "SELECT count(*) FROM accounts a WHERE length(rtrim(a.\"CODE\")) = 8 AND (
     a.\"CUR_PASSIVE\" <> COALESCE((SELECT sum(\"AMOUNT\") FROM entries WHERE \"PASS_ACC\" = a.\"CODE\" AND \"DATE\" >= '20260101'), 0)
  OR a.\"CUR_ASSETS\" <> COALESCE((SELECT sum(\"AMOUNT\") FROM entries WHERE \"ASSET_ACC\" = a.\"CODE\" AND \"DATE\" >= '20260101'), 0))")" 0
# The whole closing is one transaction: one START, one COMMIT.
check one_transaction "$(grep -ciE '^(START TRANSACTION|BEGIN)' "$work/close.sql") $(grep -ciE '^COMMIT' "$work/close.sql")" "1 1"
# The trial balance of 2025 as the totals selector 0 reads it (the
# regularization and closing rows left out) is the year as it stood.
check trial_selector0 "$(q "SELECT rtrim(\"ACC.\"), sum(\"P_EXPIRED\") - sum(\"A_EXPIRED\") FROM totals
   WHERE \"DATE\" BETWEEN '20250101' AND '20251231' AND \"ACC_ID\" < 50 AND length(rtrim(\"ACC.\")) = 8
   GROUP BY 1 HAVING sum(\"P_EXPIRED\") <> sum(\"A_EXPIRED\") ORDER BY 1")" "$balances_before"
after_close=$(dump)

# 2. Undo of the closing: the tables as they were before it, and FAPE$.
run undo "Accept COCIERRE,2" "'20251231'"
check undo_said "$(said undo)" "Process Completed Succesfully"
dump > "$work/undone.txt"
check undo_restores "$(diff "$work/before.txt" "$work/undone.txt" | head -5)" ""
check undo_fape "$(fape)" "FAPE\$='20250101'"
check undo_one_transaction "$(grep -ciE '^(START TRANSACTION|BEGIN)' "$work/undo.sql") $(grep -ciE '^COMMIT' "$work/undo.sql")" "1 1"
# The deletes ran the rules with -1: a DELETE for every line the closing
# wrote, and the accounts moved back on the server.
check undo_deletes "$(grep -c 'DELETE FROM ONLY "entries"' "$work/undo.sql")" "$(grep -c '^DATE{entries}' "$dir/docs/CLOSEYEAR.LOG")"
check undo_rules "$(grep -c 'UPDATE ONLY "accounts"' "$work/undo.sql" | awk '{ print ($1 > 0) }')" 1
# Variants of the programs: record src of COCIERRE.PPN as record n with
# its lines changed by a sed script.
variant() {  # src n sed-script
  sed -n "s/^$(printf '%2d' "$1") /$(printf '%2d' "$2") /p" "$dir/docs/COCIERRE.PPN" | sed "$3" >> "$dir/docs/COCIERRE.PPN"
}
same_as_before() {  # name
  dump > "$work/$1.dump"
  check "$1_unchanged" "$(diff "$work/before.txt" "$work/$1.dump" | head -5)" ""
  check "$1_fape" "$(fape)" "FAPE\$='20250101'"
}

# 3. An OPEN step that writes no line fails with 127: nothing stays written.
variant 1 5 "s/OPEN.RD_COND\\$=.*/OPEN.RD_COND\$=\"1==0\"/"
run noopen "Accept COCIERRE,5" "'20251231','20260101','0','0','0','1','1','1'"
check noopen_said "$(said noopen)" "Out of Data"
# A step that failed with 122 or more: the later ones only advance the
# progress, they are not logged.
check noopen_log "$(tr -d '\r' < "$dir/docs/CLOSEYEAR.LOG" | grep '^Step#[78]')" "Step#7. Open Year Process in progress.....
Step#7. Open Year Out of Data"
check noopen_rollback "$(grep -ciE '^ROLLBACK' "$work/noopen.sql")" 1
same_as_before noopen

# 4. A cancel in the progress window, in a real terminal: step 1's
#    procedure writes an amortization line and then works on; Esc there
#    cancels the closing, and the line is gone with everything else.
if command -v tmux >/dev/null; then
  cat > "$dir/docs/COAMORT.PRC" <<'PRC'
ST=FILELOCATE('NEW';'entries')
DATE{entries}='20251231'
ENTRY{entries}=900
LINE_NO{entries}=1
TYPE{entries}='N'
ASSET_ACC{entries}='68100000'
AMOUNT{entries}=500
RC_INSERT 'entries'
WRITE('amort.txt';-3;'written')
I=0
DO_WHILE I<100000000
  I=I+1
LOOP
END
PRC
  printf '%s\r\n' "Accept COCIERRE,1" "'20251231','20260101','1','0','0','1','1','1'" > "$work/cancel.in"
  sock=$work/tmux.sock term=tmux
  T() { tmux -S "$sock" -f /dev/null "$@"; }
  T new-session -d -s ui -x 100 -y 30 \
    "cd '$dir/docs' && QV_UI=terminal '$ledger' \"/RUN:'ExpEval 1'\" \"/INPUT:'$work/cancel.in'\" /TRACE:4 2>'$work/cancel.err'; echo \$? > '$work/cancel.rc'; sleep 1"
  for _ in $(seq 400); do [ -s "$dir/docs/amort.txt" ] && break; sleep 0.05; done
  check cancel_procedure_wrote "$(cat "$dir/docs/amort.txt" 2>/dev/null)" written
  T send-keys -t ui Escape
  # The status box waits for a key: Enter until the program has ended.
  for _ in $(seq 200); do [ -s "$work/cancel.rc" ] && break; sleep 0.1; T send-keys -t ui Enter 2>/dev/null; done
  T kill-server 2>/dev/null
  mv "$dir/docs/COlog.txt" "$work/cancel.sql" 2>/dev/null
  check cancel_rollback "$(grep -c '^ROLLBACK' "$work/cancel.sql")" 1
  check cancel_log "$(tr -d '\r' < "$dir/docs/CLOSEYEAR.LOG" | grep '^Step#' | tr '\n' '|')" \
    "Step#1. Amortization Process in progress.....|Step#1. Amortization User Canceled|"
  same_as_before cancel
  rm -f "$dir/docs/amort.txt"
else
  echo "skipped cancel: no tmux"
fi

# 5. A section without WR_EXP$: 163 with "WR_EXP$ Not defined"; nothing
#    written. Step 1 runs its procedure when switched on.
variant 1 6 "/WR_EXP\\$=/d"
printf 'WRITE(%s;-3;%s)\r\n' "'amort.txt'" "'ran'" > "$dir/docs/COAMORT.PRC"
run nowrexp "Accept COCIERRE,6" "'20251231','20260101','1','0','0','1','1','1'"
check nowrexp_said "$(said nowrexp)" "WR_EXP\$ Not defined"
check amort_ran "$(cat "$dir/docs/amort.txt" 2>/dev/null)" ran
check nowrexp_log "$(tr -d '\r' < "$dir/docs/CLOSEYEAR.LOG" | grep '^Step#' | sed -n '1p;$p')" "Step#1. Amortization Process in progress.....
Step#4. Loss & Profits BADINPUTDATA"
same_as_before nowrexp

# 6. Regeneration after deleting the period totals of 2025: the totals
#    (and the accounts) come back exactly.
q "DELETE FROM totals WHERE \"DATE\" BETWEEN '20250101' AND '20251231'" >/dev/null
q "UPDATE accounts SET \"CUR_PASSIVE\" = 0, \"CUR_ASSETS\" = 0" >/dev/null
run regen "Accept COCIERRE,3" "'20250101','20251231'"
check regen_said "$(said regen)" "Process Completed Succesfully"
check regen_one_transaction "$(grep -ciE '^(START TRANSACTION|BEGIN)' "$work/regen.sql") $(grep -ciE '^COMMIT' "$work/regen.sql")" "1 1"
same_as_before regen

# 7. Renumbering: entries 1, 1, 3, 3, 7 of one day become 1, 1, 2, 2, 3 and
#    their registry rows follow them.
q "INSERT INTO entries (\"DATE\",\"ENTRY\",\"LINE_NO\",\"TYPE\",\"PASS_ACC\",\"ASSET_ACC\",\"AMOUNT\") VALUES
   ('20270105',1,1,'N','57000000',NULL,10),('20270105',1,2,'N',NULL,'60000000',10),
   ('20270105',3,1,'N','57000000',NULL,20),('20270105',3,2,'N',NULL,'60000000',20),
   ('20270105',7,1,'N','57000000',NULL,30);
   INSERT INTO registry (\"KIND\",\"SERIES\",\"DOC\",\"N_LINE\",\"DATE\",\"ENTRY\") VALUES
   ('E','T',1,1,'20270105',1),('E','T',3,1,'20270105',3),('E','T',7,1,'20270105',7),('E','T',8,1,'20270106',7)" >/dev/null
run renumber "Accept COCIERRE,4" "'20270105','20270105','1'"
check renumber_said "$(said renumber)" "Process Completed Succesfully"
check renumbered "$(q "SELECT string_agg(\"ENTRY\"::text, ',' ORDER BY \"ENTRY\", \"LINE_NO\") FROM entries WHERE \"DATE\" = '20270105'")" "1,1,2,2,3"
check registry_follows "$(q "SELECT string_agg(\"DOC\" || ':' || \"ENTRY\", ',' ORDER BY \"DATE\", \"DOC\") FROM registry WHERE \"SERIES\" = 'T'")" "1:1,3:2,7:3,8:7"
# On an index out of number order (key 2, the credit account), a day
# whose later entry already holds the number wanted is left alone (124)
# and the run goes on after its numbers.
variant 4 7 '$a\\ 7 INDEX%=2'
q "INSERT INTO entries (\"DATE\",\"ENTRY\",\"LINE_NO\",\"TYPE\",\"PASS_ACC\",\"AMOUNT\") VALUES
   ('20270201',9,1,'N','10000000',1),('20270201',5,1,'N','20000000',1),('20270202',12,1,'N','10000000',1)" >/dev/null
run renumber2 "Accept COCIERRE,7" "'20270201','20270202','5'"
check renumber_kept_said "$(said renumber2)" "Undef.Warning"
check renumber_kept "$(q "SELECT string_agg(\"DATE\" || ':' || \"ENTRY\", ',' ORDER BY \"DATE\", \"ENTRY\") FROM entries WHERE \"DATE\" BETWEEN '20270201' AND '20270202'")" "20270201:5,20270201:9,20270202:10"
[ $fails -eq 0 ] || { echo "$fails case(s) failed"; exit 1; }
