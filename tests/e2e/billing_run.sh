#!/usr/bin/env bash
# billing's invoicing run over the sample company's pending delivery notes,
# started from its capture window (GAFACT) headless: one invoice per
# customer and payment mode, numbers that skip one already taken, the notes
# stamped with their invoice, VAT registry rows per rate, expirations on the
# customer's pay days; a rerun creates nothing; a number taken by another
# session while the run holds it is refused by the unique index and the
# next one is taken; a PAY stage that fails for the last customer keeps the
# invoices before it whole and leaves nothing of the last. Then the
# document operations of hook slot 12 delete an invoice. Exit 77 (skipped)
# without a cluster.
set -u
billing=$(realpath "$1") drive=$(realpath "$2") appctl=$(realpath "$3")
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${PGHOST:-}" ] || [ -z "${PGPORT:-}" ] || [ -z "${PGUSER:-}" ]; then
  echo "skipped: no private cluster (eval \"\$(scripts/pgcluster.sh start)\")"; exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/qvgarun.XXXXXX")
dir=$work/inst company=billingrun
export QV_APPCTL=$appctl
trap '"$root/scripts/sample-company.sh" -d "$dir" -c $company remove >/dev/null 2>&1; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
fails=0
fail() { echo "FAIL $*"; fails=$((fails+1)); }
check() {  # name got wanted
  if [ "$2" = "$3" ]; then echo "ok   $1"; else fail "$1: '$2', wanted '$3'"; fi
}
q() { PGCLIENTENCODING=UTF8 psql -X -q -At -d $company -c "$1" 2>&1; }
# The capture window (flags 66: no transaction of its own, each invoice is
# one): the invoices' date, the notes from and to, no confirmation;
# Ctrl+End confirms, and the run is the window's action.
run() {  # name [confirm [keys after the confirm]]
  echo "\"20260310\" Tab Tab Tab \"20260101\" Tab \"20260310\" Tab \"${2:-0}\" C-End ${3:-}" > "$work/keys"
  (cd "$dir/docs" && QV_UI=headless QV_KEYS="$work/keys" "$billing" "/RUN:'AcceptRun GAFACT,1,,,,,66'" \
     </dev/null >"$work/$1.out" 2>"$work/$1.err")
}
invoices() {
  q "SELECT \"N.INVOICE\" || ' ' || \"CUSTOMER\" || ' ' || \"BASE\" || ' ' || \"VAT_AMOUNT\" || ' ' || \"TOTAL\"
     FROM invoices WHERE \"N_LINE\" = 0 AND \"N.INVOICE\" > 9 ORDER BY 1" | tr '\n' ';'
}
fresh() {
  "$root/scripts/sample-company.sh" -d "$dir" -c $company create >"$work/create.txt" 2>&1 || {
    cat "$work/create.txt"; echo "FAIL the sample company was not created"; exit 1; }
}

"$root/scripts/sample-company.sh" -d "$dir" -c $company remove >/dev/null 2>&1
fresh
# Invoice F26/10 is taken already (issued by hand): the run starts at the
# series' last number (9) and must skip it.
q "INSERT INTO invoices (\"N.INVOICE\",\"SERIES\",\"N_LINE\",\"CUSTOMER\",\"DATE\",\"TEXT\",\"BASE\",\"VAT_AMOUNT\",\"TOTAL\")
   VALUES (10,'F26',0,'000002','20260301','A mano',1.00,0.21,1.21)" >/dev/null
run first
check first_exit "$?" 0
check first_errors "$(grep -c 'Error' "$work/first.err")" 0
# Customer 1: note 3 (two rows, 21% and 10%, payment mode 03) and note 4
# (21%, payment mode 04) make two invoice groups; customer 2: note 6 (10%);
# customer 3: note 5 (4%, 10% and 21%). F26/10 is skipped.
all="10 000002 1.00 0.21 1.21;11 000001 229.00 44.68 273.68;12 000001 89.00 18.69 107.69;13 000002 12.40 1.24 13.64;14 000003 75.95 8.10 84.05;"
check invoices "$(invoices)" "$all"
check invoice_rows "$(q "SELECT string_agg(\"N.INVOICE\" || '/' || \"N_LINE\" || ':' || \"DNOTE\" || '=' || \"AMOUNT\", ' ' ORDER BY 1)
   FROM invoices WHERE \"N_LINE\" > 0 AND \"N.INVOICE\" > 9")" \
  "11/1:3=229.00 12/1:4=89.00 13/1:6=12.40 14/1:5=75.95"
