#!/usr/bin/env bash
# Builds the programs, installs the sample company "demo" on the private
# cluster and starts a program on it in this terminal, in Spanish, as the
# company works:
#
#   scripts/demo.sh [ledger|billing] [options...]
#
# ledger (the default) or billing; the options go to the program. Leaving
# the program stops the database server when this run started it and no
# other program still uses it (another demo in a second terminal); else it
# says how to stop it. QV_DEMO_KEEP=1 keeps it running for the next start.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prog=ledger
case ${1:-} in
  ledger|billing) prog=$1; shift ;;
esac
"$root/scripts/setup.sh"
launcher=()
# A compiler cache, where there is one, makes the next build of a fresh
# checkout quick.
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target ledger billing appctl
# A cluster of its own: the tests' cluster (build/pgcluster) removes
# "demo" when its test ends.
cluster=$root/build/democluster
started=0
"$root/scripts/pgcluster.sh" -d "$cluster" status >/dev/null 2>&1 || started=1
eval "$("$root/scripts/pgcluster.sh" -d "$cluster" start)"
"$root/scripts/sample-company.sh" -d "$root/build/sample" create
cd "$root/build/sample/docs"
args=()
# The ledger's main window shows screen 1 of COMENU.PPN under the menu bar
# of COMENU.PMT.
[ "$prog" = ledger ] && args=("/APSTART:'COMENU,1'")
set +e
QV_LANG=${QV_LANG:-ES} "$root/build/apps/$prog/$prog" "${args[@]}" "$@"
status=$?
set -e
echo "$prog ended with exit status $status"
# Other sessions on the demo's server: a ledger or billing still open in
# another terminal keeps it running.
others=$(psql -X -At -d postgres -c "SELECT count(*) FROM pg_stat_activity WHERE datname = 'demo' AND pid <> pg_backend_pid()" 2>/dev/null || echo 1)
if [ "$started" = 1 ] && [ "${QV_DEMO_KEEP:-}" != 1 ] && [ "$others" = 0 ]; then
  "$root/scripts/pgcluster.sh" -d "$cluster" stop
  echo "The demo's database server is stopped; scripts/demo.sh starts it again."
else
  echo "The demo's database server keeps running; to stop it:"
  echo "  scripts/pgcluster.sh -d build/democluster stop"
fi
exit "$status"
