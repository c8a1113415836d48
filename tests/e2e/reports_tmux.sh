#!/usr/bin/env bash
# A report to CON in a real terminal (a detached tmux session of 80 x 24):
# the device chosen in the selection window with its page size, the report
# window kept within the screen, scrolled to the last line with the keys,
# closed with Esc. Exit status 77: no tmux.
set -u
rtcli=$(realpath "${1:?usage: reports_tmux.sh path/to/rtcli}")
src=$(cd "$(dirname "$0")" && pwd)/reports
command -v tmux >/dev/null || { echo "tmux is not installed: skipped"; exit 77; }
export LC_ALL=C.UTF-8
term=tmux-256color
infocmp "$term" >/dev/null 2>&1 || { echo "no terminfo for $term: skipped"; exit 77; }

sock=""
source "$(cd "$(dirname "${BASH_SOURCE[0]}")/../support" && pwd)/tmux_lib.sh"
tmp=$(mktemp -d)
trap '[ -n "$sock" ] && T kill-server 2>/dev/null; rm -rf "$tmp"' EXIT
cp -r "$src" "$tmp/app"

cat >"$tmp/pane.sh" <<'PANE'
ulimit -c 0
cd "$2" && TERM=$1 "$3" run long.prc
echo "rtcli status=$?"
exec sleep 120
PANE

sock=$tmp/sock
T new-session -d -s ui -x 80 -y 24 "bash '$tmp/pane.sh' '$term' '$tmp/app' '$rtcli'"
wait_for "Device Selection"
T send-keys -t ui Down
wait_for "CON"
T send-keys -t ui Tab 40 Tab 50 Enter
wait_for "ReportWin"
wait_for "report line 1"
screen | grep -q "report line 40" && fail "forty lines cannot all show on 24 rows"
[ "$(find_text "┌─ ReportWin")" = "0 11" ] || fail "the window is not within the screen: $(find_text "┌─ ReportWin")"
for _ in 1 2 3; do T send-keys -t ui PageDown; done
wait_for "report line 40"
T send-keys -t ui Escape
wait_for "rtcli status=0"
echo "ok   report window in a terminal ($term)"
