#!/usr/bin/env bash
# The ledger's main window in a real terminal (a detached tmux session of
# 80 x 24): the menu bar, F10 and Enter starting the entry in a child
# instance that opens in a tmux window of its own, the close request refused
# while the child runs, the child's end giving the main window back, and Esc
# with Yes ending the program. Exit status 77: no tmux.
set -u
ledger=$(realpath "${1:?usage: menus_tmux.sh path/to/ledger}")
src=$(cd "$(dirname "$0")" && pwd)/menus
command -v tmux >/dev/null || { echo "tmux is not installed: skipped"; exit 77; }
export LC_ALL=C.UTF-8
term=tmux-256color
infocmp "$term" >/dev/null 2>&1 || { echo "no terminfo for $term: skipped"; exit 77; }

sock=""
source "$(cd "$(dirname "${BASH_SOURCE[0]}")/../support" && pwd)/tmux_lib.sh"
tmp=$(mktemp -d)
trap '[ -n "$sock" ] && T kill-server 2>/dev/null; rm -rf "$tmp"' EXIT
cp -r "$src" "$tmp/app"
rm -f "$tmp/app/COMENU.PPN"

cat >"$tmp/pane.sh" <<'PANE'
ulimit -c 0
cd "$2" && TERM=$1 "$3" "/DPATH:'$2'"
echo "ledger status=$?"
exec sleep 120
PANE

sock=$tmp/sock
T new-session -d -s ui -x 80 -y 24 "bash '$tmp/pane.sh' '$term' '$tmp/app' '$ledger'"
windows() { T list-windows -t ui 2>/dev/null | wc -l; }
pane() { T capture-pane -p -t "ui:$1" 2>/dev/null; }
wait_pane() {  # window text
    for _ in $(seq 200); do
        pane "$1" | grep -qF -- "$2" && return 0
        sleep 0.05
    done
    fail "window $1 never showed '$2'"
}

# the bar, the status line in the frame, the logo
wait_for "Files  Help"
wait_for "Ledger  |"
[ "$(windows)" = 1 ] || fail "more than one tmux window at the start"

# F10 opens Files, Enter runs Hello in a child: a new tmux window shows it
T send-keys -t ui F10
wait_for "Ledger run"
T send-keys -t ui Enter
for _ in $(seq 200); do [ "$(windows)" = 2 ] && break; sleep 0.05; done
[ "$(windows)" = 2 ] || fail "no tmux window for the child"
wait_pane 1 "Hello, world"
echo "ok (F10 Enter: the child in a tmux window of its own)"

# the close request in the main window while the child runs: 0032, and the
# program stays
T select-window -t ui:0
wait_for "Files  Help"
T send-keys -t ui:0 C-c
wait_pane 0 "There are windows open (1 Screens, 1 Windows)"
T send-keys -t ui:0 Enter
wait_gone "There are windows open"
wait_for "Files  Help"
pane 0 | grep -qF "ledger status=" && fail "the program ended"
echo "ok (the close request while the child runs shows 0032; the program stays)"

# a key ends the child's procedure and the child: its window goes, the main
# window is back
T send-keys -t ui:1 Enter
for _ in $(seq 200); do [ "$(windows)" = 1 ] && break; sleep 0.05; done
[ "$(windows)" = 1 ] || fail "the child's window stayed"
wait_for "Files  Help"
echo "ok (the child's end closes its window; the main window is back)"

# Esc, and Yes to the close question, end the program
T send-keys -t ui:0 Escape
wait_for "Close Program"
T send-keys -t ui:0 y
wait_for "ledger status=0"
echo "ok (Esc and Yes close the program)"
