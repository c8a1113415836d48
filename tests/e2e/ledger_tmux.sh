#!/usr/bin/env bash
# The ledger on the sample company in a real terminal (a detached tmux
# session of 100 x 30 cells), as a new user goes through it: the main
# window in Spanish with its menu, Ficheros > Cuentas opened (a child
# instance in a tmux window of its own), an account found, its name edited
# and saved, Informes > Balance de sumas y saldos printed to PDF (its text
# read back with pdftotext), and the program closed with exit status 0.
# The screens met on the way are written to the test's output. Each step
# waits for what a person would see, never a fixed time. Exit status 77
# without tmux or a cluster.
set -u
ledger=$(realpath "$1") appctl=$(realpath "$2")
root=$(cd "$(dirname "$0")/../.." && pwd)
command -v tmux >/dev/null || { echo "tmux is not installed: skipped"; exit 77; }
if [ -z "${PGHOST:-}" ] || [ -z "${PGPORT:-}" ] || [ -z "${PGUSER:-}" ]; then
  echo "skipped: no private cluster"; exit 77
fi
export LC_ALL=C.UTF-8 QV_APPCTL=$appctl
term=xterm-256color
infocmp "$term" >/dev/null 2>&1 || { echo "no terminfo for $term: skipped"; exit 77; }

sock=""
source "$(cd "$(dirname "$0")/../support" && pwd)/tmux_lib.sh"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/qvledgert.XXXXXX")
dir=$tmp/inst docs=$tmp/inst/docs
trap '[ -n "$sock" ] && T kill-server 2>/dev/null; "$root/scripts/sample-company.sh" -d "$dir" remove >/dev/null 2>&1; rm -rf "$tmp"' EXIT
"$root/scripts/sample-company.sh" -d "$dir" create >"$tmp/create.txt" 2>&1 || { cat "$tmp/create.txt"; exit 1; }
q() { PGCLIENTENCODING=UTF8 psql -X -q -At -d demo -c "$1"; }

cat >"$tmp/pane.sh" <<'PANE'
ulimit -c 0
cd "$2" && TERM=$1 QV_LANG=ES "$3"
echo "ledger status=$?"
exec sleep 300
PANE
sock=$tmp/sock
T new-session -d -s ui -x 100 -y 30 "bash '$tmp/pane.sh' '$term' '$docs' '$ledger'"
windows() { T list-windows -t ui 2>/dev/null | wc -l; }
pane() { T capture-pane -p -t "ui:$1" 2>/dev/null; }
wait_pane() {  # window text
  for _ in $(seq 300); do
    pane "$1" | grep -qF -- "$2" && return 0
    sleep 0.05
  done
  echo "--- window $1:"; pane "$1"
  fail "window $1 never showed '$2'"
}
wait_windows() {  # count
  for _ in $(seq 300); do [ "$(windows)" = "$1" ] && return 0; sleep 0.05; done
  fail "$(windows) tmux windows, wanted $1"
}
show() { echo "--- $1:"; pane "$2" | sed 's/[[:space:]]*$//' | grep -v '^$'; }

# The main window: the menu bar in Spanish, no login asked.
wait_for "Ficheros  Diario  Informes  Cierre  Ayuda"
show "the main window" 0
echo "ok   main window with its menu"

# Ficheros > Cuentas: the accounts in a child instance; two records on, the
# account 100, its name edited and saved.
T send-keys -t ui:0 F10
wait_for "Cuentas con movimiento"
show "Ficheros" 0
T send-keys -t ui:0 Enter
wait_windows 2
wait_pane 1 "Cuenta:"
T send-keys -t ui:1 PgDn
wait_pane 1 "Cuenta:      10 "
T send-keys -t ui:1 PgDn
wait_pane 1 "Cuenta:      100 "
T send-keys -t ui:1 Tab
T send-keys -t ui:1 -l "Capital suscrito"
wait_pane 1 "Capital suscrito"
T send-keys -t ui:1 C-End
for _ in $(seq 300); do [ "$(q "SELECT rtrim(\"NAME\") FROM accounts WHERE \"CODE\" = '100'")" = "Capital suscrito" ] && break; sleep 0.05; done
show "the account edited and saved" 1
[ "$(q "SELECT rtrim(\"NAME\") FROM accounts WHERE \"CODE\" = '100'")" = "Capital suscrito" ] || fail "the name was not saved"
echo "ok   account 100 opened, edited and saved"
# saved, the window is back in the index search: Esc closes it
T send-keys -t ui:1 Escape
wait_windows 1
echo "ok   the accounts window closed, the main window back"

# Informes > Balance de sumas y saldos to PDF: the limits with the year's
# defaults, P for PDF, then the message naming the file.
T select-window -t ui:0
T send-keys -t ui:0 F10
wait_for "Cuentas con movimiento"
T send-keys -t ui:0 Right Right
wait_for "Balance de sumas y saldos"
T send-keys -t ui:0 Down Down Down Enter
wait_windows 2
wait_pane 1 "Salida (T texto, P PDF):"
T send-keys -t ui:1 Tab Tab
T send-keys -t ui:1 -l "P"
show "the limits of the trial balance" 1
T send-keys -t ui:1 C-End
wait_pane 1 "COSUMAS.PDF"
show "the trial balance printed" 1
T send-keys -t ui:1 Enter
wait_windows 1
# the Spanish format of the language file: "338.053,51"
total=$(q "SELECT translate(to_char(sum(\"AMOUNT\"), 'FM999,999,990.00'), ',.', '.,') FROM entries WHERE \"ASSET_ACC\" IS NOT NULL AND \"DATE\" BETWEEN '20250101' AND '20251231'")
if command -v pdftotext >/dev/null; then
  pdftotext -layout "$docs/COSUMAS.PDF" "$tmp/sumas.txt" || fail "COSUMAS.PDF unreadable"
  grep -q "Totales .*$total .*$total" "$tmp/sumas.txt" || { cat "$tmp/sumas.txt"; fail "no totals $total in the PDF"; }
  echo "--- the PDF's last lines (pdftotext):"; grep -v '^\s*$' "$tmp/sumas.txt" | tail -4
  echo "ok   trial balance printed to PDF, totals $total"
else
  [ -s "$docs/COSUMAS.PDF" ] || fail "no COSUMAS.PDF"
  echo "ok   trial balance printed to PDF (no pdftotext to read it)"
fi

# Esc and Yes end the program with status 0; the terminal is a shell's again.
T send-keys -t ui:0 Escape
wait_for "cerrar el programa"
T send-keys -t ui:0 Enter
wait_for "ledger status=0"
echo "ok   closed with exit status 0"
