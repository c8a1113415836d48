#!/usr/bin/env bash
# Diario > Asientos over the sample company, headless, as a bookkeeper
# posts entries: a new entry of three lines gets the next entry number by
# itself and moves the accounts' totals through the posting rules; the
# trial balance printed afterwards shows it; an entry whose debit and
# credit differ is refused and shown again, and deleting one of its lines
# deletes it whole after the question; an entry whose lines share an order
# number is renumbered when it is read; a predefined entry takes no new
# line; two instances posting at once get different numbers (in tmux, so
# that both hold their drawn numbers at the same time). Exit status 77
# without a cluster.
set -u
ledger=$(realpath "$1") appctl=$(realpath "$2")
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${PGHOST:-}" ] || [ -z "${PGPORT:-}" ] || [ -z "${PGUSER:-}" ]; then
  echo "skipped: no private cluster (eval \"\$(scripts/pgcluster.sh start)\")"; exit 77
fi
export LC_ALL=C.UTF-8 QV_UI=headless QV_LANG=ES QV_APPCTL=$appctl
work=$(mktemp -d "${TMPDIR:-/tmp}/qvjournal.XXXXXX")
dir=$work/inst docs=$work/inst/docs
sock=""
trap '[ -n "$sock" ] && tmux -S "$sock" kill-server 2>/dev/null; "$root/scripts/sample-company.sh" -d "$dir" remove >/dev/null 2>&1; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
fails=0
fail() { echo "FAIL $*"; fails=$((fails+1)); }
check() { if [ "$2" = "$3" ]; then echo "ok   $1"; else fail "$1: '$2', wanted '$3'"; fi; }
q() { PGCLIENTENCODING=UTF8 psql -X -q -At -d demo -c "$1" 2>&1; }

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
journal() { run "$1" "$2" "/RUN:'LnNavMain CODIARIO,1'"; }
dump() { awk -v n="$2" '/^# screen /{k++; next} k==n' "$work/$1.screen"; }
# The window starts in Maintenance Mode: its Modo button switches to Insert Mode.
MODE='Click:20,67'
# line ORDER DEBIT CREDIT AMOUNT CONCEPT TEXT: one line typed, left with Enter
line() { printf '"%s" Enter "%s" Enter "%s" Enter "%s" Enter "%s" Enter "%s" Enter ' "$@"; }
rows() {  # date entry: the entry's lines as stored
  q "SELECT \"LINE_NO\" || '|' || coalesce(rtrim(\"ASSET_ACC\"), '') || '|' || coalesce(rtrim(\"PASS_ACC\"), '') || '|' ||
            \"AMOUNT\" || '|' || \"TYPE\" FROM entries WHERE \"DATE\" = '$1' AND \"ENTRY\" = $2 ORDER BY \"LINE_NO\"" | tr '\n' ' '
}
acct() { q "SELECT \"CUR_ASSETS\" || '/' || \"CUR_PASSIVE\" FROM accounts WHERE \"CODE\" = '$1'"; }
latest() { q "SELECT coalesce(max(\"ENTRY\"), 0) FROM entries WHERE \"DATE\" = (SELECT max(\"DATE\") FROM entries WHERE \"DATE\" <= '$1')"; }

# ---- a balanced entry of three lines: the number is drawn when the lines
# are entered, shown in the key area, and carried by every line
day=20251120
want=$(( $(latest $day) + 1 ))
ins_before=$(acct 62500000) vat_before=$(acct 47200021) sup_before=$(acct 41000002)
journal post "$MODE \"$day\" Tab Tab Dump $(line 1 62500000 '' 150 001 'Seguro local') $(line 2 47200021 '' 31.50 001 'IVA 21 %') $(line 3 '' 41000002 181.50 001 'Eléctrica del Ebro') Dump C-End Dump Esc"
check post_exit "$(cat "$work/post.rc")" 0
check post_number_shown "$(dump post 1 | grep -c "Asiento: _*${want}_*")" 1
check post_rows "$(rows $day $want)" "1|62500000||150.00|N 2|47200021||31.50|N 3||41000002|181.50|N "
check post_lines_shown "$(dump post 2 | grep -cE '│ +[123]│(62500000|47200021| +)')" 3
check post_back_to_key_area "$(dump post 3 | grep -c 'Búsqueda por índice')" 1
check post_no_refusal "$(grep -c 'descuadrado' "$work/post.err")" 0
# the posting rules moved each account by its line
add() { awk -F/ -v d="$2" -v c="$3" '{ printf "%.2f/%.2f", $1 + d, $2 + c }' <<<"$1"; }
check post_totals_moved "$(acct 62500000) $(acct 47200021) $(acct 41000002)" \
  "$(add "$ins_before" 150 0) $(add "$vat_before" 31.50 0) $(add "$sup_before" 0 181.50)"

