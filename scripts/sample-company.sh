#!/usr/bin/env bash
# The sample company: Papelería Moncayo, S.L., the ledger's and billing's
# files and data (apps/sample), installed as the company "demo" on the
# private PostgreSQL cluster.
#
#   sample-company.sh [-d DIR] [-c COMPANY] create|remove
#
#   create  copies the application files into DIR/docs (the document
#           folder), has appctl create the user "contable", the company
#           database from every ??DICC.DAT there (with their SQL scripts,
#           which load the sample data) and the rights, and writes the
#           settings: the connection the programs start with
#           (DIR/docs/sqlparams.dat and sqlusrprm.dat, no password) and the opening date
#           FAPE$ of the company's year (DIR/data/COCLCUSR.<host>.<db>.DAT
#           and GACLCUSR.<host>.<db>.DAT). Run again, it changes nothing
#           that is in place and loads the sample data afresh.
#   remove  drops the database and the user and deletes DIR; the four
#           group roles stay (every company of the cluster shares them).
#
# DIR: -d, else $QV_SAMPLE, else build/sample of the repository. COMPANY:
# -c, else "demo". The cluster: PGHOST, PGPORT and PGUSER as
# scripts/pgcluster.sh prints them (the programs need them too: start them
# in the same environment). appctl: $QV_APPCTL, else
# build/apps/appctl/appctl.
#
# No password is written anywhere: the administrator logs in on the
# cluster's trusted socket, the user gets none (it logs in on that socket
# too; appctl's "Users" window sets one for logins over TCP), and the one
# appctl's company dialog insists on goes to it through a pipe.
set -euo pipefail

die() { echo "sample-company: $*" >&2; exit 1; }
say() { echo "sample-company: $*" >&2; }

root=$(cd "$(dirname "$0")/.." && pwd)
dir="" company=demo user=contable
while getopts "d:c:" o; do
  case $o in
    d) dir=$OPTARG ;;
    c) company=$OPTARG ;;
    *) die "usage: sample-company.sh [-d DIR] [-c COMPANY] create|remove" ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || die "usage: sample-company.sh [-d DIR] [-c COMPANY] create|remove"
cmd=$1
[ -n "$dir" ] || dir=${QV_SAMPLE:-$root/build/sample}
[[ $company =~ ^[a-z][a-z0-9_]{0,29}$ ]] || die "a company name is lower-case letters, digits and _ (at most 30)"
appctl=${QV_APPCTL:-$root/build/apps/appctl/appctl}

if [ -z "${PGHOST:-}" ] || [ -z "${PGPORT:-}" ] || [ -z "${PGUSER:-}" ]; then
  die "no private cluster: eval \"\$(scripts/pgcluster.sh -d build/democluster start)\" first"
fi
export PGHOST PGPORT PGUSER
q() { psql -X -q -At -v ON_ERROR_STOP=1 -d "${2:-postgres}" -c "$1"; }
# A server that does not answer stops the script: it never reads as "no
# such database".
count() { local n; n=$(q "$1") || die "the cluster does not answer"; [ "$n" = 1 ]; }
db_exists() { count "SELECT count(*) FROM pg_database WHERE datname = '$company'"; }
role_exists() { count "SELECT count(*) FROM pg_roles WHERE rolname = '$1'"; }

# The tables of both dictionaries in the order appctl lists them (by name),
# with the letters of a subject's rights: $1 for every table, $2 for the
# tables named in $3.
letters() {
  local all t out=""
  all=$(q "SELECT tablename FROM pg_tables WHERE schemaname = 'public' ORDER BY tablename COLLATE \"C\"" "$company")
  for t in $all; do
    if [[ " $3 " == *" $t "* ]]; then out+="'$2',"; else out+="'$1',"; fi
  done
  printf "%s'N'" "$out"   # the last field: remove the subject (no)
}

remove() {
  if db_exists; then
    q "DROP DATABASE \"$company\" WITH (FORCE)"
    say "database $company dropped"
  fi
  if role_exists "$user"; then
    q "DROP ROLE \"$user\"" || say "user $user kept: it still owns or may use objects of another database"
  fi
  rm -rf "$dir"
}