check notes_stamped "$(q "SELECT string_agg(DISTINCT \"N.DNOTE\" || '>' || \"SERIES\" || \"INVOICE\", ' ') FROM sell_dnotes WHERE \"INVOICE\" > 9")" \
  "3>F2611 4>F2612 5>F2614 6>F2613"
check nothing_pending "$(q "SELECT count(*) FROM sell_dnotes WHERE \"INVOICE\" IS NULL")" 0
# VAT per rate, rounded per rate total.
check registry "$(q "SELECT string_agg(\"DOC\" || ':' || \"RATE\" || '=' || \"BASE\" || '+' || \"VAT_AMOUNT\", ' ' ORDER BY \"DOC\", \"N_LINE\")
   FROM registry WHERE \"DOC\" > 9")" \
  "11:21.00=198.00+41.58 11:10.00=31.00+3.10 12:21.00=89.00+18.69 13:10.00=12.40+1.24 14:4.00=37.00+1.48 14:10.00=14.20+1.42 14:21.00=24.75+5.20"
# Payment mode 03: two payments, 30 and 60 days, moved to the customer's
# pay days (5 and 20); mode 04 one at 30 days; customer 2 pays cash on the
# day, customer 3 (mode 02, 30 days) on the 10th.
check expirations "$(q "SELECT string_agg(\"DOC\" || '/' || \"N_LINE\" || ':' || \"DUE\" || '=' || \"AMOUNT\", ' ' ORDER BY \"DOC\", \"N_LINE\")
   FROM expirations WHERE \"DOC\" > 9")" \
  "11/1:20260420=136.84 11/2:20260520=136.84 12/1:20260420=107.69 13/1:20260310=13.64 14/1:20260410=84.05"
check series_last "$(q "SELECT \"LAST\" FROM series WHERE \"CODE\" = 'F26'")" 14

# Invoice F26/14 (customer 3, three VAT rates) printed to PDF with the
# invoice document: the customer's tax number, one foot line per rate, the
# total and its words, the IBAN and the due date.
printf "NF#=14;SER\$='F26';SALIDA\$='f14.pdf'\r\n" > "$dir/docs/nf.prc"
(cd "$dir/docs" && QV_UI=headless "$billing" "/RUN:'PrcExec GAIMPFAC.PRX,,nf.prc'" </dev/null >"$work/pdf.out" 2>"$work/pdf.err")
check pdf_exit "$?" 0
if command -v pdftotext >/dev/null; then
  pdftotext -layout "$dir/docs/f14.pdf" "$work/f14.txt"
  check pdf_header "$(grep -c 'FACTURA F26/14 *Fecha: 10/03/2026' "$work/f14.txt")" 1
  check pdf_nif "$(grep -c 'NIF: 18045672X' "$work/f14.txt")" 1
  check pdf_rates "$(grep -E '^ *[0-9.]+ +(4|10|21)\.00 +[0-9.]+$' "$work/f14.txt" | awk '{print $1 "@" $2 "=" $3}' | tr '\n' ' ')" \
    "37.00@4.00=1.48 14.20@10.00=1.42 24.75@21.00=5.20 "
  check pdf_total "$(grep -c 'TOTAL EUR *84.05' "$work/f14.txt")" 1
  check pdf_words "$(grep -c 'Son: ochenta y cuatro con cinco euros' "$work/f14.txt")" 1
  check pdf_iban "$(grep -c 'ES29 2085 0200 99 0330098765' "$work/f14.txt")" 1
  check pdf_due "$(grep -c '10/04/2026 *84.05' "$work/f14.txt")" 1
  check pdf_lines "$(grep -c '^ *5 ' "$work/f14.txt")" 3
