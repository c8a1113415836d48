#!/usr/bin/env bash
# The sample company on the private cluster: scripts/sample-company.sh run
# twice leaves one database "demo" with every table of both dictionaries
# (their columns the dictionaries' fields), the unique invoice index, the
# groups' and the user's rights, the sample rows (bank accounts with valid
# check digits, balanced entries, period totals equal to the entries'
# GROUP BY), no password anywhere; the ledger then walks the journal in
# date order and the accounts in code order through the record layer, with
# the opening date read from the company's own settings file, and billing
# finds every customer's IBAN right. "remove"
# takes it all away again. Exit 77 (skipped) without a cluster.
set -u
rtcli=$(realpath "$1") appctl=$(realpath "$2") ledger=$(realpath "$3") billing=$(realpath "$4")
root=$(cd "$(dirname "$0")/../.." && pwd)
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${PGHOST:-}" ] || [ -z "${PGPORT:-}" ] || [ -z "${PGUSER:-}" ]; then
  echo "skipped: no private cluster (eval \"\$(scripts/pgcluster.sh start)\")"; exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/qvsample.XXXXXX")
dir=$work/inst
export QV_APPCTL=$appctl
trap 'QV_APPCTL=$appctl "$root/scripts/sample-company.sh" -d "$dir" remove >/dev/null 2>&1; rm -rf "$work"' EXIT
fails=0
fail() { echo "FAIL $*"; fails=$((fails+1)); }
check() {  # name got wanted
  if [ "$2" = "$3" ]; then echo "ok   $1"; else fail "$1: '$2', wanted '$3'"; fi
}
q() { PGCLIENTENCODING=UTF8 psql -X -q -At -d "${2:-demo}" -c "$1" 2>&1; }

"$root/scripts/sample-company.sh" -d "$dir" remove >/dev/null 2>&1
for run in 1 2; do
  "$root/scripts/sample-company.sh" -d "$dir" create >"$work/create$run.txt" 2>&1
  check "create, run $run" "$?" 0 || cat "$work/create$run.txt"
done

check one_database "$(q "SELECT count(*) FROM pg_database WHERE datname LIKE 'demo%'" postgres)" 1
# Every structure of both dictionaries is a table whose columns are its
# fields in order.
want=$( { "$rtcli" dict "$dir/docs" CO; "$rtcli" dict "$dir/docs" GA; } | awk '
  $1 == "structure" { t = $3 } $1 == "field" { print t ":" $2 ":" $3 }' | sort -u)
got=$(q "SELECT table_name || ':' || ordinal_position || ':' || column_name FROM information_schema.columns
  WHERE table_schema = 'public'" | sort -u)
check tables_and_columns "$got" "$want"
check table_count "$(q "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'")" 21
check unique_indexes "$(q "SELECT string_agg(indexrelid::regclass::text || ':' || indisunique, ',' ORDER BY indexrelid::regclass::text)
  FROM pg_index WHERE indexrelid IN ('invoices_number'::regclass, 'totals_key'::regclass)")" "invoices_number:true,totals_key:true"
dup=$(q "INSERT INTO invoices (\"N.INVOICE\",\"SERIES\",\"N_LINE\",\"CUSTOMER\") VALUES (9,'F26',NULL,'000003')")
case $dup in *"duplicate key"*) echo "ok   second_invoice_9_refused" ;; *) fail "a second invoice F26/9 was taken: $dup" ;; esac