# ---- the trial balance printed afterwards shows the entry: the insurance
# account's debit is the journal's sum, and every account agrees with SQL
run COSUMAS 'C-End OK' "/RUN:'PrcExec COSUMAS.PRX'"
check trial_exit "$(cat "$work/COSUMAS.rc")" 0
iconv -f CP1252 -t UTF-8 "$docs/COSUMAS.TXT" | tr -d '\r' > "$work/COSUMAS.txt"
# (columns counted in the file's own one-byte characters)
tr -d '\r' < "$docs/COSUMAS.TXT" > "$work/COSUMAS.cp"
# Amounts in the sample's Spanish format: "." groups thousands, "," decimals.
ins_debit=$(awk '/^62500000 / { d = substr($0, 29, 12); gsub(/[ .]/, "", d); sub(/,/, ".", d); printf "%.2f", d }' "$work/COSUMAS.cp")
check trial_shows_entry "$ins_debit" "$(q "SELECT sum(\"AMOUNT\") FROM entries WHERE \"ASSET_ACC\" = '62500000' AND \"DATE\" BETWEEN '20250101' AND '20251231'")"
check trial_includes_new_line "$(awk -v a="$ins_debit" 'BEGIN { print (a >= 330 ? "yes" : "no") }')" yes
awk '/^[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9] / {
  d = substr($0, 29, 12); h = substr($0, 42, 12); gsub(/[ .]/, "", d); gsub(/[ .]/, "", h); sub(/,/, ".", d); sub(/,/, ".", h)
  printf "%s|%.2f|%.2f\n", $1, d, h }' "$work/COSUMAS.cp" | sort > "$work/sumas.got"
q "SELECT rtrim(acc) || '|' || to_char(sum(d), 'FM9999999990.00') || '|' || to_char(sum(h), 'FM9999999990.00') FROM (
     SELECT \"ASSET_ACC\" acc, \"AMOUNT\" d, 0 h FROM entries WHERE \"ASSET_ACC\" IS NOT NULL AND \"DATE\" BETWEEN '20250101' AND '20251231'
     UNION ALL
     SELECT \"PASS_ACC\", 0, \"AMOUNT\" FROM entries WHERE \"PASS_ACC\" IS NOT NULL AND \"DATE\" BETWEEN '20250101' AND '20251231') s
   GROUP BY acc" | sort > "$work/sumas.want"
if diff "$work/sumas.want" "$work/sumas.got" > "$work/sumas.diff"; then echo "ok   trial_balance_equals_sql"
else fail "trial_balance_equals_sql"; head -10 "$work/sumas.diff"; fi

# ---- an unbalanced entry: refused with the amounts of both sides and
# shown again; leaving it again (Escape, twice) is refused each time
want2=$(( $(latest $day) + 1 ))
journal unbalanced "$MODE \"$day\" Tab Tab $(line 1 62500000 '' 100 001 'Seguro') $(line 2 '' 41000002 90 001 'Eléctrica') C-End Dump OK Dump Esc OK Esc"
check unbalanced_exit "$(cat "$work/unbalanced.rc")" 0
check unbalanced_number "$(dump unbalanced 1 | grep -c "Asiento: _*${want2}_*")" 1
check unbalanced_refused "$(grep -c "Asiento ${want2} descuadrado: Debe 100.00, Haber 90.00" "$work/unbalanced.err")" 3
check unbalanced_shown_again "$(dump unbalanced 2 | grep -c 'Edición de líneas')" 1
# the refused entry, read in Maintenance Mode: a line of it deleted asks
# 1001 and, confirmed, the whole entry goes and the totals come back
ins_mid=$(acct 62500000) sup_mid=$(acct 41000002)
journal delete_entry "\"$day\" Tab \"$want2\" Tab F8 Yes Dump Esc Esc"
check delete_entry_asked "$(grep -A1 '\[question\]' "$work/delete_entry.err" | grep -c 'Delete Full Entry?')" 1
check delete_entry_rows "$(rows $day $want2)" ""
check delete_entry_totals "$(acct 62500000) $(acct 41000002)" "$(add "$ins_mid" -100 0) $(add "$sup_mid" 0 -90)"
check delete_entry_key_area "$(dump delete_entry 1 | grep -c 'Búsqueda por índice')" 1
# the posted entry is still whole
check delete_entry_others_kept "$(rows $day $want)" "1|62500000||150.00|N 2|47200021||31.50|N 3||41000002|181.50|N "