fi

# The issued-invoices book and the expirations over the same data: one
# line per invoice and rate, the sums of bases and VAT; the open payments.
printf "DESDE\$='20260101';HASTA\$='20261231';SALIDA\$='libro.pdf'\r\n" > "$dir/docs/lb.prc"
(cd "$dir/docs" && QV_UI=headless "$billing" "/RUN:'PrcExec GALIBRO.PRX,,lb.prc'" </dev/null >"$work/libro.out" 2>"$work/libro.err")
printf "HASTA\$='20261231';SALIDA\$='vtos.pdf'\r\n" > "$dir/docs/vt.prc"
(cd "$dir/docs" && QV_UI=headless "$billing" "/RUN:'PrcExec GAVTOS.PRX,,vt.prc'" </dev/null >"$work/vtos.out" 2>"$work/vtos.err")
if command -v pdftotext >/dev/null; then
  pdftotext -layout "$dir/docs/libro.pdf" "$work/libro.txt"
  check book_lines "$(grep -c '^[0-9][0-9]/[0-9][0-9]/2026 F26/' "$work/libro.txt")" 9
  check book_sums "$(grep '^Suma' "$work/libro.txt" | awk '{print $2, $3}')" \
    "$(q "SELECT sum(\"BASE\") || ' ' || sum(\"VAT_AMOUNT\") FROM registry WHERE \"KIND\" = 'E'")"
  pdftotext -layout "$dir/docs/vtos.pdf" "$work/vtos.txt"
  check expirations_total "$(grep '^Total' "$work/vtos.txt" | awk '{print $2}')" \
    "$(q "SELECT sum(\"AMOUNT\") FROM expirations WHERE \"PAID\" <> 'S'")"
fi

run again
check rerun_exit "$?" 0
check rerun_creates_nothing "$(invoices)" "$all"

# A PAY stage that fails for the last customer (the server refuses its
# expiration): the invoices of customers 1 and 2 stay whole, nothing of
# customer 3 is left, and the run says so.
fresh
q "ALTER TABLE expirations ADD CONSTRAINT not_three CHECK (\"CODE\" <> '43000003')" >/dev/null
run payfail
check payfail_reported "$(grep -c 'not_three' "$work/payfail.err")" 1
check payfail_invoices "$(invoices)" "10 000001 229.00 44.68 273.68;11 000001 89.00 18.69 107.69;12 000002 12.40 1.24 13.64;"
check payfail_rows_of_last "$(q "SELECT count(*) FROM invoices WHERE \"CUSTOMER\" = '000003'")" 0
check payfail_registry_of_last "$(q "SELECT count(*) FROM registry WHERE \"CODE\" = '43000003'")" 0
check payfail_notes_of_last "$(q "SELECT count(*) FROM sell_dnotes WHERE \"N.DNOTE\" = 5 AND \"INVOICE\" IS NULL")" 3
check payfail_earlier_expirations "$(q "SELECT count(*) FROM expirations WHERE \"DOC\" IN (10, 11, 12)")" 4
q "ALTER TABLE expirations DROP CONSTRAINT not_three" >/dev/null

