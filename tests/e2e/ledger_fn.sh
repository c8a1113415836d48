#!/usr/bin/env bash
# The ledger's accounting functions against the sample company, called from
# procedures as a user's script calls them: every balance equals the sum of
# the journal lines for the same account and range (whole months, partial
# months, both ends in one month, an entry bound, group codes, each kind);
# the SQL log shows each part of a range read once; AcGetAccount$ walks the
# accounts with movements; AcFullBalance of a year gives its lines and
# their parents and, 128 elements higher, the previous year's; two
# instances drawing an entry number at once get different numbers. Exit 77
# (skipped) without a cluster.
set -u
ledger=$(realpath "$1") appctl=$(realpath "$2")
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${PGHOST:-}" ] || [ -z "${PGPORT:-}" ] || [ -z "${PGUSER:-}" ]; then
  echo "skipped: no private cluster (eval \"\$(scripts/pgcluster.sh start)\")"; exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/qvledger.XXXXXX")
dir=$work/inst company=ledgerfn
export QV_APPCTL=$appctl
[ -n "${QV_KEEP:-}" ] || trap '"$root/scripts/sample-company.sh" -d "$dir" -c $company remove >/dev/null 2>&1; rm -rf "$work"' EXIT
fails=0
fail() { echo "FAIL $*"; fails=$((fails+1)); }
check() {  # name got wanted
  if [ "$2" = "$3" ]; then echo "ok   $1"; else fail "$1: '$2', wanted '$3'"; fi
}
q() { PGCLIENTENCODING=UTF8 psql -X -q -At -d $company -c "$1" 2>&1; }
# Runs a procedure of the document folder with the ledger, headless.
run() {  # procedure
  (cd "$dir/docs" && QV_UI=headless "$ledger" "/RUN:'PrcExec $1'" </dev/null >"$work/$1.out" 2>"$work/$1.err")
}
# Numbers as the runtime writes them (".5", "-3.1", "" for 0) and as the
# server does ("0.50") compare as numbers.
same_num() { awk -v a="$1" -v b="$2" 'BEGIN { exit !((a + 0) - (b + 0) < 0.005 && (b + 0) - (a + 0) < 0.005) }'; }

"$root/scripts/sample-company.sh" -d "$dir" -c $company remove >/dev/null 2>&1
"$root/scripts/sample-company.sh" -d "$dir" -c $company create >"$work/create.txt" 2>&1 || {
  cat "$work/create.txt"; echo "FAIL the sample company was not created"; exit 1; }
docs=$dir/docs
NL='NL$=FN$CHRS(13)+FN$CHRS(10)'

