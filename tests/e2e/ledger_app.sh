#!/usr/bin/env bash
# The ledger's application over the sample company, headless, as a
# bookkeeper uses it: the main window with its Spanish menu reached with no
# question, every file of Ficheros, Diario and Cierre opened in its window,
# an account found, edited and saved, and the reports of Informes printed
# to text (against golden files) and to PDF (read back with pdftotext);
# every figure a report prints is compared with the SQL sum of the journal
# lines it stands for. Exit status 77 without a cluster.
set -u
ledger=$(realpath "$1") appctl=$(realpath "$2")
root=$(cd "$(dirname "$0")/../.." && pwd)
here=$(cd "$(dirname "$0")" && pwd)
golden=$here/ledger_app
if [ -z "${PGHOST:-}" ] || [ -z "${PGPORT:-}" ] || [ -z "${PGUSER:-}" ]; then
  echo "skipped: no private cluster (eval \"\$(scripts/pgcluster.sh start)\")"; exit 77
fi
export LC_ALL=C.UTF-8 QV_UI=headless QV_LANG=ES QV_APPCTL=$appctl
work=$(mktemp -d "${TMPDIR:-/tmp}/qvledgerapp.XXXXXX")
dir=$work/inst docs=$work/inst/docs
trap '"$root/scripts/sample-company.sh" -d "$dir" remove >/dev/null 2>&1; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
fails=0
fail() { echo "FAIL $*"; fails=$((fails+1)); }
check() { if [ "$2" = "$3" ]; then echo "ok   $1"; else fail "$1: '$2', wanted '$3'"; fi; }
q() { PGCLIENTENCODING=UTF8 psql -X -q -At -d demo -c "$1" 2>&1; }
# An amount as the reports print it in Spanish ("1.234,56", the format of
# the language file) in the form SQL gives ("1234.56").
plain() { local a=${1//./}; echo "${a//,/.}"; }
# Two amounts equal to the cent, the first as a report prints it.
same() { awk -v a="$(plain "$1")" -v b="$2" 'BEGIN { d = (a + 0) - (b + 0); exit !(d < 0.005 && d > -0.005) }'; }

"$root/scripts/sample-company.sh" -d "$dir" create >"$work/create.txt" 2>&1 || { cat "$work/create.txt"; exit 1; }

# run NAME KEYS [ARGS...]: the ledger in the document folder with a key
# script; leaves $work/NAME.screen (dumps), NAME.err (boxes), NAME.rc.
run() {
  local name=$1 keys=$2; shift 2
  printf '%s\n' "$keys" > "$work/$name.keys"
  (cd "$docs" && QV_KEYS="$work/$name.keys" QV_SCREEN_DUMP="$work/$name.screen" "$ledger" "$@" \
     </dev/null >/dev/null 2>"$work/$name.err")
  echo $? > "$work/$name.rc"
}
# dump N of a run's screen file (1-based), in UTF-8 as the dumps are.
dump() { awk -v n="$2" '/^# screen /{k++; next} k==n' "$work/$1.screen"; }

# ---- the main window: no login asked, the bar of the five menus
run main 'Dump Esc Yes'
check main_exit "$(cat "$work/main.rc")" 0
check main_bar "$(dump main 1 | grep -c 'Ficheros  Diario  Informes  Cierre  Ayuda')" 1
check main_no_login "$(grep -c 'Acceso a la base de datos\|error' "$work/main.err")" 0
# started as the demo starts it: the main screen of field 2 of the start
# program (screen 1 of COMENU.PPN) under the same menu bar
run main_screen 'Dump Esc Yes' "/APSTART:'COMENU,1'"
check main_screen_exit "$(cat "$work/main_screen.rc")" 0
check main_screen_labels "$(dump main_screen 1 | grep -c 'Ficheros  Diario\|Papelería Moncayo, S.L.\|F10 o Alt y la inicial')" 3
# the caption and the logo name the application as the company's settings
# (COCLCFIX.DAT) describe it, in its language
check main_caption "$(dump main_screen 1 | head -1 | grep -c '^┌─  Contabilidad  |  [0-9][0-9]-[0-9][0-9]-20[0-9][0-9]  |  demo ')" 1
check main_logo "$(dump main_screen 1 | grep -c '^│  *Contabilidad  *│$')" 1

# ---- every maintenance screen of the menu opens on its file with its
# first record shown (screen|field label|SQL of the value shown)
while IFS='|' read -r n label sql; do
  run "mant$n" 'Dump Esc Esc' "/RUN:'MantMain COFICH,$n,,,,,86'"
  want=$(q "$sql")
  got=$(dump "mant$n" 1 | grep -F "$label" | head -1 | sed "s/.*$label *//; s/_*[ │]*$//; s/_\\+//g")
  check "mant_screen_$n" "$got" "$want"
done <<'CASES'
1|Cuenta:|SELECT rtrim(min("CODE")) FROM accounts
2|Código:|SELECT rtrim(min("CODE")) FROM parties
3|Texto:|SELECT rtrim("TEXT") FROM concepts ORDER BY "CODE" LIMIT 1
4|Nombre:|SELECT rtrim("NAME") FROM vat ORDER BY "CODE" LIMIT 1
5|Fórmula:|SELECT rtrim("FORMULA") FROM predefined ORDER BY "CODE", "N_LINE" LIMIT 1
6|Nombre:|SELECT rtrim("NAME") FROM company ORDER BY "CODE" LIMIT 1
7|Nombre:|SELECT rtrim("NAME") FROM registry ORDER BY "KIND", "SERIES", "DOC", "N_LINE" LIMIT 1
8|Vencimiento:|SELECT rtrim("DUE") FROM expirations ORDER BY "KIND", "SERIES", "DOC", "N_LINE" LIMIT 1
CASES
# An amount field shows every decimal of its type, with the language's
# decimal comma: the VAT rate 21 as "21,00".
check mant_amount_decimals "$(dump mant4 1 | grep -c "Porcentaje: *$(q "SELECT replace(to_char(\"RATE\", 'FM990.00'), '.', ',') FROM vat ORDER BY \"CODE\" LIMIT 1") ")" 1

# ---- an account opened from the menu, moved to the next record, its name
# edited and saved: one row changed, its totals (kept by the posting rules,
# shown read-only) untouched
before=$(q "SELECT \"CUR_PASSIVE\" || '/' || \"CUR_ASSETS\" FROM accounts WHERE \"CODE\" = '100'")
run account 'PgDn PgDn Dump Tab "Capital social escriturado" C-End Dump Esc Esc' "/RUN:'MantMain COFICH,1,,,,,86'"
check account_exit "$(cat "$work/account.rc")" 0
check account_shown "$(dump account 1 | grep -c 'Cuenta: *100_')" 1
check account_saved "$(q "SELECT rtrim(\"NAME\") FROM accounts WHERE \"CODE\" = '100'")" "Capital social escriturado"
check account_totals_kept "$(q "SELECT \"CUR_PASSIVE\" || '/' || \"CUR_ASSETS\" FROM accounts WHERE \"CODE\" = '100'")" "$before"
check account_others_kept "$(q "SELECT count(*) FROM accounts WHERE \"NAME\" = 'Capital social escriturado'")" 1

