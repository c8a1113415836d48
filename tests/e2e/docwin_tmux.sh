#!/usr/bin/env bash
# A document window of the ledger in a real terminal (a detached tmux
# session of 80 x 24 cells) over a header and a lines table of the private
# cluster: type a header and three lines, save, type the key again and see
# the document come back; the terminal takes input afterwards. Each step
# waits for what a person would see, never a fixed time. Exit status 77
# without tmux or a cluster.
set -u
ledger=$(realpath "${1:?usage: docwin_tmux.sh path/to/ledger}")
src=$(cd "$(dirname "$0")" && pwd)/docwin
command -v tmux >/dev/null || { echo "tmux is not installed: skipped"; exit 77; }
[ -n "${PGHOST:-}" ] && [ -n "${PGUSER:-}" ] || { echo "skipped: no cluster (PGHOST, PGUSER)"; exit 77; }
export LC_ALL=C.UTF-8
term=xterm-256color
infocmp "$term" >/dev/null 2>&1 || { echo "no terminfo for $term: skipped"; exit 77; }

sock=""
source "$(cd "$(dirname "$0")/../support" && pwd)/tmux_lib.sh"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/qvdoct.XXXXXX")
db="qve_doct_$$"
trap '[ -n "$sock" ] && T kill-server 2>/dev/null; rm -rf "$tmp"; psql -X -q -d postgres -c "DROP DATABASE IF EXISTS $db WITH (FORCE)" >/dev/null 2>&1' EXIT
psql -X -q -v ON_ERROR_STOP=1 -d postgres \
  -c "CREATE DATABASE $db ENCODING 'WIN1252' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0" || exit 1
psql -X -q -v ON_ERROR_STOP=1 -d "$db" <<'SQL' || exit 1
CREATE TABLE hdr ("ORDER" varchar(4) PRIMARY KEY, "CUST" varchar(10), "NOTE" varchar(20));
CREATE TABLE lns ("ORDER" varchar(4), "N_LINE" numeric(3), "ART" varchar(6), "QTY" numeric(3), "PRICE" numeric(8,2),
                  PRIMARY KEY ("ORDER", "N_LINE"));
SQL
cp -r "$src" "$tmp/app"
(umask 077 && printf "%s,%s,%s," "$PGHOST" "$db" "$PGUSER" > "$tmp/app/sqlusrprm.dat")
q() { psql -X -At -d "$db" -c "$1"; }
stored() { q "SELECT string_agg(concat_ws(':', \"N_LINE\", \"ART\", \"QTY\", \"PRICE\"), '/' ORDER BY \"N_LINE\") FROM lns WHERE \"ORDER\" = 'T1'"; }

cat >"$tmp/pane.sh" <<'PANE'
ulimit -c 0
cd "$2" && TERM=$1 "$3" "/DPATH:'app'" "/RUN:'LnManMain DOCS,1'"
echo "ledger status=$?"
echo "tty: $(stty -a | tr ' ;' '\n\n' | grep -x -e icanon -e echo | tr '\n' ' ')"
read -r -p "type here: " line
echo "typed: $line"
exec sleep 120
PANE
sock=$tmp/sock
T new-session -d -s ui -x 80 -y 24 \
  "PGHOST='$PGHOST' PGPORT='${PGPORT:-}' PGUSER='$PGUSER' bash '$tmp/pane.sh' '$term' '$tmp' '$ledger'"

# Open: the header key first, the grid empty, the document buttons.
wait_for "┌─ File Maintenance"
wait_for "[Cancel][ Find ][ Save ][Insert][Del.Li][Import][Del.Do][Print ]"
wait_for "[ 1 ] Index search [PgDn/PgUp]"
wait_for " 0 / 0 │"

# A new document: its key, the customer, three lines, each line ended by
# Enter on its last column.
type_() { T send-keys -t ui -l "$1"; }
type_ "T1"; T send-keys -t ui Enter
wait_for "Editing [PgDn/PgUp]"
type_ "ZETA"; T send-keys -t ui Enter
wait_for "Line editing"
i=0
for l in "pen 2 1.50" "ink 3 4.25" "pad 1 0.80"; do
  set -- $l
  type_ "$1"; T send-keys -t ui Tab; type_ "$2"; T send-keys -t ui Tab; type_ "$3"; T send-keys -t ui Enter
  i=$((i + 1))
  wait_for " $((i + 1)) / $((i + 1)) │"
done
wait_for "│ pad    │   1│"

# Ctrl+End saves the whole document; the window is ready for the next one.
T send-keys -t ui C-End
wait_for " 0 / 0 │"
wait_for "Index search"
for _ in $(seq 100); do [ "$(stored)" = "1:pen:2:1.50/2:ink:3:4.25/3:pad:1:0.80" ] && break; sleep 0.05; done
[ "$(stored)" = "1:pen:2:1.50/2:ink:3:4.25/3:pad:1:0.80" ] || fail "stored lines: '$(stored)'"
[ "$(q "SELECT \"CUST\" FROM hdr WHERE \"ORDER\" = 'T1'")" = "ZETA" ] || fail "the header was not stored"

# Reopen: the key again brings the header and the three lines back.
type_ "T1"; T send-keys -t ui Enter
wait_for "Customer: ZETA"
wait_for "│ pen    │   2│     1.50"
wait_for "│ ink    │   3│     4.25"
wait_for "│ pad    │   1│     0.80"
wait_for " 1 / 3 │"
screen > "$tmp/reopened.txt"

# Close: Escape leaves the document, again closes the window.
T send-keys -t ui Escape
wait_for " 0 / 0 │"
T send-keys -t ui Escape
wait_for "ledger status=0"
wait_for "tty: icanon echo"
wait_for "type here:"
T send-keys -t ui "still usable" Enter
wait_for "typed: still usable"
[ -n "${SHOW:-}" ] && cat "$tmp/reopened.txt"
echo "ok   tmux ($term)"
