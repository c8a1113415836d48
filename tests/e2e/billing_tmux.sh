#!/usr/bin/env bash
# billing on the sample company in a real terminal (a detached tmux session
# of 100 x 30): the login, the menu bar of GAMENU, the invoicing run chosen
# from Ventas in a child instance of its own tmux window, its window filled
# and confirmed, and an invoice printed from Informes to a PDF. Exit status
# 77: no tmux or no cluster.
set -u
billing=$(realpath "$1") appctl=$(realpath "$2")
root=$(cd "$(dirname "$0")/../.." && pwd)
command -v tmux >/dev/null || { echo "tmux is not installed: skipped"; exit 77; }
if [ -z "${PGHOST:-}" ] || [ -z "${PGPORT:-}" ] || [ -z "${PGUSER:-}" ]; then
  echo "skipped: no private cluster (eval \"\$(scripts/pgcluster.sh start)\")"; exit 77
fi
export LC_ALL=C.UTF-8
term=tmux-256color
infocmp "$term" >/dev/null 2>&1 || { echo "no terminfo for $term: skipped"; exit 77; }
sock=""
source "$root/tests/support/tmux_lib.sh"
tmp=$(mktemp -d)
company=billingtmux
export QV_APPCTL=$appctl
# The login window's host field is 30 characters: the socket folder by a
# short name.
ln -s "$PGHOST" "$tmp/s"
export PGHOST=$tmp/s
trap '[ -n "$sock" ] && T kill-server 2>/dev/null; "$root/scripts/sample-company.sh" -d "$tmp/inst" -c $company remove >/dev/null 2>&1; rm -rf "$tmp"' EXIT
"$root/scripts/sample-company.sh" -d "$tmp/inst" -c $company remove >/dev/null 2>&1
"$root/scripts/sample-company.sh" -d "$tmp/inst" -c $company create >"$tmp/create.txt" 2>&1 || {
  cat "$tmp/create.txt"; echo "FAIL the sample company was not created"; exit 1; }
q() { PGCLIENTENCODING=UTF8 psql -X -q -At -d $company -c "$1" 2>&1; }

cat >"$tmp/pane.sh" <<'PANE'
ulimit -c 0
cd "$2" && TERM=$1 QV_VIEWER_3=true "$3"
echo "billing status=$?"
exec sleep 120
PANE
sock=$tmp/sock
T new-session -d -s ui -x 100 -y 30 "bash '$tmp/pane.sh' '$term' '$tmp/inst/docs' '$billing'"
windows() { T list-windows -t ui 2>/dev/null | wc -l; }
pane() { T capture-pane -p -t "ui:$1" 2>/dev/null; }
wait_pane() {  # window text
  for _ in $(seq 200); do
    pane "$1" | grep -qF -- "$2" && return 0
    sleep 0.05
  done
  fail "window $1 never showed '$2'"
}
wait_windows() {  # count
  for _ in $(seq 400); do [ "$(windows)" = "$1" ] && return 0; sleep 0.05; done
  fail "$(windows) tmux windows, wanted $1"
}

# The installation's connection file (sqlparams.dat) connects at once: the
# menu, with no login asked, under the application's own caption.
wait_for "Ficheros  Ventas  Informes  Ayuda"
pane 0 | grep -qF "Database access" && fail "a login was asked"
pane 0 | grep -qF "Facturación  |" || fail "the caption does not name Facturación"
T send-keys -t ui F10 Right
wait_for "Facturación de albaranes"
echo "ok   menu (Ventas open)"
T send-keys -t ui Down Down Enter
wait_windows 2
wait_pane 1 "Albaranes desde fecha:"
T send-keys -t ui:1 "20260310" Tab Tab Tab "20260101" Tab "20260310" Tab "0"
wait_pane 1 "0260310"
T send-keys -t ui:1 C-End
wait_windows 1
n=$(q "SELECT count(*) FROM invoices WHERE \"N_LINE\" = 0 AND \"N.INVOICE\" > 9")
[ "$n" = 4 ] || fail "$n invoices issued, wanted 4"
echo "ok   invoicing run (4 invoices)"

T select-window -t ui:0
T send-keys -t ui:0 F10 Right Right
wait_for "Imprimir una factura"
T send-keys -t ui:0 Down Down Enter
wait_windows 2
wait_pane 1 "Número de factura:"
T send-keys -t ui:1 "13" Tab "F26" Enter
wait_windows 1
for _ in $(seq 200); do [ -s "$tmp/inst/docs/listado.pdf" ] && break; sleep 0.05; done
if command -v pdftotext >/dev/null; then
  pdftotext -layout "$tmp/inst/docs/listado.pdf" "$tmp/f.txt" 2>/dev/null
  grep -q "FACTURA F26/13" "$tmp/f.txt" || fail "the printed invoice is not F26/13"
fi
echo "ok   invoice printed"
T select-window -t ui:0
T send-keys -t ui:0 Escape
wait_for "Close Program"
T send-keys -t ui:0 Enter
wait_for "billing status=0"
echo "ok   closed"