# ---- the closing windows of Cierre open with their fields (their work is
# the closing's)
while IFS='|' read -r n title field; do
  run "cierre$n" 'Dump Esc' "/RUN:'AcceptRun COCIERRE,$n'"
  check "cierre_window_$n" "$(dump "cierre$n" 1 | grep -c "$title")$(dump "cierre$n" 1 | grep -c "$field")" 11
done <<'CASES'
1|Cierre del ejercicio|Último día del ejercicio:
2|Deshacer cierre o apertura|Último día del ejercicio cerrado:
3|Regenerar saldos|Hasta:
4|Renumerar asientos|Primer número:
CASES

# ---- the journal's own functions from procedures
# AcFitEntry on the third line of the opening entry: INS moves the lines
# from 3 on one number up (the new line takes 3); DEL on the line now
# numbered 4 closes the gap again; both give the entry's line count. The amounts do not move: the accounts'
# and period totals stay as they were.
totals_before=$(q "SELECT sum(\"P_EXPIRED\") || '/' || sum(\"A_EXPIRED\") FROM totals")
order() { q "SELECT string_agg(\"LINE_NO\"::text, ',' ORDER BY \"LINE_NO\") FROM entries WHERE \"DATE\" = '20250101' AND \"ENTRY\" = 1"; }
fit() {  # name action line
  cat > "$docs/$1.prx" <<PRX
FILESELECT 'totals,accounts,entries'
A=FILEFIND('20250101')
DO_WHILE A==0 && (ENTRY{9}<>1 || LINE_NO{9}<>$3)
  A=FILELOCATE('NXT';'entries')
LOOP
N=AcFitEntry('$2')
WRITE('$1.txt';-3;FN\$TRIM(A)+' '+FN\$TRIM(N))
FILESELECT 'RESTORE'
PRX
  run "$1" '' "/RUN:'PrcExec $1.prx'"
  check "${1}_result" "$(cat "$work/$1.rc") $(tr -d '\r' < "$docs/$1.txt")" "0  $n"
}
n=$(q "SELECT count(*) FROM entries WHERE \"DATE\" = '20250101' AND \"ENTRY\" = 1")
check fit_entry_before "$(order)" "$(seq -s, 1 "$n")"
fit fit_ins INS 3
check fit_ins_order "$(order)" "1,2,$(seq -s, 4 $((n + 1)))"
fit fit_del DEL 4
check fit_del_order "$(order)" "$(seq -s, 1 "$n")"
check fit_totals_kept "$(q "SELECT sum(\"P_EXPIRED\") || '/' || sum(\"A_EXPIRED\") FROM totals")" "$totals_before"

