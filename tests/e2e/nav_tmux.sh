#!/usr/bin/env bash
# A navigation window of the ledger in a real terminal (a detached tmux
# session of 80 x 24 cells) over a table of the private cluster: a key, the
# lines from it, a line edited and left, the row stored; Ctrl+End back to
# the key area, Escape closes. Each step waits for what a person would see.
# Exit status 77 without tmux or a cluster.
set -u
ledger=$(realpath "${1:?usage: nav_tmux.sh path/to/ledger}")
src=$(cd "$(dirname "$0")" && pwd)/nav
command -v tmux >/dev/null || { echo "tmux is not installed: skipped"; exit 77; }
[ -n "${PGHOST:-}" ] && [ -n "${PGUSER:-}" ] || { echo "skipped: no cluster (PGHOST, PGUSER)"; exit 77; }
export LC_ALL=C.UTF-8
term=xterm-256color
infocmp "$term" >/dev/null 2>&1 || { echo "no terminfo for $term: skipped"; exit 77; }

sock=""
source "$(cd "$(dirname "$0")/../support" && pwd)/tmux_lib.sh"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/qvnavt.XXXXXX")
db="qve_navt_$$"
trap '[ -n "$sock" ] && T kill-server 2>/dev/null; rm -rf "$tmp"; psql -X -q -d postgres -c "DROP DATABASE IF EXISTS $db WITH (FORCE)" >/dev/null 2>&1' EXIT
psql -X -q -v ON_ERROR_STOP=1 -d postgres \
  -c "CREATE DATABASE $db ENCODING 'WIN1252' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0" || exit 1
psql -X -q -v ON_ERROR_STOP=1 -d "$db" <<'SQL' || exit 1
CREATE TABLE moves ("ENTRY" varchar(4), "ORD" numeric(3), "TEXT" varchar(20), "AMOUNT" numeric(10,2));
INSERT INTO moves VALUES ('E1',1,'rent',100),('E1',2,'bank',-100),('E1',3,'fee',5),('E1',4,'fee back',-5),
  ('E2',1,'sale',250),('E2',2,'vat',52.5),('E2',3,'customer',-302.5),
  ('E3',1,'wages',900),('E3',2,'tax',-150),('E3',3,'bank',-750);
SQL
cp -r "$src" "$tmp/app"
(umask 077 && printf "%s,%s,%s," "$PGHOST" "$db" "$PGUSER" > "$tmp/app/sqlusrprm.dat")
text_of() { psql -X -At -d "$db" -c "SELECT \"TEXT\" FROM moves WHERE \"ENTRY\" = '$1' AND \"ORD\" = $2"; }

cat >"$tmp/pane.sh" <<'PANE'
ulimit -c 0
cd "$2" && TERM=$1 "$3" "/DPATH:'app'" "/RUN:'LnNavMain NAV,1'"
echo "ledger status=$?"
exec sleep 120
PANE
sock=$tmp/sock
T new-session -d -s ui -x 80 -y 24 \
  "PGHOST='$PGHOST' PGPORT='${PGPORT:-}' PGUSER='$PGUSER' bash '$tmp/pane.sh' '$term' '$tmp' '$ledger'"

# Open: the key area, the empty grid, the lines button bar and the mode line.
wait_for "┌─ File Maintenance"
wait_for "[Cancel][PgUp. ][PgDn. ][ Save ][Insert][Delete][Import][ Mode ]"
wait_for "[ 1 ] Index search [PgDn/PgUp] Maintenance Mode"

# A key and Tab: the lines from the key, the first in the line fields.
T send-keys -t ui -l "E2"
T send-keys -t ui Tab
wait_for "Line editing Maintenance Mode"
wait_for " 1 / 6"
wait_for "│  2│vat                 │     52.50"
wait_for "│  3│bank                │   -750.00"

# Move down, edit the text, leave the line: the question, Yes, the row
# stored and the grid showing it; the cursor on the next line.
T send-keys -t ui Down
wait_for " 2 / 6"
T send-keys -t ui Tab
T send-keys -t ui -l "VAT 21%"
T send-keys -t ui Down
wait_for "Data Change. Please confirm"
T send-keys -t ui Enter
wait_gone "Data Change. Please confirm"
wait_for " 3 / 6"
wait_for "│  2│VAT 21%"
for _ in $(seq 100); do [ "$(text_of E2 2)" = "VAT 21%" ] && break; sleep 0.05; done
[ "$(text_of E2 2)" = "VAT 21%" ] || fail "E2/2 reads '$(text_of E2 2)' after the line was left"

# Ctrl+End: back to the key area; Escape closes the window.
T send-keys -t ui C-End
wait_for "Index search [PgDn/PgUp] Maintenance Mode"
wait_for " 0 / 0"
T send-keys -t ui Escape
wait_for "ledger status=0"
echo "ok   tmux ($term)"
