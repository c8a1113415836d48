#!/usr/bin/env bash
# A maintenance window of the ledger in a real terminal (a detached tmux
# session of 80 x 24 cells) over a table of the private cluster: open it,
# move, edit, save, meet a second instance's save of the same record, close;
# the screen shows the record at each step and the terminal takes input
# afterwards. Each step waits for what a person would see, never a fixed
# time. Exit status 77 without tmux or a cluster.
set -u
ledger=$(realpath "${1:?usage: mant_tmux.sh path/to/ledger}")
src=$(cd "$(dirname "$0")" && pwd)/mant
command -v tmux >/dev/null || { echo "tmux is not installed: skipped"; exit 77; }
[ -n "${PGHOST:-}" ] && [ -n "${PGUSER:-}" ] || { echo "skipped: no cluster (PGHOST, PGUSER)"; exit 77; }
export LC_ALL=C.UTF-8
term=xterm-256color
infocmp "$term" >/dev/null 2>&1 || { echo "no terminfo for $term: skipped"; exit 77; }

sock=""
source "$(cd "$(dirname "$0")/../support" && pwd)/tmux_lib.sh"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/qvmantt.XXXXXX")
db="qve_mantt_$$"
trap '[ -n "$sock" ] && T kill-server 2>/dev/null; rm -rf "$tmp"; psql -X -q -d postgres -c "DROP DATABASE IF EXISTS $db WITH (FORCE)" >/dev/null 2>&1' EXIT
psql -X -q -v ON_ERROR_STOP=1 -d postgres \
  -c "CREATE DATABASE $db ENCODING 'WIN1252' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0" || exit 1
psql -X -q -v ON_ERROR_STOP=1 -d "$db" <<'SQL' || exit 1
CREATE TABLE items ("CODE" varchar(6), "NAME" varchar(20), "CITY" varchar(4), "PRICE" numeric(10,2));
INSERT INTO items VALUES ('A1','first','Rome',1),('B2','second','Oslo',2.5),('C3','third','Pisa',12.75);
SQL
cp -r "$src" "$tmp/app"
(umask 077 && printf "%s,%s,%s," "$PGHOST" "$db" "$PGUSER" > "$tmp/app/sqlusrprm.dat")
name_of() { psql -X -At -d "$db" -c "SELECT \"NAME\" FROM items WHERE \"CODE\" = '$1'"; }

# What runs in the pane: the window, then the ledger's exit status, the
# terminal modes it left behind, and a prompt that shows the terminal still
# takes input.
cat >"$tmp/pane.sh" <<'PANE'
ulimit -c 0
cd "$2" && TERM=$1 "$3" "/DPATH:'app'" "/RUN:'MantMain ITEMS,1,,,,,86'"
echo "ledger status=$?"
echo "tty: $(stty -a | tr ' ;' '\n\n' | grep -x -e icanon -e echo | tr '\n' ' ')"
read -r -p "type here: " line
echo "typed: $line"
exec sleep 120
PANE
sock=$tmp/sock
T new-session -d -s ui -x 80 -y 24 \
  "PGHOST='$PGHOST' PGPORT='${PGPORT:-}' PGUSER='$PGUSER' bash '$tmp/pane.sh' '$term' '$tmp' '$ledger'"

# Open: the first record, the button bar, the mode line.
wait_for "┌─ File Maintenance"
wait_for "Code:  A1"
wait_for "[ New  ][ Top  ][Prev. ][ Next ][Bottom][Search][ Save ][Delete]"
wait_for "[ 1 ] Index search [PgDn/PgUp]"

# Move: Page Down shows the second record.
T send-keys -t ui PgDn
wait_for "Code:  B2"
wait_for "Name:  second"
wait_for "[ 1 ] Editing [PgDn/PgUp]"

# Edit and save with Ctrl+End: the table holds the new name.
T send-keys -t ui Tab
T send-keys -t ui -l "zweite"
T send-keys -t ui C-End
wait_for "[ 1 ] Index search [PgDn/PgUp]"
for _ in $(seq 100); do [ "$(name_of B2)" = "zweite" ] && break; sleep 0.05; done
[ "$(name_of B2)" = "zweite" ] || fail "B2 is named '$(name_of B2)' after the save"
wait_for "Name:  zweite"

# A second instance saves the same record meanwhile (headless, its own key
# script) while this window edits it; this window's save of it is refused
# and nothing is lost.
T send-keys -t ui Tab
wait_for "[ 1 ] Editing [PgDn/PgUp]"
mkdir -p "$tmp/b" && cp -r "$tmp/app" "$tmp/b/app"
printf '%s\n' 'PgDn Tab "from B" C-End Esc Esc' > "$tmp/b/keys.txt"
(cd "$tmp/b" && QV_UI=headless QV_KEYS="$tmp/b/keys.txt" "$ledger" "/DPATH:'app'" \
   "/RUN:'MantMain ITEMS,1,,,,,86'" </dev/null >/dev/null 2>"$tmp/b/err.txt") || fail "the second instance failed"
[ "$(name_of B2)" = "from B" ] || fail "the second instance did not save: '$(name_of B2)'"
T send-keys -t ui -l "from A"
T send-keys -t ui C-End
wait_for "Concurrent Change. Update canceled"
T send-keys -t ui Enter
wait_gone "Concurrent Change. Update canceled"
wait_for "Name:  from A"
[ "$(name_of B2)" = "from B" ] || fail "the refused save changed the table: '$(name_of B2)'"

# Escape asks before the edit goes; Yes drops it, and the record comes back
# as the other instance left it.
T send-keys -t ui Escape
wait_for "Posible loss of data. Please Confirm"
T send-keys -t ui Enter
wait_gone "Posible loss of data"
T send-keys -t ui PgDn
wait_for "Code:  C3"
T send-keys -t ui PgUp
wait_for "Name:  from B"

# Close: Escape leaves editing, again closes; the terminal is usable.
T send-keys -t ui Escape
wait_for "Index search"
T send-keys -t ui Escape
wait_for "ledger status=0"
wait_for "tty: icanon echo"
wait_for "type here:"
T send-keys -t ui "still usable" Enter
wait_for "typed: still usable"
echo "ok   tmux ($term)"