# ---- balances: code|date|entry|kind|start|sum from|sum to
# The sums are taken from the journal lines of the account (a code shorter
# than the full length: of every account it begins) from "sum from" to
# "sum to" (default: start, or the year's start, to date); a group code has
# period totals only, so its sums cover the whole months of the range.
cat > "$work/balances.txt" <<'CASES'
57200001|20250331||1|20250101||
57200001|20250315||1|20250110||
57200001|20250320||2|20250305||
57200001|20250315||1|||
57200001|20250405|70|1|20250401||
57200001|20250405|71|1|20250401||
57200001|20250405|72|6|20250401||
43000001|20250405|70|5|20250110||
43000001|20251231||3|||
43000001|20251231||4|||
70000000|20250630||2|||
70000000|20260215||2|||
70000000|20260215||1|20250101||
47200021|20251231||6|20250201||
60000000|20250131||1|20250131||
60000000|20250101||1|20250101||
43000002|20240315||1|||
430|20250331||1|20250101||
430|20250315||1|20250110|20250201|20250228|
572|20251231||2|||
57|20250630||6|20250101||
7|20251231||5|||
CASES
{
  echo "$NL"
  echo "OUT\$='balances.txt'"
  echo "WRITE(OUT\$;-3;'')"
  while IFS='|' read -r code date entry kind start _ _; do
    args="'$code';'$date'"
    [ -n "$entry$kind$start" ] && args="$args;'$entry'"
    [ -n "$kind$start" ] && args="$args;${kind:-1}"
    [ -n "$start" ] && args="$args;'$start'"
    echo "B#=AcGetBalance($args)"
    echo "WRITE(OUT\$;-1;FN\$TRIM(IER)+'|'+FN\$TRIM(B#)+'|'+FN\$TRIM(_#(1))+'|'+FN\$TRIM(_#(2))+NL\$)"
  done < "$work/balances.txt"
  echo "END"
} > "$docs/balances.prx"
run balances.prx
check balances_run "$?" 0
n=0 moving=0
while IFS='|' read -r code date entry kind start sf stt; do
  n=$((n+1))
  line=$(tr -d '\r' < "$docs/balances.txt" | sed -n "${n}p")
  IFS='|' read -r ier bal credit debit <<<"$line"
  from=${sf:-${start:-$(q "SELECT CASE WHEN '$date' >= '20250101' THEN '20250101' ELSE to_char(date '20250101' - make_interval(years => ceil((date '20250101' - date '$date') / 365.25)::int), 'YYYYMMDD') END")}}
  to=${stt:-$date}
  if [ ${#code} -lt 8 ]; then acc="LIKE '$code%'"; else acc="= '$code'"; fi
  bound="TRUE"
  [ -n "$entry" ] && bound="NOT (\"DATE\" = '$date' AND \"ENTRY\" > $entry)"
  sums=$(q "SELECT COALESCE(SUM(\"AMOUNT\") FILTER (WHERE \"PASS_ACC\" $acc), 0) || ' ' || COALESCE(SUM(\"AMOUNT\") FILTER (WHERE \"ASSET_ACC\" $acc), 0)
    FROM entries WHERE \"DATE\" BETWEEN '$from' AND '$to' AND $bound")
  read -r c d <<<"$sums"
  same_num "$c" 0 && same_num "$d" 0 || moving=$((moving+1))
  want=$(awk -v k="${kind:-1}" -v c="$c" -v d="$d" 'BEGIN { b = 0
    if (k == 1) b = c - d; else if (k == 2) b = d - c; else if (k == 3) b = (c > d) ? c - d : 0
    else if (k == 4) b = (c < d) ? d - c : 0; else if (k == 5) b = c; else b = d; printf "%.2f", b }')
  name="balance $code $start..$date${entry:+ entry $entry} kind ${kind:-1}"
  if [ "${ier:-0}" = 0 ] && same_num "$credit" "$c" && same_num "$debit" "$d" && same_num "$bal" "$want"; then
    echo "ok   $name = $want (credit $c, debit $d)"
  else
    fail "$name: got '$line', wanted 0 $want $c $d"
  fi
done < "$work/balances.txt"
# Nothing shows a zero by accident: the cases hold real movements.
check balances_not_trivial "$moving" 19

# ---- the SQL log: which statements one balance sends
cat > "$docs/sqllog.prx" <<EOF2
$NL
LOG\$='COlog.txt'
WRITE(LOG\$;-1;'=== whole'+NL\$)
_TRACE=5
B#=AcGetBalance('57200001';'20250331';'';1;'20250101')
_TRACE=1
WRITE(LOG\$;-1;'=== partial'+NL\$)
_TRACE=5
B#=AcGetBalance('57200001';'20250315';'';1;'20250110')
_TRACE=1
WRITE(LOG\$;-1;'=== one month'+NL\$)
_TRACE=5
B#=AcGetBalance('57200001';'20250320';'';1;'20250305')
_TRACE=1
WRITE(LOG\$;-1;'=== entry'+NL\$)
_TRACE=5
B#=AcGetBalance('57200001';'20250405';'71';1;'20250110')
_TRACE=1
WRITE(LOG\$;-1;'=== group'+NL\$)
_TRACE=5
B#=AcGetBalance('430';'20250315';'';1;'20250110')
_TRACE=1
WRITE(LOG\$;-1;'=== end'+NL\$)
END
EOF2
rm -f "$docs/COlog.txt"
run sqllog.prx
check sqllog_run "$?" 0
# Each case: the tables read, in order, and the date ranges of the reads.
tr -d '\r' < "$docs/COlog.txt" | awk '
  /^=== / { if (c != "") print c; c = substr($0, 5) ":"; next }
  /FROM "entries"/ { c = c " entries"; next } /FROM "totals"/ { c = c " totals"; next }
  END { }' > "$work/sqllog.got"
check sqllog_parts "$(cat "$work/sqllog.got" | tr '\n' '|')" \
  "whole: totals|partial: entries totals entries|one month: entries|entry: entries totals entries|group: totals|"
check sqllog_sums "$(grep -c 'SELECT COALESCE(SUM' "$docs/COlog.txt")" 9
check sqllog_entry_bound "$(grep 'FROM "entries"' "$docs/COlog.txt" | grep -c '"ENTRY" <= 71')" 1
check sqllog_no_limit "$(grep 'SUM' "$docs/COlog.txt" | grep -c LIMIT)" 0

# ---- AcGetAccount$: walks over the accounts with movements in a range
walk_prx() {  # name start mode from to
  cat > "$docs/$1.prx" <<EOF2
$NL
OUT\$='$1.txt'
WRITE(OUT\$;-3;'')
A\$=AcGetAccount\$('$2';'$4';'$5';$3)
N=0
DO_WHILE A\$<>'' && N<200
  WRITE(OUT\$;-1;A\$+NL\$)
  A\$=AcGetAccount\$(A\$;'$4';'$5';$(( $3 == 3 ? 2 : $3 == 5 ? 4 : $3 )))
  N=N+1
LOOP
WRITE(OUT\$;-1;'end'+NL\$)
END
EOF2
  run "$1.prx"
  tr -d '\r' < "$docs/$1.txt" | tr '\n' ' '
}
accounts() {  # length from to order
  q "SELECT string_agg(a, ' ' ORDER BY a COLLATE \"C\" ${4:-}) || ' end' FROM (SELECT DISTINCT substr(coalesce(\"PASS_ACC\", \"ASSET_ACC\"), 1, $1) a
     FROM entries WHERE \"DATE\" BETWEEN '$2' AND '$3') s"
}
check walk_year_3_digits "$(walk_prx w1 100 3 20250101 20251231)" "$(accounts 3 20250101 20251231) "
check walk_partial_8_digits "$(walk_prx w2 00000000 2 20250110 20250315)" "$(accounts 8 20250110 20250315) "
check walk_one_month_back "$(walk_prx w3 99999999 4 20250305 20250320)" "$(accounts 8 20250305 20250320 DESC) "
check walk_2_digits_mode_2 "$(walk_prx w4 43 2 20250101 20251231)" "$(accounts 2 20250101 20251231 | tr ' ' '\n' | awk '$0 > "43"' | tr '\n' ' ')"
check walk_99_ends "$(walk_prx w5 99 2 20250101 20251231)" "end "
check walk_empty_range "$(walk_prx w6 100 3 20250320 20250305)" "end "

# ---- AcGetPAccount$
cat > "$docs/parent.prx" <<EOF2
$NL
WRITE('parent.txt';-3;AcGetPAccount\$(1;'43000001')+' '+AcGetPAccount\$(3;'43000001')+' '+AcGetPAccount\$(4;'43000001')+' '+AcGetPAccount\$('57200001')+NL\$)
END
EOF2
run parent.prx
check parent_accounts "$(tr -d '\r' < "$docs/parent.txt")" "4 430 4300 5"

# ---- AcFullBalance: a profit and loss of 2025 against 2024 (the sample
# begins in 2025, so the previous year is read from a copy of the 2025
# rows moved back one year)
q "INSERT INTO totals SELECT \"ACC.\", to_char(to_date(\"DATE\", 'YYYYMMDD') - interval '1 year', 'YYYYMMDD'), \"ACC_ID\",
     \"P_EXPIRED\" * 0.5, \"A_EXPIRED\" * 0.5 FROM totals WHERE \"DATE\" LIKE '2025%'" >/dev/null
cat > "$docs/pyg.prx" <<EOF2
$NL
Q\$=FN\$CHRS(39)
D\$='VENTAS=Ventas,'+Q\$+'700;1'+Q\$+':GASTOS_COMPRAS=Compras,'+Q\$+'600;2'+Q\$
D\$=D\$+':GASTOS_PERSONAL=Personal,'+Q\$+'640;2,642;2'+Q\$+':GASTOS_OTROS=Otros,'+Q\$+'621;2,628;2'+Q\$+':NADA=Nada,'+Q\$+'999;1'+Q\$
X\$=_\$(31;0;D\$)
POSTCLC1\$='_#('+Q\$+'RESULTADO'+Q\$+')=_#('+Q\$+'VENTAS'+Q\$+')-_#('+Q\$+'GASTOS'+Q\$+')'
R#=AcFullBalance('20250101';'20251231';0;'';'';1)
OUT\$='pyg.txt'
WRITE(OUT\$;-3;FN\$TRIM(IER)+'|'+FN\$TRIM(R#)+'|'+_ACUMX\$+NL\$)
I=0
DO_WHILE I<7
  WRITE(OUT\$;-1;FN\$TRIM(_#(I))+'|'+FN\$TRIM(_#(I;128))+NL\$)
  I=I+1
LOOP
WRITE(OUT\$;-1;FN\$TRIM(AcBLabel('VENTAS'))+'|'+_LTEXT\$+'|'+FN\$TRIM(AcBLabel('NADA'))+'|'+FN\$TRIM(AcBLabel('GASTOS';'>=';'VENTAS'))+'|'+FN\$TRIM(AcBLabel('VENTAS';'<';'GASTOS'))+'|'+FN\$TRIM(AcBLabel('VENTAS';'>=';'GASTOS'))+NL\$)
END
EOF2
run pyg.prx
check pyg_run "$?" 0
sum() {  # code kind from to
  q "SELECT COALESCE(SUM(CASE WHEN $2 = 1 THEN \"P_EXPIRED\" - \"A_EXPIRED\" ELSE \"A_EXPIRED\" - \"P_EXPIRED\" END), 0)
     FROM totals WHERE rtrim(\"ACC.\") = '$1' AND \"DATE\" BETWEEN '$3' AND '$4' AND \"ACC_ID\" < 50"
}
year() {  # code kind → this year and the year before
  echo "$(sum "$1" "$2" 20250101 20251231) $(sum "$1" "$2" 20240101 20241231)"
}
add() { awk -v a="$1" -v b="$2" -v c="$3" -v d="$4" 'BEGIN { printf "%.2f %.2f", a + c, b + d }'; }
v=$(year 700 1); c=$(year 600 2); p=$(add $(year 640 2) $(year 642 2)); o=$(add $(year 621 2) $(year 628 2))
g=$(add $(add $c $p) $o)
res=$(awk -v a="${v% *}" -v b="${g% *}" 'BEGIN { printf "%.2f", a - b }')
{
  echo "0|1|VENTAS,GASTOS_COMPRAS,GASTOS,GASTOS_PERSONAL,GASTOS_OTROS,RESULTADO"
  for x in "$v" "$c" "$g" "$p" "$o" "$res 0" "0 0"; do echo "${x/ /|}"; done
  echo "1|Ventas|0|1|1|0"
} > "$work/pyg.want"
ok=1
paste <(tr -d '\r' < "$docs/pyg.txt") "$work/pyg.want" > "$work/pyg.cmp"
while IFS=$'\t' read -r got want; do
  IFS='|' read -ra g <<<"$got|"; IFS='|' read -ra w <<<"$want|"
  [ ${#g[@]} -eq ${#w[@]} ] || { ok=0; continue; }
  for i in "${!w[@]}"; do
    if [[ ${w[$i]} =~ ^-?[0-9.]+$ ]]; then same_num "${g[$i]:-0}" "${w[$i]}" || ok=0; else [ "${g[$i]}" = "${w[$i]}" ] || ok=0; fi
  done
done < "$work/pyg.cmp"
if [ $ok = 1 ] && [ "$(wc -l < "$work/pyg.cmp")" = 9 ]; then echo "ok   full_balance (lines, parents, previous year at +128, post-calculation)"
else fail "full_balance"; cat "$work/pyg.cmp"; fi
check balance_log "$(tr -d '\r' < "$docs/BALANCE_LOG.TXT" | grep -c "^'(GASTOS)';_#(2)=")" 3
check balance_log_prev "$(tr -d '\r' < "$docs/BALANCE_LOG.TXT" | grep -c "^'(VENTAS)';_#(128)=")" 1

# ---- AcGetEntry and AcGetPerAcum: selections walked call by call; a
# short code stands for every account it begins
cat > "$docs/select.prx" <<'EOF2'
NL$=FN$CHRS(13)+FN$CHRS(10)
OUT$='select.txt'
WRITE(OUT$;-3;'before '+FN$TRIM(AcGetEntry())+NL$)
ST=AcGetEntry('20250110';'';'20250405';'71';'430')
DO_WHILE ST==0
  WRITE(OUT$;-1;DATE{entries}+'|'+FN$TRIM(ENTRY{entries})+'|'+FN$TRIM(LINE_NO{entries})+'|'+FN$TRIM(PASS_ACC{entries})+'|'+FN$TRIM(ASSET_ACC{entries})+'|'+FN$TRIM(AMOUNT{entries})+NL$)
  ST=AcGetEntry()
LOOP
WRITE(OUT$;-1;'end '+FN$TRIM(ST)+' after '+FN$TRIM(AcGetEntry())+NL$)
ST=AcGetPerAcum('20250101';'20250601';'57')
DO_WHILE ST==0
  WRITE(OUT$;-1;DATE{totals}+'|'+FN$TRIM(P_EXPIRED{totals})+'|'+FN$TRIM(A_EXPIRED{totals})+NL$)
  ST=AcGetPerAcum()
LOOP
WRITE(OUT$;-1;'end '+FN$TRIM(ST)+NL$)
END
EOF2
run select.prx
check select_run "$?" 0
num() { sed -E 's/\|0?\./|./g; s/(\.[0-9]*[1-9])0+(\||$)/\1\2/g; s/\.0+(\||$)/\1/g; s/\|0(\||$)/|\1/g'; }
{
  echo "before 2"
  q "SELECT \"DATE\" || '|' || \"ENTRY\" || '|' || \"LINE_NO\" || '|' || coalesce(rtrim(\"PASS_ACC\"), '') || '|' || coalesce(rtrim(\"ASSET_ACC\"), '') || '|' || \"AMOUNT\"
     FROM entries WHERE (\"DATE\", \"ENTRY\") BETWEEN ('20250110', 0) AND ('20250405', 71)
     AND (\"PASS_ACC\" BETWEEN '43000000' AND '43099999' OR \"ASSET_ACC\" BETWEEN '43000000' AND '43099999')
     ORDER BY \"DATE\", \"ENTRY\", \"LINE_NO\"" | num
  echo "end 2 after 2"
  q "SELECT \"DATE\" || '|' || sum(\"P_EXPIRED\") || '|' || sum(\"A_EXPIRED\") FROM totals
     WHERE \"DATE\" BETWEEN '20250101' AND '20250601' AND \"ACC.\" BETWEEN '57000000' AND '57999999' GROUP BY \"DATE\" ORDER BY 1" | num
  echo "end 2"
} > "$work/select.want"
if diff <(tr -d '\r' < "$docs/select.txt") "$work/select.want" >"$work/select.diff"; then
  echo "ok   selections ($(wc -l < "$work/select.want") lines)"
else fail "selections"; head -20 "$work/select.diff"; fi
check selection_not_empty "$(grep -c '|4300000' "$work/select.want")" "$(q "SELECT count(*) FROM entries WHERE (\"DATE\", \"ENTRY\") BETWEEN ('20250110', 0) AND ('20250405', 71)
     AND coalesce(\"PASS_ACC\", \"ASSET_ACC\") LIKE '430%'")"

# ---- the statement file: lines with the marker are filled in from the
# balance, the others kept from the file as it stands (the template's
# where the file is shorter); the file is replaced whole
mkdir -p "$work/out"
printf 'Cuenta de resultados\r\nVentas: [_#(0)] #M\r\nnota del usuario\r\nfin\r\n' > "$docs/pyg_stmt.txt"
printf 'Cuenta de resultados (editada)\r\nVentas: 1 #M\r\nnota editada\r\n' > "$work/out/pyg_stmt.txt"
cat > "$docs/stmt.prx" <<EOF2
$NL
Q\$=FN\$CHRS(39)
X\$=_\$(31;0;'VENTAS=Ventas,'+Q\$+'700;1'+Q\$)
R#=AcFullBalance('20250101';'20251231';0;'$work/out/pyg_stmt.txt';'#M')
WRITE('stmt.txt';-3;FN\$TRIM(R#)+NL\$)
R#=AcFullBalance('20250101';'20251231';0;'$work/out/nosuch.txt';'#M')
END
EOF2
run stmt.prx
check statement_file "$(tr -d '\r' < "$work/out/pyg_stmt.txt" | tr '\n' '/')" \
  "Cuenta de resultados (editada)/Ventas: $(sum 700 1 20250101 20251231 | sed -E 's/0+$//; s/\.$//') #M/nota editada/fin/"
check statement_crlf "$(grep -c $'\r$' "$work/out/pyg_stmt.txt")" 4
check statement_no_template "$(head -1 "$work/stmt.prx.err")$(ls "$work/out" | tr '\n' ' ')" "[error] Fatal Error Ocurredpyg_stmt.txt "

# ---- StGetList: the distinct values of fields over a key range, from a
# low value to a high value, both included; the list's handle in STLIST$
# (0 is written as the empty text)
cat > "$docs/stlist.prx" <<'EOF2'
NL$=FN$CHRS(13)+FN$CHRS(10)
OUT$='stlist.txt'
_CURFIL=9
WRITE(OUT$;-3;'new '+FN$TRIM(StGetList('NEW';1;'20250101';'20250131';8;1;'PASS_ACC,ASSET_ACC{entries}';'43000001';'47200010'))+NL$)
H$=SORT$('MOVE';STLIST$;'TOP')
E=_IER
DO_WHILE E==0
  WRITE(OUT$;-1;FN$TRIM(SORT$('GET';H$))+NL$)
  H$=SORT$('MOVE';H$;'NXT')
  E=_IER
LOOP
WRITE(OUT$;-1;'get '+FN$TRIM(StGetList('GET'))+' kill '+FN$TRIM(StGetList('KILL'))+' ['+STLIST$+']'+NL$)
WRITE(OUT$;-1;'empty '+FN$TRIM(StGetList('NEW';1;'20990101';'20991231';8;1;'PASS_ACC'))+NL$)
END
EOF2
run stlist.prx
check st_get_list "$(tr -d '\r' < "$docs/stlist.txt" | tr '\n' ' ')" \
  "new  $(q "SELECT string_agg(DISTINCT a, ' ') FROM (SELECT \"PASS_ACC\" a FROM entries WHERE \"DATE\" BETWEEN '20250101' AND '20250131'
     UNION SELECT \"ASSET_ACC\" FROM entries WHERE \"DATE\" BETWEEN '20250101' AND '20250131') s WHERE a BETWEEN '43000001' AND '47200010'") get  kill  [] empty 2 "

# ---- AcGetEntryNum: positioning on a date takes the latest number on or
# before it and draws the next; the same date again keeps it; the flag
# draws another; a new date, or the number 0, positions again
cat > "$docs/entrynum.prx" <<'EOF2'
NL$=FN$CHRS(13)+FN$CHRS(10)
R$=FN$TRIM(AcGetEntryNum('20250405'))
R$=R$+' '+FN$TRIM(AcGetEntryNum('20250405'))
R$=R$+' '+FN$TRIM(AcGetEntryNum('20250405';'';1))
R$=R$+' '+FN$TRIM(AcGetEntryNum('20250405';''))
R$=R$+' '+FN$TRIM(AcGetEntryNum('20250228'))
R$=R$+' '+FN$TRIM(AcGetEntryNum(''))
R$=R$+' '+FN$TRIM(AcGetEntryNum('20250228';'0'))
R$=R$+' '+FN$TRIM(AcGetEntryNum('20250228';'17'))
WRITE('entrynum.txt';-3;R$+' '+_LDAT$+' '+FN$TRIM(_LENT#)+NL$)
END
EOF2
run entrynum.prx
check entry_number_walk "$(tr -d '\r' < "$docs/entrynum.txt")" "73 73 74 74 43 43 43 17 20250228 43"

# ---- refusals: the status a procedure stops with
while IFS='|' read -r expr want; do
  printf 'X#=%s\r\nEND\r\n' "$expr" > "$docs/refuse.prx"
  run refuse.prx
  check "refused $expr" "$?" "$want"
done <<'CASES'
AcGetBalance('57200001';'20250315';'';7)|163
AcGetBalance('57200001';'20250315';'';0;'20251301')|163
AcGetBalance(57200001;'20250315')|147
AcGetBalance()|147
AcGetAccount$('43';'20250101';'20251231')|147
AcGetPerAcum('20250101';'20250601';'')|163
AcBLabel('VENTAS';'=';'GASTOS')|147
AcFullBalance('20250101')|147
StGetList('SORT')|147
CASES

# 129 lines with a balance: the 129th would take the previous year's
# first element; it stops with 149 after the 128th
cat > "$docs/lines129.prx" <<'EOF2'
Q$=FN$CHRS(39)
D$='L1=uno,'+Q$+'700;1'+Q$
I=2
DO_WHILE I<130
  D$=D$+':L'+FN$TRIM(I)+'=otra,'+Q$+'700;1'+Q$
  I=I+1
LOOP
X$=_$(31;0;D$)
R#=AcFullBalance('20250101';'20251231')
END
EOF2
run lines129.prx
check lines_129_refused "$?" 149
check lines_128_kept "$(tr -d '\r' < "$docs/BALANCE_LOG.TXT" | grep "^'(L1" | tail -1 | cut -d= -f1)" "'(L128)';_#(127)"

# ---- entry numbers: two instances drawing at once get different numbers;
# the second draws while the first still holds its number.
last=$(q "SELECT max(\"ENTRY\") FROM entries")
for who in a b; do
  cat > "$docs/draw$who.prx" <<EOF2
$NL
N#=AcGetEntryNum('20260228';'';1)
WRITE('draw$who.txt';-3;FN\$TRIM(N#)+NL\$)
DO_WHILE READ\$('go.txt')==''
LOOP
END
EOF2
done
rm -f "$docs/go.txt"
run drawa.prx & pa=$!
for _ in $(seq 100); do [ -s "$docs/drawa.txt" ] && break; sleep 0.1; done
run drawb.prx & pb=$!
for _ in $(seq 100); do [ -s "$docs/drawb.txt" ] && break; sleep 0.1; done
echo go > "$docs/go.txt"
wait $pa; wait $pb
check entry_numbers_differ "$(tr -d '\r' < "$docs/drawa.txt") $(tr -d '\r' < "$docs/drawb.txt")" "$((last + 1)) $((last + 2))"
# Alone again, the next draw takes the first free number.
cp "$docs/drawa.prx" "$docs/drawc.prx"; sed -i 's/drawa.txt/drawc.txt/' "$docs/drawc.prx"
run drawc.prx
check entry_number_freed "$(tr -d '\r' < "$docs/drawc.txt")" "$((last + 1))"

# ---- Import: the current journal line inserted (mode 0), and through the
# record loop of a definition loaded for the call (mode 2); a false
# ALARM$ stops before anything is written; the definition leaves the
# auxiliary stack as it was
printf ' 1 SET$=1\r\n 1 RD_COND$=1\r\n 1 WR_EXP$=1\r\n 1 EOT_EXP$=1\r\n 2 ALARM$=0\r\n 2 SET$=1\r\n 2 WR_EXP$=1\r\n 2 EOT_EXP$=1\r\n' > "$docs/IMP.DEF"
cat > "$docs/import.prx" <<'EOF2'
NL$=FN$CHRS(13)+FN$CHRS(10)
X$=_$(31;0;'mine')
DATE{entries}='20260228'
ENTRY{entries}=900
LINE_NO{entries}=1
TYPE{entries}='N'
ASSET_ACC{entries}='57000000'
AMOUNT{entries}=12.34
A=Import(0)
LINE_NO{entries}=2
ASSET_ACC{entries}=''
PASS_ACC{entries}='70000000'
B=Import(2;'IMP.DEF,1')
WRITE('import.txt';-3;FN$TRIM(A)+'|'+FN$TRIM(B)+'|'+_$(31)+NL$)
LINE_NO{entries}=3
C=Import(2;'IMP.DEF,2')
END
EOF2
run import.prx
check import_stops_on_alarm "$?" 163
check import_result "$(tr -d '\r' < "$docs/import.txt")" "||mine"
check import_rows "$(q "SELECT string_agg(\"LINE_NO\" || ':' || coalesce(\"PASS_ACC\", '-') || ':' || coalesce(\"ASSET_ACC\", '-') || ':' || \"AMOUNT\", ' ' ORDER BY \"LINE_NO\")
  FROM entries WHERE \"ENTRY\" = 900")" "1:-:57000000:12.34 2:70000000:-:12.34"

# ---- no short total and no short walk: 70,000 lines of one account in a
# partial month, more than one query could return at a time
q "INSERT INTO entries (\"DATE\", \"ENTRY\", \"LINE_NO\", \"TYPE\", \"ASSET_ACC\", \"AMOUNT\")
   SELECT '20260310', 1000 + g / 1000, g % 1000, 'N', '57000000', 0.01 FROM generate_series(0, 69999) g" >/dev/null
cat > "$docs/many.prx" <<'EOF2'
NL$=FN$CHRS(13)+FN$CHRS(10)
B#=AcGetBalance('57000000';'20260315';'';6;'20260305')
N#=0
ST=AcGetEntry('20260305';'';'20260315';'';'57000000')
DO_WHILE ST==0
  N#=N#+1
  ST=AcGetEntry()
LOOP
WRITE('many.txt';-3;FN$TRIM(B#)+' '+FN$TRIM(N#)+NL$)
END
EOF2
run many.prx
check many_lines "$(tr -d '\r' < "$docs/many.txt")" "$(q "SELECT trim_scale(sum(\"AMOUNT\")) || ' ' || count(*) FROM entries
  WHERE \"ASSET_ACC\" = '57000000' AND \"DATE\" BETWEEN '20260305' AND '20260315'")"

[ $fails -eq 0 ] || { echo "$fails case(s) failed"; exit 1; }