# Rights: the groups as appctl gives them, externs narrowed, the user's own.
rights=$(q "SELECT string_agg(r || ':' || t || ':' || p || '=' || has_table_privilege(r, t, p)::text, ' ' ORDER BY r, t, p)
  FROM unnest(ARRAY['management','admins','trusts','externs','contable']) r,
       unnest(ARRAY['entries','customers']) t, unnest(ARRAY['SELECT','INSERT']) p")
check rights "$rights" "admins:customers:INSERT=true admins:customers:SELECT=true admins:entries:INSERT=true admins:entries:SELECT=true contable:customers:INSERT=true contable:customers:SELECT=true contable:entries:INSERT=true contable:entries:SELECT=true externs:customers:INSERT=false externs:customers:SELECT=false externs:entries:INSERT=false externs:entries:SELECT=true management:customers:INSERT=true management:customers:SELECT=true management:entries:INSERT=true management:entries:SELECT=true trusts:customers:INSERT=false trusts:customers:SELECT=true trusts:entries:INSERT=false trusts:entries:SELECT=true"
check rights_file "$(tr -d '\r' < "$dir/data/APUSRAUTH.demo.DAT" | sort)" \
  "$(printf 'contable:%s\nexterns:%s' WWWWWWWWWWWWWWWWWWWWW RNRNRRRNRRRRRNRRRRRRR)"
check owner "$(q "SELECT DISTINCT tableowner FROM pg_tables WHERE schemaname = 'public'")" contable

# The sample rows, once each after two runs.
check rows "$(q "SELECT (SELECT count(*) FROM company) || ' ' || (SELECT count(*) FROM customers) || ' ' ||
  (SELECT string_agg(DISTINCT \"RATE\"::text, ',') FROM articles) || ' ' || (SELECT count(*) FROM articles) || ' ' ||
  (SELECT count(DISTINCT \"N.DNOTE\") FROM sell_dnotes WHERE \"INVOICE\" IS NULL) || ' ' ||
  (SELECT count(*) FROM invoices WHERE \"N_LINE\" = 0)")" "1 3 10.00,21.00,4.00 5 4 1"
check chart "$(q "SELECT string_agg(rtrim(\"CODE\"), ',' ORDER BY \"CODE\") FROM accounts WHERE length(rtrim(\"CODE\")) = 3
  AND \"CODE\" IN ('129','430','472','477','570','572','600','621','628','640','642','700')")" \
  "129,430,472,477,570,572,600,621,628,640,642,700"
check years "$(q "SELECT string_agg(y || ':' || n, ' ' ORDER BY y) FROM (SELECT substr(\"DATE\", 1, 4) y, count(DISTINCT \"ENTRY\") n FROM entries GROUP BY 1) s")" \
  "2025:$(q "SELECT count(DISTINCT \"ENTRY\") FROM entries WHERE \"DATE\" < '2026'") 2026:$(q "SELECT count(DISTINCT \"ENTRY\") FROM entries WHERE \"DATE\" >= '2026'")"
check every_month_of_2025 "$(q "SELECT count(DISTINCT substr(\"DATE\", 1, 6)) FROM entries WHERE \"DATE\" LIKE '2025%'")" 12
# The issued invoice is in the journal: its VAT registry rows name the
# entry, whose customer line is their total.
check invoice_posted "$(q "SELECT sum(r.\"TOTAL\") = (SELECT e.\"AMOUNT\" FROM entries e WHERE e.\"ENTRY\" = min(r.\"ENTRY\")
  AND e.\"ASSET_ACC\" = '43000002' AND e.\"DOC\" = 'F26/0009') FROM registry r WHERE r.\"SERIES\" = 'F26' AND r.\"DOC\" = 9")" t
check entries_balance "$(q "SELECT count(*) FROM (SELECT \"DATE\", \"ENTRY\" FROM entries GROUP BY 1, 2
  HAVING sum(CASE WHEN \"ASSET_ACC\" IS NOT NULL THEN \"AMOUNT\" ELSE -\"AMOUNT\" END) <> 0) s")" 0
check one_account_a_line "$(q "SELECT count(*) FROM entries WHERE (\"PASS_ACC\" IS NULL) = (\"ASSET_ACC\" IS NULL)")" 0
check lines_on_subaccounts "$(q "SELECT count(*) FROM entries e WHERE NOT EXISTS (SELECT 1 FROM accounts a
  WHERE a.\"CODE\" = coalesce(e.\"PASS_ACC\", e.\"ASSET_ACC\") AND length(rtrim(a.\"CODE\")) = 8)")" 0
# IBAN: the check digits (ISO 7064 MOD 97-10) and the Spanish control
# digits of bank, branch and account.
check iban_check_digits "$(q "SELECT count(*) FROM customers WHERE mod((substr(\"IBAN\", 5) || '1428' || substr(\"IBAN\", 3, 2))::numeric, 97) = 1
  AND \"IBAN\" = 'ES' || substr(\"IBAN\", 3, 2) || \"BANK\" || \"BRANCH\" || \"DC\" || \"BANK_ACC\"")" 3
check control_digits "$(q "WITH w(wt, i) AS (SELECT * FROM unnest(ARRAY[1,2,4,8,5,10,9,7,3,6]) WITH ORDINALITY x(wt, i)),
  c AS (SELECT \"DC\" dc, '00' || \"BANK\" || \"BRANCH\" a, \"BANK_ACC\" b FROM customers),
  d AS (SELECT dc, (SELECT sum(substr(a, i::int, 1)::int * wt) % 11 FROM w) s1, (SELECT sum(substr(b, i::int, 1)::int * wt) % 11 FROM w) s2 FROM c)
  SELECT count(*) FROM d WHERE dc = (CASE WHEN s1 < 2 THEN s1 ELSE 11 - s1 END)::text || (CASE WHEN s2 < 2 THEN s2 ELSE 11 - s2 END)::text")" 3

# The period totals are the GROUP BY of the entries: each line counted on
# its subaccount and on its 3-digit account, in the month of its date.
diff=$(q "WITH s AS (
    SELECT coalesce(\"PASS_ACC\", \"ASSET_ACC\") acc, \"DATE\" d, \"TYPE\" t,
           CASE WHEN \"PASS_ACC\" IS NOT NULL THEN \"AMOUNT\" ELSE 0 END c,
           CASE WHEN \"ASSET_ACC\" IS NOT NULL THEN \"AMOUNT\" ELSE 0 END a FROM entries),
  l AS (SELECT acc, d, t, c, a FROM s UNION ALL SELECT substr(acc, 1, 3), d, t, c, a FROM s),
  g AS (SELECT rpad(acc, 8) acc, substr(d, 1, 6) || '01' d,
               CASE t WHEN 'C' THEN 99 WHEN 'R' THEN 50 WHEN 'A' THEN 11 ELSE 10 END k, sum(c) c, sum(a) a
        FROM l GROUP BY 1, 2, 3),
  t AS (SELECT rpad(\"ACC.\", 8) acc, \"DATE\" d, \"ACC_ID\"::int k, \"P_EXPIRED\" c, \"A_EXPIRED\" a FROM totals)
  SELECT count(*) FROM ((SELECT * FROM g EXCEPT ALL SELECT * FROM t) UNION ALL (SELECT * FROM t EXCEPT ALL SELECT * FROM g)) x")
check totals_are_the_entries_grouped "$diff" 0
check account_totals "$(q "SELECT count(*) FROM accounts a WHERE length(rtrim(\"CODE\")) = 8 AND
  (\"CUR_PASSIVE\", \"CUR_ASSETS\") IS DISTINCT FROM (
   (SELECT coalesce(sum(\"AMOUNT\"), 0) FROM entries WHERE \"PASS_ACC\" = a.\"CODE\"),
   (SELECT coalesce(sum(\"AMOUNT\"), 0) FROM entries WHERE \"ASSET_ACC\" = a.\"CODE\"))")" 0

# No password: the user has none (it logs in on the trusted socket), and
# no file of the installation holds one.
check no_user_password "$(q "SELECT rolpassword IS NULL FROM pg_authid WHERE rolname = 'contable'" postgres)" t
check connection_file "$(cut -d, -f2- "$dir/docs/sqlusrprm.dat")" "demo,contable,"
check settings "$(tr -d '\r' < "$dir/data/COCLCUSR.${PGHOST//\//_}.demo.DAT")" "FAPE\$='20250101'"

# The ledger walks the journal and the accounts through the record layer
# (numbers written as the runtime writes them: no trailing zeros, no
# leading zero before the decimal point).
cp "$here/sample/walk.prx" "$dir/docs/"
(cd "$dir/docs" && QV_UI=headless "$ledger" "/RUN:'PrcExec walk.prx'" </dev/null >"$work/ledger.out" 2>"$work/ledger.err")
check ledger_exit "$?" 0
{
  echo "FAPE 20250101"
  PGCLIENTENCODING=WIN1252 psql -X -q -At -d demo -c "SELECT \"DATE\" || ' ' || \"ENTRY\" || ' ' || \"LINE_NO\" || ' ' || rtrim(\"TYPE\") || ' ' ||
    coalesce(rtrim(\"ASSET_ACC\"), '') || ' ' || coalesce(rtrim(\"PASS_ACC\"), '') || ' ' || regexp_replace(trim_scale(\"AMOUNT\")::text, '^0[.]', '.')
    FROM entries ORDER BY \"DATE\", \"ENTRY\", \"LINE_NO\""
  echo "entries $(q 'SELECT count(*) FROM entries') end 2"
  PGCLIENTENCODING=WIN1252 psql -X -q -At -d demo -c "SELECT rtrim(\"CODE\") || ' ' || rtrim(\"NAME\") FROM accounts ORDER BY \"CODE\""
  echo "accounts $(q 'SELECT count(*) FROM accounts') end 2"
} > "$work/walk.want"
tr -d '\r' < "$dir/docs/walk.txt" > "$work/walk.got" 2>/dev/null
if cmp -s "$work/walk.got" "$work/walk.want"; then
  echo "ok   ledger_walk ($(wc -l < "$work/walk.got") lines)"
else
  fail "ledger_walk"; diff "$work/walk.got" "$work/walk.want" | head -20; cat "$work/ledger.err"
fi

# One language on screen: QV_LANG=ES (any case) gives the runtime's
# messages from the sample's Spanish language file; unset, or a language
# without a file, leaves them as the catalogue has them. A missing
# procedure shows the error box (headless: on standard error).
while IFS='|' read -r lang want; do
  got=$(cd "$dir/docs" && QV_LANG=$lang QV_UI=headless "$ledger" "/RUN:'PrcExec nosuch.prx'" </dev/null 2>&1 >/dev/null | head -1)
  check "language '$lang'" "$got" "$want"
done <<'CASES'
ES|[error] Se ha producido un error grave
es|[error] Se ha producido un error grave
|[error] Fatal Error Ocurred
DE|[error] Fatal Error Ocurred
XX|[error] Fatal Error Ocurred
CASES

# Billing's own Iban$ takes each customer's bank account (its control
# digits must be right, or the result is empty) to the IBAN the customer
# holds.
cp "$here/sample/iban.prx" "$dir/docs/"
(cd "$dir/docs" && QV_UI=headless "$billing" "/RUN:'PrcExec iban.prx'" </dev/null >"$work/billing.out" 2>"$work/billing.err")
check billing_exit "$?" 0
check iban_by_billing "$(tr -d '\r' < "$dir/docs/iban.txt" | awk '{ print $1, ($2 != "" && $2 == $3) }' | tr '\n' ' ')" \
  "000001 1 000002 1 000003 1 "

# The ledger's Spanish menu (COMENU.PMT) in its main window, reached with
# no question: the installation's sqlparams.dat names the server by its
# socket folder, longer than the login dialog's 30 characters. With option
# OUTPUT (each entry runs in this process and is recorded), Informes >
# Saldo de una cuenta shows the balance the journal gives, and Ficheros >
# Cuentas con movimiento lists the accounts.
menu_run() {  # name keys
  printf '%s\n' "$2" > "$work/$1.keys"
  (cd "$dir/docs" && QV_UI=headless QV_KEYS="$work/$1.keys" QV_TREE_DUMP="$work/$1.tree" "$ledger" "/OUTPUT:'$work/$1.out'" \
     </dev/null >/dev/null 2>"$work/$1.err")
}
menu_run saldo 'F10 Right Right Enter "57200001" Enter "20250315" Enter Esc Yes'
check menu_saldo_exit "$?" 0
# No login answer: the record begins with the entry run.
check menu_saldo_record "$(tr -d '\r' < "$work/saldo.out" | sed -n 1,2p | tr '\n' ' ')" "PrcExec COSALDO.PRX '57200001','20250315' "
got=$(sed -n 's/.*Saldo de la cuenta 57200001 al 20250315: //p' "$work/saldo.err")
want=$(q "SELECT (SELECT coalesce(sum(\"AMOUNT\"), 0) FROM entries WHERE \"ASSET_ACC\" = '57200001' AND \"DATE\" BETWEEN '20250101' AND '20250315')
  - (SELECT coalesce(sum(\"AMOUNT\"), 0) FROM entries WHERE \"PASS_ACC\" = '57200001' AND \"DATE\" BETWEEN '20250101' AND '20250315')")
if [ -n "$got" ] && awk -v a="$got" -v b="$want" 'BEGIN { exit !((a + 0) - (b + 0) < 0.005 && (b + 0) - (a + 0) < 0.005) }'; then
  echo "ok   menu_saldo ($got)"
else
  fail "menu_saldo: '$got', wanted '$want'"; cat "$work/saldo.err"
fi
menu_run cuentas 'F10 Down Down Down Down Down Down Enter Dump Esc Esc Yes'
check menu_cuentas_exit "$?" 0
first=$(q "SELECT min(a) FROM (SELECT \"ASSET_ACC\" a FROM entries UNION SELECT \"PASS_ACC\" FROM entries) s WHERE a IS NOT NULL")
if grep -q "\"${first// /}\"" "$work/cuentas.tree"; then echo "ok   menu_cuentas ($first listed)"
else fail "menu_cuentas: no $first in the list"; cat "$work/cuentas.tree" "$work/cuentas.err"; fi

"$root/scripts/sample-company.sh" -d "$dir" remove >/dev/null 2>&1
check removed "$(q "SELECT count(*) FROM pg_database WHERE datname = 'demo'" postgres)$(q "SELECT count(*) FROM pg_roles WHERE rolname = 'contable'" postgres)$([ -e "$dir" ] && echo left)" 00
[ $fails -eq 0 ] || { echo "$fails case(s) failed"; exit 1; }
