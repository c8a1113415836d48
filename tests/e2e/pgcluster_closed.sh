#!/bin/bash
# The private cluster of a checkout that sits in a folder other users cannot
# enter (a clone under a home folder of mode 0700): run as root, the server
# (user postgres) gets a private folder of its own, answers on its socket,
# restarts there, and remove deletes it. 77 when not root or without server.
#   pgcluster_closed.sh PGCLUSTER_SCRIPT
script=$1
[ "$(id -u)" -eq 0 ] || { echo "not root: the cluster runs as the caller"; exit 77; }
getent passwd postgres >/dev/null || { echo "no postgres user"; exit 77; }
command -v psql >/dev/null || { echo "no psql"; exit 77; }
closed=$(mktemp -d) || exit 1
chmod 0700 "$closed"
dir=$closed/checkout/build/pgcluster
cleanup() { bash "$script" -d "$dir" remove >/dev/null 2>&1; rm -rf "$closed"; }
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

runuser -u postgres -- test -x "$closed" 2>/dev/null && fail "the folder is not closed to postgres"
settings=$(bash "$script" -d "$dir" start 2>"$closed/err") || { cat "$closed/err"; fail "start"; }
eval "$settings"
grep -q "the postgres user cannot reach" "$closed/err" || fail "no word about the private folder"
home=$(cat "$dir/home") || fail "no record of the private folder in $dir"
case $home in /var/tmp/*) ;; *) fail "private folder in an odd place: $home" ;; esac
[ "$(stat -c '%U %a' "$home")" = "postgres 700" ] || fail "private folder is not postgres's alone: $(stat -c '%U %a' "$home")"
[ "$PGHOST" = "$home/socket" ] || fail "PGHOST $PGHOST"
[ "$(psql -d postgres -Atc 'select 1')" = 1 ] || fail "no answer on the socket"

bash "$script" -d "$dir" stop 2>/dev/null || fail "stop"
eval "$(bash "$script" -d "$dir" start 2>/dev/null)" || fail "second start"
[ "$PGHOST" = "$home/socket" ] || fail "the second start moved: $PGHOST"
[ "$(psql -d postgres -Atc 'select 2')" = 2 ] || fail "no answer after the restart"

bash "$script" -d "$dir" remove 2>/dev/null || fail "remove"
[ ! -e "$home" ] || fail "remove left $home"
[ ! -e "$dir" ] || fail "remove left $dir"
echo "ok"
