#!/usr/bin/env bash
# The ledger's main window, headless: the menu bar from the program's menu
# file, its entries chosen with F10, Alt and a letter or the mouse, the close
# check on Esc and on the close box. Key script in; tree and screen dumps,
# message boxes (standard error) and the OUTPUT record out.
set -u
ledger=$(realpath "$1")
src=$(cd "$(dirname "$0")" && pwd)/menus
export LC_ALL=C.UTF-8 QV_UI=headless
fails=0
work=$(mktemp -d "${TMPDIR:-/tmp}/qvmenu.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL $name: $*"; [ -f "$dir/.err" ] && cat "$dir/.err"; fails=$((fails+1)); }
dump_row() {
  awk -v n="$2" -v r="$3" '/^# screen /{s++; i=-1; next} s==n{i++; if(i==r){print; exit}}' "$1"
}
at() {
  local line; line=$(dump_row "$1" "$2" "$3")
  [ "${line:$4:${#5}}" = "$5" ] || { fail "screen $2 row $3 col $4: '${line:$4:${#5}}', wanted '$5'"; return 1; }
}
# Tree dump n of file f.
tree() { awk -v n="$2" '/^# tree /{s++; next} s==n' "$1"; }

run_case() {  # name keys [setup] -- ledger options...
  name=$1 keys=$2; shift 2
  dir="$work/$name"; cp -r "$src" "$dir"
  printf '%s\n' "$keys" > "$dir/keys.txt"
  (cd "$dir" && QV_KEYS="$dir/keys.txt" QV_SCREEN_DUMP="$dir/screen.txt" QV_TREE_DUMP="$dir/tree.txt" \
     "$ledger" "/DPATH:'$dir'" "$@" </dev/null >"$dir/.out" 2>"$dir/.err")
  rc=$?
}

# The bar of COMENU.PMT (the PPN beside it is not read): Files with two
# commands (1500, 1501), Help with About (1502); the caption is the status
# line, the logo the description.
run_case bar "Dump Close Yes"
t=$(tree "$dir/tree.txt" 1)
if [ $rc != 0 ]; then fail "exit $rc"
elif ! grep -q '^  menu 0 id 0 "&Files"$' <<<"$t" || ! grep -q '^  menu   1 id 1500 "Hello"$' <<<"$t" ||
     ! grep -q '^  menu   2 id 1501 "Ledger run"$' <<<"$t" || ! grep -q '^  menu 3 id 0 "&Help"$' <<<"$t" ||
     ! grep -q '^  menu   4 id 1502 "About"$' <<<"$t"; then fail "tree: $t"
elif grep -q 'Other' <<<"$t"; then fail "the PPN was read: $t"
elif at "$dir/screen.txt" 1 1 2 "Files  Help" && at "$dir/screen.txt" 1 0 4 "Ledger  |" &&
     at "$dir/screen.txt" 1 12 37 "Ledger"; then
  grep -q "Close Program" "$dir/.err" && echo "ok   bar" || fail "no close question"
fi

# Without the PMT the PPN gives the bar.
run_case ppn "Dump Close Yes"
rm -f "$dir/COMENU.PMT"
(cd "$dir" && QV_KEYS="$dir/keys.txt" QV_TREE_DUMP="$dir/tree.txt" "$ledger" "/DPATH:'$dir'" </dev/null 2>"$dir/.err"); rc=$?
if [ $rc != 0 ] || ! tree "$dir/tree.txt" 1 | grep -q '^  menu   1 id 1500 "Entry"$'; then fail "exit $rc: $(cat "$dir/tree.txt")"
else echo "ok   ppn"; fi

# A PPN section that names itself: 163 naming the file and section, no crash.
run_case cycle ""
rm -f "$dir/COMENU.PMT"; printf ' 1 CALLER$=2\r\n 2 CALLER$=2\r\n' > "$dir/COMENU.PPN"
(cd "$dir" && QV_KEYS="$dir/keys.txt" "$ledger" "/DPATH:'$dir'" </dev/null 2>"$dir/.err"); rc=$?
if [ $rc != 163 ]; then fail "exit $rc"
elif ! grep -q "COMENU.PPN,2" "$dir/.err"; then fail "no file and section named"
else echo "ok   cycle"; fi

# Under OUTPUT, F10 Enter runs the first entry in this process (its window is
# on the screen) and the run string is recorded.
run_case output "F10 Enter Dump F3 Esc Yes" "/OUTPUT:'out.txt'"
if [ $rc != 0 ]; then fail "exit $rc"
elif [ "$(tr -d '\r' < "$dir/out.txt")" != "PrcExec window.prc" ]; then fail "record '$(cat "$dir/out.txt")'"
elif at "$dir/screen.txt" 1 10 25 "Hello, world"; then echo "ok   output"; fi

# Alt+H opens Help; About shows the About box; a click on Files opens it.
run_case about "A-h Enter Dump Click:1,2 Dump Esc Esc Close Yes"
if [ $rc != 0 ]; then fail "exit $rc"
elif ! grep -q "About Box" "$dir/.err" || ! grep -q "Version 2.20" "$dir/.err"; then fail "no About box"
elif ! tree "$dir/tree.txt" 2 | grep -q '^  item 1500 "Hello"'; then fail "the click opened no Files menu: $(tree "$dir/tree.txt" 2)"
else echo "ok   about"; fi

# Esc goes to the close check; No keeps the window.
run_case esc_no "Esc No Dump Close Yes"
if [ $rc != 0 ]; then fail "exit $rc"
elif [ "$(grep -c "Close Program" "$dir/.err")" != 2 ]; then fail "close questions: $(cat "$dir/.err")"
elif ! tree "$dir/tree.txt" 1 | grep -q '^window 1 '; then fail "the window went on No"
else echo "ok   esc_no"; fi

[ $fails -eq 0 ] || { echo "$fails case(s) failed"; exit 1; }
