#!/usr/bin/env bash
# billing on the sample company in a real terminal (a detached tmux session
# of 100 x 30): the login, the menu bar of GAMENU, a delivery note typed in
# its document window (Ventas, Albaranes) and saved, the invoicing run
# chosen from Ventas in a child instance of its own tmux window, its window
# filled and confirmed, an invoice printed from Informes to a PDF, and the
# invoice over the typed note opened in its document window (Ventas,
# Facturas). Exit status 77: no tmux or no cluster.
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

# The sample company's connection settings log in at once; a login window
# (settings without the user) is confirmed.
for _ in $(seq 200); do
  scr=$(T capture-pane -p -t ui 2>/dev/null)
  case $scr in *"Database access"*) T send-keys -t ui C-End; break ;; *"Ficheros  Ventas"*) break ;; esac
  sleep 0.05
done
wait_for "Ficheros  Ventas  Informes  Ayuda"
# the caption names the application as its settings (GACLCFIX.DAT) describe it
pane 0 | grep -qF "Facturación  |" || fail "the caption does not name Facturación"
T send-keys -t ui F10 Right
wait_for "Facturación de albaranes"
echo "ok   menu (Ventas open)"
# A delivery note for customer 2, payment mode 01, three lines.
T send-keys -t ui Enter
wait_windows 2
wait_pane 1 "Albarán:"
T send-keys -t ui:1 -l "7"; T send-keys -t ui:1 Enter
T send-keys -t ui:1 -l "20260309"; T send-keys -t ui:1 Enter
T send-keys -t ui:1 -l "000002"; T send-keys -t ui:1 Enter
T send-keys -t ui:1 -l "01"; T send-keys -t ui:1 Enter
note_line() {
  for v in "$@"; do T send-keys -t ui:1 -l "$v"; T send-keys -t ui:1 Tab; done
}
note_line PAP-A4 "Papel A4" 2 4.95 21; T send-keys -t ui:1 -l "9.90"; T send-keys -t ui:1 Enter
note_line AGU-6 Agua 3 3.10 10; T send-keys -t ui:1 -l "9.30"; T send-keys -t ui:1 Enter
note_line LIB-PGC Libro 1 18.50 4; T send-keys -t ui:1 -l "18.50"; T send-keys -t ui:1 Enter
wait_pane 1 " 4 / 4 "
pane 1 > "$tmp/note.txt"
grep -q "LIB-PGC" "$tmp/note.txt" || fail "the third line is not in the grid"
T send-keys -t ui:1 C-End
wait_pane 1 " 0 / 0 "
n=$(q "SELECT string_agg(\"N_LINE\" || ':' || \"CUSTOMER\" || ':' || trim(\"ARTICLE\") || ':' || \"AMOUNT\", ' ' ORDER BY \"N_LINE\") FROM sell_dnotes WHERE \"N.DNOTE\" = 7")
[ "$n" = "1:000002:PAP-A4:9.90 2:000002:AGU-6:9.30 3:000002:LIB-PGC:18.50" ] || fail "note 7 stored as '$n'"
T send-keys -t ui:1 Escape
wait_windows 1
echo "ok   delivery note typed and saved"

T select-window -t ui:0
T send-keys -t ui:0 F10 Right
wait_for "Facturación de albaranes"
T send-keys -t ui Down Down Enter
wait_windows 2
wait_pane 1 "Albaranes desde fecha:"
T send-keys -t ui:1 "20260310" Tab Tab Tab "20260101" Tab "20260310" Tab "0"
wait_pane 1 "0260310"
T send-keys -t ui:1 C-End
wait_windows 1
n=$(q "SELECT count(*) FROM invoices WHERE \"N_LINE\" = 0 AND \"N.INVOICE\" > 9")
[ "$n" = 4 ] || fail "$n invoices issued, wanted 4"
n=$(q "SELECT string_agg(\"DNOTE\"::text, ' ' ORDER BY \"N_LINE\") FROM invoices WHERE \"N.INVOICE\" = 12 AND \"N_LINE\" > 0")
[ "$n" = "6 7" ] || fail "invoice 12 holds the notes '$n', wanted '6 7'"
echo "ok   invoicing run (4 invoices, the typed note in F26/12)"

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

# The invoice over the typed note in its document window.
T select-window -t ui:0
T send-keys -t ui:0 F10 Right
wait_for "Facturación de albaranes"
T send-keys -t ui:0 Down Enter
wait_windows 2
wait_pane 1 "Factura:"
T send-keys -t ui:1 -l "12"; T send-keys -t ui:1 Enter
T send-keys -t ui:1 -l "F26"; T send-keys -t ui:1 Enter
wait_pane 1 " 1 / 2 "
pane 1 > "$tmp/invoice.txt"
grep -q "Albarán 7 del 20260309" "$tmp/invoice.txt" || fail "the invoice does not show note 7"
grep -Eq "Total: [ _]*55.09" "$tmp/invoice.txt" || fail "the invoice's total is not shown"
# Escape leaves the document (the window empty again), a second one the window.
T send-keys -t ui:1 Escape
wait_pane 1 " 0 / 0 "
T send-keys -t ui:1 Escape
wait_windows 1
echo "ok   invoice opened in its document window"
T select-window -t ui:0
T send-keys -t ui:0 Escape
wait_for "Close Program"
T send-keys -t ui:0 Enter
wait_for "billing status=0"
echo "ok   closed"