# A number another session holds uncommitted while the run checks it: the
# run's check cannot see it, the unique index refuses the run's insert once
# the other session commits, and the run takes the next number.
fresh
( PGCLIENTENCODING=UTF8 psql -X -q -d $company -c "BEGIN;
   INSERT INTO invoices (\"N.INVOICE\",\"SERIES\",\"N_LINE\",\"CUSTOMER\",\"TEXT\") VALUES (10,'F26',1,'000002','Otra sesion');
   SELECT pg_sleep(3); COMMIT;" >/dev/null 2>&1 ) &
other=$!
sleep 1
run race
wait $other
check race_exit "$?" 0
check race_invoices "$(invoices | sed 's/^10 [^;]*;//')" "${all#*;}"
check race_other_kept "$(q "SELECT rtrim(\"TEXT\") FROM invoices WHERE \"N.INVOICE\" = 10")" "Otra sesion"

# DELETE of invoice F26/11 (customer 1, note 3) through the document
# operations of hook slot 12: its rows, its VAT registry and its
# expirations go, and its note is free to be invoiced again; note 4 stays
# with invoice 12.
cat > "$dir/docs/del.prx" <<'PRX'
ST=FILEFIND('      11F26';'invoices';1;1)
R=GaDocOps(5;'Invoice,Payments expirations')
WRITE('del.txt';-3;CHK$(ST==0&&R==0;'deleted';'find '+FN$TRIM(ST)+' ops '+FN$TRIM(R)))
END
PRX
(cd "$dir/docs" && QV_UI=headless "$drive" "/RUN:'PrcExec del.prx'" </dev/null >"$work/del.out" 2>"$work/del.err")
check delete_status "$(tr -d '\r' < "$dir/docs/del.txt" 2>/dev/null)" deleted
check delete_rows "$(q "SELECT count(*) FROM invoices WHERE \"N.INVOICE\" = 11")" 0
check delete_registry "$(q "SELECT count(*) FROM registry WHERE \"DOC\" = 11")" 0
check delete_expirations "$(q "SELECT count(*) FROM expirations WHERE \"DOC\" = 11")" 0
check delete_frees_notes "$(q "SELECT string_agg(\"N.DNOTE\" || ':' || coalesce(\"INVOICE\"::text, 'free'), ' ' ORDER BY \"N.DNOTE\", \"N_LINE\") FROM sell_dnotes WHERE \"N.DNOTE\" IN (3, 4)")" \
  "3:free 3:free 4:12"
check delete_keeps_others "$(q "SELECT count(*) FROM invoices WHERE \"N.INVOICE\" IN (12, 13, 14)")" 6

# The other document operations: LOAD Invoice refuses a number that is
# taken (SET$ 1: message 1001, 163); SAVE Registry inserts the registry
# row WR_EXP$ makes; SAVE Invoice writes the header and a line row, whose
# rule stamps the delivery note; SAVE Invoice with SET$ 0 writes nothing;
# an operation its event does not have gives 163.
cat > "$dir/docs/ops.prx" <<'PRX'
SET$='1'
L=GaDocOps(2;'Invoice')
SET$='1'
WR_EXP$="KIND{6}='E';SERIES{6}='F26';DOC{6}=77;N_LINE{6}=1;DATE{6}='20260311';BASE{6}=10;RATE{6}=21;VAT_AMOUNT{6}=2.10;TOTAL{6}=12.10"
R=GaDocOps(4;'Registry')
SET$='2'
WRITECAB0$="N.INVOICE{14}=77;SERIES{14}='F26';N_LINE{14}=0;CUSTOMER{14}='000001';DATE{14}='20260311';DNOTE{14}=0;TOTAL{14}=12.10"
WRITELINS$="N_LINE{14}=1;DNOTE{14}=4;AMOUNT{14}=10"
I=GaDocOps(4;'Invoice')
SET$='0'
WRITECAB0$="N.INVOICE{14}=78;N_LINE{14}=0"
WRITELINS$=''
Z=GaDocOps(4;'Invoice')
X=GaDocOps(1;'Registry')
WRITE('ops.txt';-3;'load '+FN$TRIM(L)+' reg '+FN$TRIM(R+100)+' inv '+FN$TRIM(I+100)+' zero '+FN$TRIM(Z+100)+' init '+FN$TRIM(X))
END
PRX
(cd "$dir/docs" && QV_UI=headless "$drive" "/RUN:'PrcExec ops.prx'" </dev/null >"$work/ops.out" 2>"$work/ops.err")
check ops_statuses "$(tr -d '\r' < "$dir/docs/ops.txt" 2>/dev/null)" "load 163 reg 100 inv 100 zero 100 init 163"
check ops_message_1001 "$(grep -c 'Invoice Number already exist' "$work/ops.err")" 2
check ops_registry "$(q "SELECT \"BASE\" || '+' || \"VAT_AMOUNT\" FROM registry WHERE \"DOC\" = 77")" "10.00+2.10"
check ops_invoice "$(q "SELECT string_agg(\"N_LINE\" || ':' || CASE WHEN \"N_LINE\" = 0 THEN \"TOTAL\" ELSE \"AMOUNT\" END, ' ' ORDER BY \"N_LINE\") FROM invoices WHERE \"N.INVOICE\" = 77")" "0:12.10 1:10.00"
check ops_note_stamped "$(q "SELECT DISTINCT \"INVOICE\" FROM sell_dnotes WHERE \"N.DNOTE\" = 4")" 77
check ops_zero_writes_nothing "$(q "SELECT count(*) FROM invoices WHERE \"N.INVOICE\" = 78")" 0