# AcGetEntryNum with a number typed over the drawn one: an entry that
# exists on that day asks message 1003; No gives the number of the day
# back, Yes keeps the typed one; a number no entry has asks nothing.
cat > "$docs/num.prx" <<'PRX'
E1#=AcGetEntryNum('20250101';'1')
E2#=AcGetEntryNum('20250101';'99999')
WRITE('num.txt';-3;FN$TRIM(E1#)+' '+FN$TRIM(E2#))
PRX
day=$(q "SELECT max(\"ENTRY\") FROM entries WHERE \"DATE\" <= '20250101'")
while IFS='|' read -r answer want; do
  run "num_$answer" "$answer" "/RUN:'PrcExec num.prx'"
  check "entry_number_$answer" "$(grep -c 'Asiento existente' "$work/num_$answer.err") $(tr -d '\r' < "$docs/num.txt")" "1 $want 99999"
done <<CASES
No|$day
Yes|1
CASES

# ---- reports to text: the window of limits confirmed with its defaults
# (the year 2025), then the message naming the file
report() {  # name keys
  run "$1" "$2" "/RUN:'PrcExec $1.PRX'"
  check "${1}_exit" "$(cat "$work/$1.rc")" 0
}
for r in COSUMAS COMAYOR CODIARIO COLIBIVA COBALPYG COBALSIT; do
  report "$r" 'Dump C-End OK'
  # the limits window: captioned with the report's name (READ's WINNAME$),
  # each prompt whole before its field, the default in it
  check "${r}_limits" "$(dump "$r" 1 | grep -c '┌─ [[:alpha:]]')$(dump "$r" 1 | grep -c 'Desde (AAAAMMDD):20250101')$(dump "$r" 1 | grep -c 'Salida (T texto, P PDF):T')" 111
  grep -qF "$r.TXT" "$work/$r.err" || fail "$r: no message naming $r.TXT: $(cat "$work/$r.err")"
  iconv -f CP1252 -t UTF-8 "$docs/$r.TXT" | tr -d '\r' > "$work/$r.txt"
done
for r in COSUMAS COMAYOR; do
  if diff -u "$golden/$r.txt" "$work/$r.txt" > "$work/$r.diff"; then echo "ok   golden_$r"
  else fail "golden_$r"; head -40 "$work/$r.diff"; fi
done

# The trial balance, account by account (columns counted in the file's own
# one-byte characters): debit, credit and the balance columns equal the sums of the journal lines of 2025 (the table of every
# account with movements), and no account with movements is missing.
awk '/^[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9] / {
  d = substr($0, 29, 12); h = substr($0, 42, 12); sd = substr($0, 55, 12); sh = substr($0, 68, 12)
  gsub(/[ .]/, "", d); gsub(/[ .]/, "", h); gsub(/[ .]/, "", sd); gsub(/[ .]/, "", sh)
  sub(/,/, ".", d); sub(/,/, ".", h); sub(/,/, ".", sd); sub(/,/, ".", sh)
  printf "%s|%.2f|%.2f|%.2f|%.2f\n", $1, d, h, sd, sh }' <(tr -d '\r' < "$docs/COSUMAS.TXT") | sort > "$work/sumas.got"
q "SELECT rtrim(acc) || '|' || to_char(d, 'FM9999999990.00') || '|' || to_char(h, 'FM9999999990.00') || '|' ||
          to_char(greatest(d - h, 0), 'FM9999999990.00') || '|' || to_char(greatest(h - d, 0), 'FM9999999990.00')
   FROM (SELECT acc, sum(d) d, sum(h) h FROM (
           SELECT \"ASSET_ACC\" acc, \"AMOUNT\" d, 0 h FROM entries WHERE \"ASSET_ACC\" IS NOT NULL AND \"DATE\" BETWEEN '20250101' AND '20251231'
           UNION ALL
           SELECT \"PASS_ACC\", 0, \"AMOUNT\" FROM entries WHERE \"PASS_ACC\" IS NOT NULL AND \"DATE\" BETWEEN '20250101' AND '20251231') s
         GROUP BY acc) t ORDER BY 1" | sort > "$work/sumas.want"
if diff "$work/sumas.want" "$work/sumas.got" > "$work/sumas.diff"; then echo "ok   trial_balance_equals_sql ($(wc -l < "$work/sumas.want") accounts)"
else fail "trial_balance_equals_sql"; head -20 "$work/sumas.diff"; fi
tot=$(grep '^Totales' "$work/COSUMAS.txt")
sum=$(q "SELECT sum(\"AMOUNT\") FROM entries WHERE \"ASSET_ACC\" IS NOT NULL AND \"DATE\" BETWEEN '20250101' AND '20251231'")
same "$(echo "$tot" | awk '{ print $2 }')" "$sum" && same "$(echo "$tot" | awk '{ print $3 }')" "$sum" \
  && echo "ok   trial_balance_totals ($sum)" || fail "trial_balance_totals: '$tot', wanted $sum on both sides"

# The general ledger of the bank: the balance after its last line is the
# SQL balance of the year, and so is the sum of the columns.
bank=$(q "SELECT coalesce(sum(CASE WHEN \"ASSET_ACC\" = '57200001' THEN \"AMOUNT\" ELSE -\"AMOUNT\" END), 0) FROM entries
          WHERE '57200001' IN (\"ASSET_ACC\", \"PASS_ACC\") AND \"DATE\" BETWEEN '20250101' AND '20251231'")
last=$(grep -E '^[0-9]{2}/' "$work/COMAYOR.txt" | tail -1 | awk '{ print $NF }')
lines=$(grep -cE '^[0-9]{2}/' "$work/COMAYOR.txt")
same "$last" "$bank" && echo "ok   ledger_balance ($last)" || fail "ledger_balance: $last, wanted $bank"
check ledger_lines "$lines" "$(q "SELECT count(*) FROM entries WHERE '57200001' IN (\"ASSET_ACC\", \"PASS_ACC\") AND \"DATE\" BETWEEN '20250101' AND '20251231'")"

# The journal: every line of the year, debit and credit totals equal.
check journal_lines "$(grep -cE '^[0-9]{2}/' "$work/CODIARIO.txt")" "$(q "SELECT count(*) FROM entries WHERE \"DATE\" BETWEEN '20250101' AND '20251231'")"
tot=$(grep '^Totales' "$work/CODIARIO.txt")
same "$(echo "$tot" | awk '{ print $2 }')" "$sum" && same "$(echo "$tot" | awk '{ print $3 }')" "$sum" \
  && echo "ok   journal_totals" || fail "journal_totals: '$tot', wanted $sum"

# The VAT book of invoices issued: its totals are the registry's.
tot=$(grep '^Totales' "$work/COLIBIVA.txt")
want=$(q "SELECT sum(\"BASE\") || ' ' || sum(\"VAT_AMOUNT\") || ' ' || sum(\"TOTAL\") FROM registry WHERE \"KIND\" = 'E'")
check vat_book_totals "$(echo "$tot" | awk '{ gsub(/\./, ""); gsub(/,/, "."); print $2, $3, $4 }')" "$want"

# The statements from the balance definitions: the profit and loss result
# is the year's income less expenses from the journal, and the balance
# sheet's two sides are equal.
res=$(q "SELECT sum(CASE WHEN \"PASS_ACC\" IS NOT NULL THEN \"AMOUNT\" ELSE -\"AMOUNT\" END) FROM entries
         WHERE coalesce(\"PASS_ACC\", \"ASSET_ACC\") ~ '^[67]' AND \"DATE\" BETWEEN '20250101' AND '20251231'")
got=$(grep 'RESULTADO DEL EJERCICIO' "$work/COBALPYG.txt" | awk '{ print $NF }')
same "$got" "$res" && echo "ok   pyg_result ($got)" || fail "pyg_result: '$got', wanted $res"
a=$(grep 'TOTAL ACTIVO' "$work/COBALSIT.txt" | awk '{ print $NF }')
p=$(grep 'TOTAL PATRIMONIO NETO Y PASIVO' "$work/COBALSIT.txt" | awk '{ print $NF }')
[ -n "$a" ] && same "$a" "$(plain "$p")" && echo "ok   balance_sheet_balanced ($a)" || fail "balance_sheet_balanced: '$a' against '$p'"
check balance_sheet_result "$(plain "$(grep 'VII. Resultado del ejercicio' "$work/COBALSIT.txt" | awk '{ print $NF }')")" \
  "$(q "SELECT to_char($res + (SELECT sum(\"AMOUNT\") FROM entries WHERE \"PASS_ACC\" = '12900000' AND \"DATE\" BETWEEN '20250101' AND '20251231'), 'FM9999999990.00')")"

# ---- the same reports to PDF: pages over the company's page image, the
# figures in the text pdftotext reads back
if command -v pdftotext >/dev/null; then
  for r in COSUMAS:'Tab Tab "P" C-End OK' COMAYOR:'Tab Tab Tab "P" C-End OK'; do
    name=${r%%:*}; keys=${r#*:}
    run "${name}_pdf" "$keys" "/RUN:'PrcExec $name.PRX'"
    check "${name}_pdf_exit" "$(cat "$work/${name}_pdf.rc")" 0
    pdftotext -layout "$docs/$name.PDF" "$work/$name.pdf.txt" 2>/dev/null || fail "$name.PDF unreadable"
  done
  grep -q "Totales .*$(grep '^Totales' "$work/COSUMAS.txt" | awk '{ print $2 }')" "$work/COSUMAS.pdf.txt" \
    && echo "ok   pdf_trial_balance_totals" || fail "pdf_trial_balance_totals"
  check pdf_trial_balance_pages "$(grep -c 'BALANCE DE SUMAS Y SALDOS' "$work/COSUMAS.pdf.txt")" "$(grep -c 'BALANCE DE SUMAS Y SALDOS' "$work/COSUMAS.txt")"
  grep -q "Totales .*$last" "$work/COMAYOR.pdf.txt" && echo "ok   pdf_ledger_balance" || fail "pdf_ledger_balance"
  # The trial balance as a newcomer prints it, its answers from an answer
  # file (the command, then the limits window's line: from, to, P for PDF):
  # the totals in the Spanish format are the SQL sums of the year.
  rm -f "$docs/COSUMAS.PDF"
  printf "PrcExec COSUMAS.PRX\r\n'20250101','20251231','P'\r\n" > "$work/sumas.ans"
  (cd "$docs" && "$ledger" "/INPUT:'$work/sumas.ans'" </dev/null >/dev/null 2>"$work/sumas_ans.err")
  check answer_file_exit "$?" 0
  pdftotext -layout "$docs/COSUMAS.PDF" "$work/sumas_ans.txt" 2>/dev/null || fail "COSUMAS.PDF from the answer file unreadable"
  es=$(q "SELECT translate(to_char(sum(\"AMOUNT\"), 'FM999,999,990.00'), ',.', '.,') FROM entries WHERE \"ASSET_ACC\" IS NOT NULL AND \"DATE\" BETWEEN '20250101' AND '20251231'")
  check answer_file_pdf_totals "$(grep -c "^Totales  *$es  *$es " "$work/sumas_ans.txt")" 1
else
  echo "skipped: pdf (no pdftotext)"
fi

[ $fails -eq 0 ] || { echo "$fails case(s) failed"; exit 1; }
