#!/usr/bin/env bash
# Builds the programs, installs the sample company "demo" on the private
# cluster and starts ledger on it in this terminal.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target ledger billing appctl
# A cluster of its own: the tests' cluster (build/pgcluster) removes
# "demo" when its test ends.
eval "$("$root/scripts/pgcluster.sh" -d "$root/build/democluster" start)"
"$root/scripts/sample-company.sh" -d "$root/build/sample" create
cd "$root/build/sample/docs"
set +e
# In Spanish, as the company works; the main window shows screen 1 of
# COMENU.PPN under the menu bar of COMENU.PMT.
QV_LANG=${QV_LANG:-ES} "$root/build/apps/ledger/ledger" "/APSTART:'COMENU,1'" "$@"
status=$?
set -e
echo "ledger ended with exit status $status"
echo "The demo's database server keeps running for the next start; to stop it:"
echo "  scripts/pgcluster.sh -d build/democluster stop"
