#!/usr/bin/env bash
# Devices and reports in their windows, headless: the device selection
# answered from the INPUT file or by keys, the report window of CON, the
# printer configuration edited from the selection, REPORT over the lines of a
# text file. Each case runs in a fresh folder (app/ beside data/).
set -u
rtcli=$(realpath "$1")
src=$(cd "$(dirname "$0")" && pwd)/reports
export LC_ALL=C.UTF-8 QV_UI=headless QV_COM1=/nonexistent/ttyQV
fails=0
work=$(mktemp -d "${TMPDIR:-/tmp}/qvrep.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL $name: $*"; [ -f "$dir/.err" ] && cat "$dir/.err"; fails=$((fails+1)); }

# run_case name keys answers procedure [options...]: answers empty = no INPUT.
run_case() {
  name=$1 keys=$2 answers=$3 prc=$4; shift 4
  dir="$work/$name/app"; mkdir -p "$dir" "$work/$name/data"; cp "$src"/* "$dir"
  printf '%s\n' "$keys" > "$dir/keys.txt"
  local opts=("$@")
  if [ -n "$answers" ]; then printf '%b' "$answers" > "$dir/in.txt"; opts+=("/INPUT:in.txt"); fi
  out=$(cd "$dir" && QV_KEYS="$dir/keys.txt" QV_SCREEN_DUMP="$dir/screen.txt" QV_TREE_DUMP="$dir/tree.txt" \
        "$rtcli" run "${opts[@]}" /OUTPUT:rec.txt "$prc" </dev/null 2>"$dir/.err")
  rc=$?
}

# The printer configuration: a header naming the slots, six records with
# ESC SI in slot 0, width 80 and 66 lines.
make_config() {
  python3 - "$1" <<'PY'
import sys
head = b"Cond,Norm,Wide,Nwid,Ul1,Ul0,Bo1,Bo0,It1,It0,Width,Lines\r\n"
data = head + b"\0" * (160 - len(head))
for n in range(6):
    r = bytearray(96); r[0] = 27; r[1] = 15; r[80] = 80; r[88] = 66
    data += bytes(r)
open(sys.argv[1], "wb").write(data)
PY
}

# The answer line gives the device and its page; the answer is recorded.
run_case answer "" 'out.txt /LP:30 /WD:40\r\n' dev.prc
if [ $rc != 0 ] || [ "$out" != "stat  lines 30 width 40" ]; then fail "exit $rc, output '$out'"
elif [ "$(cat "$dir/out.txt")" != "Hello" ]; then fail "out.txt: $(cat "$dir/out.txt")"
elif [ "$(tr -d '\r' < "$dir/rec.txt")" != "out.txt /LP:30 /WD:40" ]; then fail "recorded: $(cat "$dir/rec.txt")"
else echo "ok   answer"; fi

# Headless, nothing to answer: 122 and no file.
run_case no_answer "" "" dev.prc
if [ $rc != 0 ] || [ "${out:0:8}" != "stat 122" ]; then fail "exit $rc, output '$out'"
elif [ -n "$(cd "$dir" && ls | grep -v -x -e keys.txt -e screen.txt -e tree.txt -e .err -f <(ls "$src"))" ]; then
  fail "files written: $(ls "$dir")"
else echo "ok   no_answer"; fi

# The window: the thirteen devices of the list in their order.
run_case tree "Dump Esc" "" dev.prc
devices=$(awk '/^# tree 1/{t=1; next} /^# /{t=0} t && /^  dropdown 1 /{d=1; next} t && d && /^    item/{print $3; next} {d=0}' "$dir/tree.txt" | tr -d '"' | paste -sd,)
if [ "$devices" != "CON,LPT1,LPT2,LPT3,LPT4,LPT5,LPT6,PDF,TXT,COM1:,COM2:,DEV,WINPRN" ]; then fail "devices '$devices'"
elif ! grep -q '^window 1 "Device Selection"' "$dir/tree.txt"; then fail "no selection window"
else echo "ok   tree"; fi

# TXT without the viewer: the save dialog is a one-field capture window; only
# the selection's answer is recorded, and replaying it gives the same file.
run_case save 'Down Down Down Down Down Down Down Down Down Tab Tab Tab Tab Bksp "N" Enter Dump "saved.txt" Enter' "" dev.prc
if [ $rc != 0 ] || [ "$(cat "$dir/saved.txt" 2>/dev/null)" != "Hello" ]; then fail "exit $rc, saved.txt: $(cat "$dir/saved.txt" 2>&1)"
elif ! grep -q "Text Files (\*.txt)" "$dir/screen.txt"; then fail "no save dialog on the screen"
elif [ "$(tr -d '\r' < "$dir/rec.txt")" != "saved.txt /VW:N" ]; then fail "recorded: $(cat "$dir/rec.txt")"
else
  cp "$dir/rec.txt" "$dir/in.txt"; rm "$dir/saved.txt"
  again=$(cd "$dir" && "$rtcli" run /INPUT:in.txt dev.prc </dev/null 2>>"$dir/.err")
  if [ "$again" != "$out" ] || [ "$(cat "$dir/saved.txt" 2>/dev/null)" != "Hello" ]; then fail "replay: '$again'"
  else echo "ok   save"; fi
fi

# A serial line: the speed and line settings follow the name (the line
# itself cannot be opened here: 171 stops the procedure).
run_case serial 'Down Down Down Down Down Down Down Down Down Down Tab Down Down Tab Down Down Tab Tab Tab Tab Enter' "" dev.prc
if [ "$(tr -d '\r' < "$dir/rec.txt")" != "COM1:4800,N,7,1" ]; then fail "recorded: $(cat "$dir/rec.txt" 2>&1)"
elif [ $rc != 1 ] || ! grep -q "DEVICETIMEOUT.*COM1:4800,N,7,1" "$dir/.err"; then fail "exit $rc: the line was not tried"
else echo "ok   serial"; fi

# Lpt Config of LPT1: the width typed in the first window is written to the
# printer's record (byte 240 of the file), nothing else changes, and the
# selection comes back.
name=lptconfig; mkdir -p "$work/$name/data"; make_config "$work/$name/data/QVPRNP00.DAT"
cp "$work/$name/data/QVPRNP00.DAT" "$work/before.dat"
run_case lptconfig 'Down Down Tab Enter End Bksp Bksp Bksp "132" C-End Dump C-End Dump Esc' "" dev.prc
cfg="$work/$name/data/QVPRNP00.DAT"
width=$(od -A n -t u1 -j 240 -N 1 "$cfg" | tr -d ' ')
diffs=$(cmp -l "$work/before.dat" "$cfg" | wc -l)
if [ "$width" != 132 ] || [ "$diffs" != 1 ]; then fail "width $width, $diffs bytes changed"
elif ! grep -q "Lpt1 Config" "$dir/screen.txt"; then fail "no configuration window"
elif [ "$(grep -c 'Device Selection' "$dir/screen.txt")" -lt 1 ]; then fail "the selection did not come back"
elif [ "${out:0:8}" != "stat 122" ]; then fail "output '$out'"
else echo "ok   lptconfig"; fi

# CON: the report window shows the device's lines; its second button sets
# _CUREDFLD to 1 and closes it.
run_case con "Dump Click:6,36" "" con.prc
if [ $rc != 0 ] || [ "$out" != "field 1" ]; then fail "exit $rc, output '$out'"
elif ! grep -q '^window 1 "ReportWin" at 5,21 size 14x37' "$dir/tree.txt"; then fail "window: $(grep '^window' "$dir/tree.txt")"
elif ! grep -q '^    line 0 "First line of the report"' "$dir/tree.txt" ||
     ! grep -q '^    line 2 "    Third row"' "$dir/tree.txt"; then fail "lines: $(cat "$dir/tree.txt")"
elif ! grep -q 'button 1501 "Close"' "$dir/tree.txt"; then fail "no Close button"
else echo "ok   con"; fi

# A device without pages or wrapping: the window takes the screen.
run_case con_whole "Dump Esc" "" conwhole.prc
if [ $rc != 0 ] || ! grep -q '^window 1 "ReportWin" at 0,0 size 24x80' "$dir/tree.txt"; then
  fail "exit $rc, window: $(grep '^window' "$dir/tree.txt")"
else echo "ok   con_whole"; fi

# REPORT over the lines of a text file, the device from the answer line.
run_case rows "" 'rows.out /LP:14 /WD:40\r\n' rows.prc
if [ $rc != 0 ] || [ "$out" != "stat " ]; then fail "exit $rc, output '$out'"
elif ! cmp -s "$dir/rows.out" "$src/../reports_golden/rows.out"; then fail "rows.out differs: $(cat -A "$dir/rows.out")"
else echo "ok   rows"; fi

# To PDF over the page image pdf_header.png: one A4 page holding the lines
# (CP1252 as written), the ruled line given way to the image.
run_case rows_pdf "" 'rows.pdf /LP:40\r\n' rows.prc
text=$(pdftotext -layout "$dir/rows.pdf" - 2>/dev/null)
if [ $rc != 0 ] || [ "$(pdfinfo "$dir/rows.pdf" 2>/dev/null | awk '/^Pages:/{print $2}')" != 1 ]; then fail "exit $rc, no one-page PDF"
elif ! grep -q "Total *31.75" <<<"$text" || ! grep -q "Año € 5" <<<"$text"; then fail "text: $text"
elif grep -q "===" <<<"$text"; then fail "the ruled line is drawn"
else echo "ok   rows_pdf"; fi

# WINPRN: the printer among the spooler's (a fake lp and lpstat first on
# PATH), named by the answer line; the job is a PDF, not raw. In the window
# the default printer stands chosen.
fake_spooler() {
  mkdir -p "$1"
  printf '#!/bin/sh\n[ "$1" = -e ] && { echo office; echo lab; exit 0; }\necho "system default destination: lab"\n' > "$1/lpstat"
  printf '#!/bin/sh\nd=$(dirname "$0")\necho "$@" > "$d/args"\nfor f; do last=$f; done\ncp "$last" "$d/job.pdf"\n' > "$1/lp"
  chmod 755 "$1/lp" "$1/lpstat"
}
bin="$work/bin_answer"; fake_spooler "$bin"
PATH="$bin:$PATH" run_case winprn "" 'WINPRN\r\noffice\r\n' winprn.prc
if [ $rc != 0 ] || [ "$out" != "stat " ]; then fail "exit $rc, output '$out'"
elif ! grep -q -- "-d office" "$bin/args" || grep -q raw "$bin/args"; then fail "lp $(cat "$bin/args" 2>&1)"
elif [ "$(head -c 5 "$bin/job.pdf")" != "%PDF-" ]; then fail "the job is no PDF"
elif [ "$(tr -d '\r' < "$dir/rec.txt" | paste -sd'|')" != "WINPRN|office" ]; then fail "recorded $(cat "$dir/rec.txt")"
else echo "ok   winprn"; fi

bin="$work/bin_window"; fake_spooler "$bin"
PATH="$bin:$PATH" run_case winprn_window "$(printf 'Down %.0s' $(seq 13))Tab Enter Dump Enter" "" winprn.prc
if [ $rc != 0 ] || [ "$out" != "stat " ]; then fail "exit $rc, output '$out'"
elif ! grep -q -- "-d lab" "$bin/args"; then fail "lp $(cat "$bin/args" 2>&1)"
elif ! grep -q '^  list 3350 .* sel 1' "$dir/tree.txt"; then fail "the default is not chosen: $(cat "$dir/tree.txt")"
else echo "ok   winprn_window"; fi

# The same without an answer: 122, nothing printed.
run_case rows_cancel "" "" rows.prc
if [ $rc != 0 ] || [ "$out" != "stat 122" ] || [ -e "$dir/rows.out" ]; then fail "exit $rc, output '$out'"
else echo "ok   rows_cancel"; fi

[ $fails -eq 0 ] || { echo "$fails case(s) failed"; exit 1; }
