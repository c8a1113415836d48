#!/usr/bin/env bash
# The sample company's application files, without a server:
#  - the tables that both dictionaries define (the ledger's CO and billing's
#    GA, built into one database) have the same fields, in the same order,
#    with the same widths and types, and the same keys; the check is also
#    run on a copy with one width changed, where it must fail;
#  - the relational-update rules (??RELUPSQL.DAT) are well formed: a rule
#    line is a file number, a rule number and CHK#(condition;FILEREL(file;
#    target;relation;flags;SET list)); the relation is one of the file's
#    relations (??REL.DAT), the condition, the SET list (with either sign)
#    and every relation's key expression evaluate on the loaded dictionary,
#    and every column the SET list assigns is a field of the target;
#  - the settings and language files are there.
set -u
rtcli=$(realpath "$1")
sample=$(cd "$(dirname "$0")/../../apps/sample" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/qvsfiles.XXXXXX")
trap 'rm -rf "$work"' EXIT
fails=0
fail() { echo "FAIL $*"; fails=$((fails+1)); }
ok() { echo "ok   $*"; }

# One line per structure: its name, then its fields and keys as rtcli
# prints them (offsets included, so an order change shows too).
layouts() {  # folder prefix
  "$rtcli" dict "$1" "$2" | awk '
    /^structure / { if (name != "") print name "|" body; name = $3; body = ""; next }
    /^  field / || /^  key / { sub(/^  /, ""); body = body $0 ";" }
    END { if (name != "") print name "|" body }'
}
# The shared tables whose layouts differ (empty when none), and how many
# tables are shared.
drift() {  # folder
  layouts "$1" CO | sort > "$work/co.txt"
  layouts "$1" GA | sort > "$work/ga.txt"
  join -t'|' "$work/co.txt" "$work/ga.txt" | awk -F'|' '$2 != $3 { print $1 }'
}
shared=$(join -t'|' <(layouts "$sample" CO | sort) <(layouts "$sample" GA | sort) | cut -d'|' -f1 | tr '\n' ' ')
[ "$shared" = "company expirations registry vat " ] && ok "shared tables: $shared" || fail "shared tables: '$shared'"
d=$(drift "$sample")
[ -z "$d" ] && ok "shared tables have one layout" || fail "shared tables differ: $d"
# A drifted copy: the registry's NAME one character wider in billing.
mkdir -p "$work/drifted"
cp "$sample"/*.DAT "$work/drifted/"
sed -i 's/^06       040 ANAME/06       041 ANAME/' "$work/drifted/GADICC.DAT"
d=$(drift "$work/drifted")
[ "$d" = "registry" ] && ok "a drifted copy is caught" || fail "drifted copy: '$d'"

# Splits a text at its top-level ";" (outside quotes and parentheses), one
# part per line.
split_top() {
  awk -v s="$1" 'BEGIN {
    depth = 0; q = ""; part = ""
    for (i = 1; i <= length(s); i++) {
      c = substr(s, i, 1)
      if (q != "") { if (c == q) q = ""; part = part c; continue }
      if (c == "\047" || c == "\"") { q = c; part = part c; continue }
      if (c == "(") depth++
      if (c == ")") depth--
      if (c == ";" && depth == 0) { print part; part = ""; continue }
      part = part c
    }
    print part }'
}

for p in CO GA; do
  rules="$sample/${p}RELUPSQL.DAT"
  [ -f "$rules" ] || { fail "$p: no ${p}RELUPSQL.DAT"; continue; }
  "$rtcli" dict "$sample" "$p" > "$work/$p.dict" || { fail "$p: dictionary"; continue; }
  prc="$work/${p}rules.prc"
  printf "LOADSTRUCT '%s'\r\nNL\$=FN\$CHRS(10)\r\n" "$p" > "$prc"
  n=0
  while IFS= read -r line || [ -n "$line" ]; do
    line=${line%$'\r'}
    [ -n "$line" ] || continue
    n=$((n+1))
    file=$((10#${line:0:2})) rule=${line:2:2} expr=${line:4}
    expr=${expr#"${expr%%[! ]*}"}
    if ! [[ ${line:0:4} =~ ^[0-9]{4}$ && $expr == 'CHK#('*'))' ]]; then fail "$p rule $n: shape: $line"; continue; fi
    inner=${expr:5:${#expr}-6}
    mapfile -t parts < <(split_top "$inner")
    if [ ${#parts[@]} -ne 2 ] || [[ ${parts[1]} != 'FILEREL('*')' ]]; then fail "$p rule $n: CHK#(condition;FILEREL(...))"; continue; fi
    rel=${parts[1]:8:${#parts[1]}-9}
    mapfile -t args < <(split_top "$rel")
    if [ ${#args[@]} -ne 5 ]; then fail "$p rule $n: FILEREL takes file, target, relation, flags and the SET list"; continue; fi
    [ "${args[0]}" = "$file" ] || fail "$p rule $n: FILEREL of file ${args[0]} in a rule of file $file"
    entry="${args[1]}R${args[2]}K"
    relations=$(awk -v s="$file" '$1 == "structure" { cur = $2 } cur == s && $1 == "relations" { print $2 }' "$work/$p.dict")
    if [[ ":$relations" != *":$entry"* ]]; then fail "$p rule $n: file $file has no relation $entry"; fi
    target=$(awk -v s="${args[1]}" '$1 == "structure" && $2 == s { print $3 }' "$work/$p.dict")
    [ -n "$target" ] || fail "$p rule $n: no file ${args[1]}"
    # The columns the SET list assigns: fields of the target.
    for col in $(grep -o '"[A-Z_.]*"=' <<<"${args[4]}" | tr -d '"='); do
      awk -v s="${args[1]}" -v f="$col" '$1 == "structure" { cur = $2 } cur == s && $1 == "field" && $3 == f { found = 1 } END { exit !found }' \
        "$work/$p.dict" || fail "$p rule $n: $target has no field $col"
    done
    # A record of plausible values: texts "1" (an account code above
    # "0"), a date, numbers 1.
    awk -v s="$file" '$1 == "structure" { cur = $2 } cur == s && $1 == "field" {
        v = $9 == "A" ? "\0471\047" : ($9 == "D" ? "\04720250131\047" : "1"); printf "%s{%s}=%s\r\n", $3, s, v }' \
      "$work/$p.dict" >> "$prc"
    printf '_CURFIL=%s\r\nC=%s\r\n_SGN=1\r\nS$=%s\r\nPRINT S$+NL$\r\n_SGN=-1\r\nS$=%s\r\nPRINT S$+NL$\r\n' \
      "$file" "${parts[0]}" "${args[4]}" "${args[4]}" >> "$prc"
  done < "$rules"
  [ $n -gt 0 ] || fail "$p: no rule"
  # Every relation's key expression, on the current record of its file.
  awk '$1 == "structure" { cur = $2 } $1 == "relations" { n = split($2, r, ":"); for (i = 1; i <= n; i++) print cur " " r[i] }' \
    "$work/$p.dict" | while read -r s r; do
      printf '_CURFIL=%s\r\nK$=FN$TRIM(%s)\r\n' "$s" "${r#*=}" >> "$prc"
    done
  printf 'END\r\n' >> "$prc"
  if out=$(cd "$work" && cp "$sample"/*.DAT . && "$rtcli" run "$(basename "$prc")" 2>&1); then
    ok "$p: $n rules and the relations' keys evaluate"
    # Each SET list, for either sign, is an SQL assignment list: no value
    # left out.
    bad=$(grep -E '=(,|$)|,\)|\(\)|^$' <<<"$out")
    [ -z "$bad" ] && ok "$p: SET lists: $(head -1 <<<"$out")" || fail "$p: SET lists: $bad"
  else
    fail "$p: rules: $out"
  fi
done

for f in COCLCFIX.DAT GACLCFIX.DAT QV_LANG_ES.MSJ CODICC.SQL GADICC.SQL; do
  [ -s "$sample/$f" ] && ok "$f" || fail "no $f"
done
# The Spanish language file: in the sample's folder, with the language ES,
# the runtime's texts (here the month names and the date picture of the
# catalogue) are Spanish; with EN they stay as the catalogue has them.
got=$(cd "$sample" && "$rtcli" eval -l ES "FN\$DATE('20250131';4)" 2>&1)
[ "$got" = "31 de enero de 2025" ] && ok "Spanish texts with ES" || fail "ES: '$got'"
got=$(cd "$sample" && "$rtcli" eval -l EN "FN\$DATE('20250131';4)" 2>&1)
[ "$got" = "January 31,2025" ] && ok "catalogue texts with EN" || fail "EN: '$got'"
# Codes ascend (the runtime ignores a code out of order) and the answer
# letters of message boxes are Spanish.
codes=$(cut -c1-4 "$sample/QV_LANG_ES.MSJ")
[ "$codes" = "$(sort -u <<<"$codes")" ] && ok "language codes ascend" || fail "language codes out of order"
grep -q '^0011 Ss,Nn' "$sample/QV_LANG_ES.MSJ" && ok "yes letter S" || fail "message 0011"
[ $fails -eq 0 ] || { echo "$fails case(s) failed"; exit 1; }