# Each note confirmed before it is invoiced (the list Cancel, Skip,
# Confirm): note 3 confirmed, note 4 skipped, note 6 confirmed, and Cancel
# at note 5 ends the run with what was confirmed before it.
fresh
run confirm 1 "Down Down Enter Dump Down Enter Down Down Enter Enter"
check confirm_invoices "$(invoices)" "10 000001 229.00 44.68 273.68;11 000002 12.40 1.24 13.64;"
check confirm_pending "$(q "SELECT string_agg(DISTINCT \"N.DNOTE\"::text, ' ') FROM sell_dnotes WHERE \"INVOICE\" IS NULL")" "4 5"

# A number of nines that is not the whole field grows: 99, then 100.
fresh
q "UPDATE series SET \"LAST\" = 98 WHERE \"CODE\" = 'F26'" >/dev/null
run ninetynine
check ninetynine "$(q "SELECT string_agg(\"N.INVOICE\"::text, ' ' ORDER BY 1) FROM invoices WHERE \"N_LINE\" = 0 AND \"N.INVOICE\" > 9")" "99 100 101 102"

# An invoice number that cannot grow (a field full of nines) stops the run: 163.
fresh
q "UPDATE series SET \"LAST\" = 99999998 WHERE \"CODE\" = 'F26'" >/dev/null
q "INSERT INTO invoices (\"N.INVOICE\",\"SERIES\",\"N_LINE\",\"CUSTOMER\") VALUES (99999999,'F26',0,'000002')" >/dev/null
run nines
check nines_reported "$(grep -c 'BADINPUTDATA' "$work/nines.err")" 1
check nines_nothing "$(q "SELECT count(*) FROM invoices WHERE \"N.INVOICE\" > 9 AND \"N.INVOICE\" < 99999999")" 0

# IntegrityReport over the invoices by number (key 1, 8 characters): the
# first run saves the report, the second finds no difference (124), a
# changed amount shows as the line of its invoice, before and after.
cat > "$dir/docs/int.prx" <<'PRX'
FILESELECT 'invoices'
DEVICE 'int.txt'
R=IntegrityReport('';'99999999';1;8)
ENDDEVICE
WRITE('int_status.txt';-3;'status '+FN$TRIM(R+1000))
END
PRX
integrity() { rm -f "$dir/docs/int.txt"; (cd "$dir/docs" && QV_UI=headless TEMP="$work" "$billing" "/RUN:'PrcExec int.prx'" </dev/null >"$work/int.out" 2>"$work/int.err"); tr -d '\r' < "$dir/docs/int_status.txt"; }
check integrity_first "$(integrity)" "status 1000"
check integrity_saved "$(ls "$dir/data" | grep -c '^invoices')" 1
check integrity_first_printed "$(grep -c '^ *9,4,' "$dir/docs/int.txt")" 1
check integrity_same "$(integrity)" "status 1124"
q "UPDATE invoices SET \"AMOUNT\" = 43.60 WHERE \"N.INVOICE\" = 9 AND \"N_LINE\" = 3" >/dev/null
check integrity_changed "$(integrity)" "status 1000"
check integrity_difference "$(grep -c '^[-+] *9,4,' "$dir/docs/int.txt")" 2
check integrity_new_in_temp "$(ls "$work" | grep -c '^invoices.*new$')" 1

[ $fails -eq 0 ] || { echo "$fails case(s) failed"; exit 1; }