# ---- two lines of one entry with one order number: read in the window,
# the entry is renumbered 1, 2, 3 in its order and shown so
q "UPDATE entries SET \"LINE_NO\" = 2 WHERE \"DATE\" = '$day' AND \"ENTRY\" = $want AND \"LINE_NO\" = 3" >/dev/null
journal order "\"$day\" Tab \"$want\" Tab Dump Esc Esc"
check order_repaired "$(q "SELECT string_agg(\"LINE_NO\"::text, ',' ORDER BY \"LINE_NO\") FROM entries WHERE \"DATE\" = '$day' AND \"ENTRY\" = $want")" "1,2,3"
check order_shown "$(dump order 1 | grep -E '│ +[0-9]+│' | head -3 | awk -F'│' '{ printf "%d ", $2 }')" "1 2 3 "
check order_no_error "$(grep -c 'Error\|144' "$work/order.err")" 0

# ---- a predefined entry (its lines of type P) takes no new line
q "UPDATE entries SET \"TYPE\" = 'P' WHERE \"DATE\" = '$day' AND \"ENTRY\" = $want" >/dev/null
journal predefined "\"$day\" Tab \"$want\" Tab F9 Dump OK Esc Esc"
check predefined_refused "$(grep -c 'Asiento Predefinido. Inserción no permitida' "$work/predefined.err")" 1
check predefined_no_line "$(dump predefined 1 | grep -c 'Inserta')$(q "SELECT count(*) FROM entries WHERE \"DATE\" = '$day' AND \"ENTRY\" = $want")" 13
q "UPDATE entries SET \"TYPE\" = 'N' WHERE \"DATE\" = '$day' AND \"ENTRY\" = $want" >/dev/null

# ---- two instances at once, in a real terminal each: both enter the
# lines of a new entry (each holds its drawn number), then both post
if command -v tmux >/dev/null && infocmp xterm-256color >/dev/null 2>&1; then
  sock=$work/sock
  T() { tmux -S "$sock" "$@"; }
  cat >"$work/pane.sh" <<'PANE'
ulimit -c 0
cd "$1" && TERM=xterm-256color QV_LANG=ES QV_UI= "$2" "/RUN:'LnNavMain CODIARIO,1'"
echo "ledger status=$?"
exec sleep 300
PANE
  pane() { T capture-pane -p -t "$1" 2>/dev/null; }
  wait_pane() {  # target text
    for _ in $(seq 400); do pane "$1" | grep -qF -- "$2" && return 0; sleep 0.05; done
    echo "--- $1:"; pane "$1"; fail "$1 never showed '$2'"; return 1
  }
  keys() { local t=$1; shift; for k in "$@"; do T send-keys -t "$t" "$k"; sleep 0.05; done; }
  # a click on the Modo button (SGR mouse report, press and release)
  click_mode() { T send-keys -t "$1" -l $'\e[<0;68;21M\e[<0;68;21m'; }
  want3=$(( $(latest 20251121) + 1 ))
  T new-session -d -s a -x 80 -y 24 "bash '$work/pane.sh' '$docs' '$ledger'"
  T new-session -d -s b -x 80 -y 24 "bash '$work/pane.sh' '$docs' '$ledger'"
  for s in a b; do
    wait_pane $s 'Modo mantenimiento'
    click_mode $s
    wait_pane $s 'inserción'
    keys $s 20251121 Tab Tab
    wait_pane $s 'Edición de líneas'
  done
  na=$(pane a | sed -n 's/.*Asiento: *_*\([0-9][0-9]*\).*/\1/p')
  nb=$(pane b | sed -n 's/.*Asiento: *_*\([0-9][0-9]*\).*/\1/p')
  check concurrent_numbers "$na $nb" "$want3 $((want3 + 1))"
  for s in a b; do
    keys $s 1 Enter 62600000 Enter Enter 5 Enter 001 Enter Comision Enter
    wait_pane $s '2 / 2'
    keys $s 2 Enter Enter 57200001 Enter 5 Enter 001 Enter Banco Enter
    wait_pane $s '3 / 3'
    keys $s C-End
    wait_pane $s 'Búsqueda por índice'
  done
  check concurrent_rows_a "$(rows 20251121 "$na")" "1|62600000||5.00|N 2||57200001|5.00|N "
  check concurrent_rows_b "$(rows 20251121 "$nb")" "1|62600000||5.00|N 2||57200001|5.00|N "
  for s in a b; do keys $s Escape; wait_pane $s 'ledger status=0'; done
  T kill-server 2>/dev/null; sock=""
else
  echo "skipped: concurrent posting (no tmux)"
fi

[ "$fails" -eq 0 ] || { echo "$fails failure(s); work files in $work"; KEEP=1; exit 1; }
echo "all journal cases passed"
