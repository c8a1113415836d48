#!/bin/bash
# Fails when a bit of a system flag variable (_AUXSTAT, _UPSTAT, _SCRSTAT,
# _SYSCOMPAT, _COMPAT) is written as a bare number, or defined again, outside
# runtime/core/sysbits.h. Scripts inside string literals ("_UPSTAT=4;...")
# are the language's own text and are not looked at.
#   check_sysbits.sh [source root]
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 2
vars='AUXSTAT|UPSTAT|SCRSTAT|SYSCOMPAT|COMPAT'
files=$(find platform runtime apps tools tests bench fuzz \( -name '*.cpp' -o -name '*.h' \) \
        -not -path 'runtime/core/sysbits.h' 2>/dev/null | sort)
[ -n "$files" ] || { echo "check_sysbits: no sources under $root" >&2; exit 2; }
bad=0
report() {  # what, grep output
    [ -n "$2" ] || return 0
    echo "$1:"
    echo "$2" | sed 's/^/  /'
    bad=1
}
# A flag variable read or written by number next to a literal: sysv_get(sysv::UPSTAT) & 4
report "a flag variable with a bare bit" \
    "$(grep -nE "sysv::($vars)\b" $files | grep -E "(&|\||\^|,)[[:space:]]*~?[[:space:]]*(0x[0-9a-fA-F]+|[1-9][0-9]*)\b")"
# A comment or message naming a bit by number: "_AUXSTAT 256", "bit 32 of _AUXSTAT"
report "a bit named by its number" \
    "$(grep -nE "_($vars)( bit)? [0-9]+|bit [0-9]+ of _($vars)" $files)"
# A second definition of a bit: constexpr int kAuxConnected = 2048
report "a bit defined outside runtime/core/sysbits.h" \
    "$(grep -nE "\bk(Aux|Upstat|UpStat|Scrstat|ScrStat|Syscompat|SysCompat|Compat)[A-Za-z]*[[:space:]]*=[[:space:]]*[0-9]" $files)"
if [ $bad -ne 0 ]; then
    echo "check_sysbits: name the bit from runtime/core/sysbits.h" >&2
    exit 1
fi
echo "check_sysbits: no bare flag bits"
