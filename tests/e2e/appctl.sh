#!/usr/bin/env bash
# appctl headless against the private cluster, driven by an answer file:
# every list and Accept window takes its answer from /INPUT, passwords
# (never kept in an answer file) come from the key script, and /OUTPUT
# records the same answers again, without a password.
set -u
appctl=$(realpath "$1")
fixtures=$(cd "$(dirname "$0")/../../apps/appctl/tests/fixtures" && pwd)
export QV_UI=headless
[ -n "${PGHOST:-}" ] && [ -n "${PGPORT:-}" ] || { echo "no private cluster: skipped"; exit 77; }
fails=0
work=$(mktemp -d "${TMPDIR:-/tmp}/qvapp.XXXXXX")
tag=$$
ann=ann_$tag bob=bob_$tag co=acme_$tag
# Names that lists and file names must keep apart: an apostrophe, a comma,
# and bob's name with a capital.
darcy="d'arcy_$tag" lumo="lu,mo_$tag" Bob=Bob_$tag
q() { psql -X -q -At -h "$PGHOST" -U "$PGUSER" -d "${2:-postgres}" -c "$1" 2>&1; }
cleanup() {
  q "DROP DATABASE IF EXISTS \"$co\" WITH (FORCE)" >/dev/null
  for r in "$ann" "$bob" "$darcy" "$lumo" "$Bob" management admins trusts externs; do
    q "DROP ROLE IF EXISTS \"$r\"" >/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
cleanup; mkdir -p "$work"   # an empty server: no groups yet
# The host field of the connection dialogs holds 30 characters: the socket
# folder goes in by a short name.
host=$(mktemp -u /tmp/qvs.XXXXXX)
ln -s "$PGHOST" "$host"
trap 'cleanup; rm -f "$host"' EXIT
fail() { echo "FAIL $*"; fails=$((fails+1)); }
check() {  # name got wanted
  if [ "$2" = "$3" ]; then echo "ok   $1"; else fail "$1: '$2', wanted '$3'"; fi
}

mkdir -p "$work/docs"
cp "$fixtures"/*.DAT "$fixtures"/*.SQL "$work/docs/"
# The answers in the order appctl asks: lists by the item chosen ('' closes
# a list), Accept windows by their values.
printf '%s\r\n' "'Users'" "'$host','$PGUSER',''" "'New User'" "'$ann','',''" "'New User'" "'$bob','',''" "''" \
  "'Company Selection'" "'New Company'" "'$host','$co','$PGUSER',''" "'$co'" "''" \
  "'Company Users'" "'$bob'" "'W','R','N','N'" "''" \
  "'Company Groups'" "'trusts'" "'R','R','W','N'" "''" "''" > "$work/answers.txt"
# The passwords, window by window: the administrator's (none), ann's and
# bob's (typed twice), the company dialog's. Ann's holds both quotes and
# ends in blanks: the server must get it exactly so.
cat > "$work/keys.txt" <<KEYS
Enter
"p'w\\"d1  " Enter "p'w\\"d1  " Enter
"pw2" Enter "pw2" Enter
"x" Enter
KEYS
(cd "$work/docs" && QV_KEYS="$work/keys.txt" "$appctl" "/INPUT:'$work/answers.txt'" "/OUTPUT:'$work/rec.txt'" \
   </dev/null >"$work/out.txt" 2>"$work/err.txt")
check exit $? 0
check groups "$(q "SELECT string_agg(rolname, ',' ORDER BY rolname) FROM pg_roles WHERE rolname IN ('management','admins','trusts','externs')")" \
  "admins,externs,management,trusts"
check users_file "$(cat "$work/data/APUSRLIST.DAT")" "$ann,$bob"
check company_file "$(cat "$work/data/APCOLIST.DAT")" "$co"
check tables "$(q "SELECT string_agg(tablename || ':' || tableowner, ',' ORDER BY tablename) FROM pg_tables WHERE schemaname='public'" "$co")" \
  "clients:$ann,lines:$ann,moves:$ann"
check bob_grants "$(q "SELECT string_agg(table_name || ':' || privilege_type, ',' ORDER BY table_name, privilege_type) FROM information_schema.role_table_grants WHERE grantee='$bob'" "$co")" \
  "clients:DELETE,clients:INSERT,clients:SELECT,clients:UPDATE,lines:SELECT"
check trusts_moves "$(q "SELECT has_table_privilege('trusts', 'moves', 'INSERT')" "$co")" "t"
check bob_rights_file "$(grep "^$bob:" "$work/data/APUSRAUTH.$co.DAT" | tr -d '\r')" "$bob:WRN"
# The passwords work, and no file holds one.
PGPASSWORD=pw2 psql -X -q -At -h 127.0.0.1 -p "$PGPORT" -U "$bob" -d "$co" -c "SELECT 1" >/dev/null 2>&1
check bob_logs_in $? 0
PGPASSWORD="p'w\"d1  " psql -X -q -At -h 127.0.0.1 -p "$PGPORT" -U "$ann" -d "$co" -c "SELECT 1" >/dev/null 2>&1
check ann_logs_in_with_the_password_as_typed $? 0
if grep -rqE "w.d1|pw2" "$work/docs" "$work/data" "$work/rec.txt"; then fail "a password in a file"; else echo "ok   no_password_in_files"; fi
check recorded "$(tr -d '\r' < "$work/rec.txt")" "$(tr -d '\r' < "$work/answers.txt")"

# A second session on the same installation: users whose names hold an
# apostrophe, a comma and a capital, each reachable in the lists; bob and
# Bob each keep their own details; New Company says which value is missing.
printf '%s\r\n' "'Users'" "'$host','$PGUSER',''" \
  "'New User'" "\"$darcy\",'',''" "'New User'" "'$lumo','',''" "'New User'" "'$Bob','',''" \
  "'$Bob'" "'$Bob','','','','Robert','','','','','','','','','N'" \
  "'$bob'" "'$bob','','','','Bobby','','','','','','','','','N'" "''" \
  "'Company Selection'" "'New Company'" "'$host','','$PGUSER',''" "''" "''" > "$work/answers2.txt"
cat > "$work/keys2.txt" <<KEYS
Enter
"pw3" Enter "pw3" Enter
"pw4" Enter "pw4" Enter
"pw5" Enter "pw5" Enter
Enter Enter
Enter Enter
"x" Enter
KEYS
(cd "$work/docs" && QV_KEYS="$work/keys2.txt" "$appctl" "/INPUT:'$work/answers2.txt'" "/OUTPUT:'$work/rec2.txt'" \
   </dev/null >"$work/out2.txt" 2>"$work/err2.txt")
check exit2 $? 0
check users_file2 "$(cat "$work/data/APUSRLIST.DAT")" "$ann,$bob,\"$darcy\",'$lumo',$Bob"
check roles2 "$(q "SELECT string_agg(rolname, '|' ORDER BY rolname) FROM pg_roles WHERE rolname IN ('$Bob', 'd''arcy_$tag', '$lumo')")" \
  "$Bob|d'arcy_$tag|$lumo"
PGPASSWORD=pw4 psql -X -q -At -h 127.0.0.1 -p "$PGPORT" -U "$lumo" -d postgres -c "SELECT 1" >/dev/null 2>&1
check lumo_logs_in $? 0
check Bob_details "$(sed -n 5p "$work/data/APUSRDATA.+bob_$tag.TXT" 2>&1 | tr -d '\r')" "Robert"
check bob_details "$(sed -n 5p "$work/data/APUSRDATA.bob_$tag.TXT" 2>&1 | tr -d '\r')" "Bobby"
if grep -q "Database: empty" "$work/err2.txt"; then echo "ok   company_refusal_names_the_field"; else fail "company refusal without the field"; fi
check recorded2 "$(tr -d '\r' < "$work/rec2.txt")" "$(tr -d '\r' < "$work/answers2.txt")"
if grep -rqE 'pw3|pw4|pw5' "$work/docs" "$work/data" "$work/rec2.txt"; then fail "a password in a file"; else echo "ok   no_password_in_files2"; fi

if [ $fails -ne 0 ]; then echo "--- standard error"; cat "$work/err.txt" "$work/err2.txt" 2>/dev/null; echo "$fails case(s) failed"; exit 1; fi