create() {
  [ -x "$appctl" ] || die "no appctl at $appctl (cmake --build build --target appctl)"
  appctl=$(cd "$(dirname "$appctl")" && pwd)/$(basename "$appctl")  # it runs in the document folder
  mkdir -p "$dir/docs" "$dir/data"
  cp -f "$root"/apps/sample/* "$dir/docs/"
  work=$(mktemp -d "${TMPDIR:-/tmp}/qvsample.XXXXXX")
  # appctl's host field holds 30 characters: the socket folder goes in by
  # a short name.
  host=$(mktemp -u /tmp/qvs.XXXXXX)
  ln -s "$PGHOST" "$host"
  trap 'rm -rf "$work"; rm -f "$host"' EXIT

  # The answers in the order appctl asks them, and the keys that type the
  # passwords (none but the company dialog's) into the windows that ask.
  local answers=() keys=() login_asked=0 created=0
  login() {  # the administrator's login, asked by the first window that needs the server
    if [ $login_asked = 0 ]; then answers+=("'$host','$PGUSER',''"); keys+=("Enter"); login_asked=1; fi
  }
  if ! role_exists "$user"; then
    answers+=("'Users'"); login
    answers+=("'New User'" "'$user','',''" "''"); keys+=("Enter Enter")
  fi
  answers+=("'Company Selection'"); login
  if ! db_exists; then
    answers+=("'New Company'" "'$host','$company','$PGUSER',''")
    keys+=("\"$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')\" Enter")
    created=1
  fi
  answers+=("'$company'" "''")
  answers+=("''")
  run_appctl() {  # answers...
    printf '%s\r\n' "$@" > "$work/answers.txt"
    (cd "$dir/docs" && QV_UI=headless QV_KEYS=<(printf '%s\n' "${keys[@]}") \
       "$appctl" "/INPUT:'$work/answers.txt'" </dev/null >"$work/out.txt" 2>"$work/err.txt") || {
      cat "$work/err.txt" >&2; die "appctl failed"; }
    # Headless, appctl writes its message boxes to standard error: any is
    # a failure here.
    if grep -qv '^NOTICE:' "$work/err.txt"; then cat "$work/err.txt" >&2; die "appctl reported a failure"; fi
  }
  run_appctl "${answers[@]}"
  # Second pass: the rights, now that the company's tables exist. The user
  # writes everywhere; the external advisers (externs) read the books but
  # not the personal data of customers, agents and third parties.
  keys=("Enter")
  local user_rights externs_rights
  user_rights=$(letters W W "")
  externs_rights=$(letters R N "customers agents parties banks")
  run_appctl "'Company Selection'" "'$host','$PGUSER',''" "'$company'" "''" \
             "'Company Users'" "'$user'" "$user_rights" "''" \
             "'Company Groups'" "'externs'" "$externs_rights" "''" "''"
  # The user logs in on the trusted socket only.
  q "ALTER ROLE \"$user\" PASSWORD NULL"
  if [ $created = 0 ]; then
    # appctl ran the scripts when it created the company; now they load
    # the sample data afresh (their "-->exec" lines are comments to psql).
    for s in CODICC.SQL GADICC.SQL; do
      PGCLIENTENCODING=WIN1252 PGOPTIONS="-c client_min_messages=warning" psql -X -q -v ON_ERROR_STOP=1 -d "$company" -f "$dir/docs/$s" >/dev/null
    done
  fi
  [ "$(q 'SELECT count(*) > 0 FROM "entries"' "$company")" = t ] || die "the sample data did not load"
  # The settings: the connection the programs start with, and the opening
  # date of the year per company, in the shared data folder under the name
  # the programs give it (the host's "/" and "\" written "_").
  (umask 077 && printf '%s,%s,%s,' "$PGHOST" "$company" "$user" > "$dir/docs/sqlusrprm.dat")
  # The installation's own connection (sqlparams.dat): the programs started
  # from the menu connect with it and ask nothing. The login dialog's host
  # field holds 30 characters, fewer than a socket folder's path.
  (umask 077 && printf "sqlhost='%s'\r\ndatabase=%s\r\nuser=%s\r\n" "$PGHOST" "$company" "$user" > "$dir/docs/sqlparams.dat")
  local h=${PGHOST//\//_}
  h=${h//\\/_}
  for p in CO GA; do
    printf "FAPE\$='20250101'\r\n" > "$dir/data/${p}CLCUSR.$h.$company.DAT"
  done
  say "company $company ready: documents in $dir/docs, shared data in $dir/data"
}

case $cmd in
  create) create ;;
  remove) remove ;;
  *) die "usage: sample-company.sh [-d DIR] [-c COMPANY] create|remove" ;;
esac
