#!/bin/bash
# The flag-bit check passes on a clean tree and fails on each kind of bare
# bit planted in a copy of one.
#   check_sysbits_test.sh CHECK_SCRIPT
check=$1
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
fail=0
plant() {  # name, source line
    rm -rf "$tmp/tree"
    mkdir -p "$tmp/tree/runtime/core" "$tmp/tree/runtime/data"
    printf 'enum class AuxBit : int { Connected = 2048 };\n' >"$tmp/tree/runtime/core/sysbits.h"
    printf 'int f() { return sysbit(AuxBit::Connected); }\n%s\n' "$2" >"$tmp/tree/runtime/data/x.cpp"
    bash "$check" "$tmp/tree" >"$tmp/out" 2>&1
}
plant clean ''
[ $? -eq 0 ] || { echo "a clean tree is refused:"; cat "$tmp/out"; fail=1; }
while IFS='|' read -r name line; do
    plant "$name" "$line"
    if [ $? -ne 1 ]; then echo "not caught: $name ($line)"; cat "$tmp/out"; fail=1; fi
done <<'CASES'
a read with a bare bit|bool c = sysv_get(sysv::AUXSTAT) & 2048;
a set with a bare bit|sysv_set(sysv::SCRSTAT, static_cast<int16_t>(sysv_get(sysv::SCRSTAT) | 8));
a whole value by number|sysv_set(sysv::UPSTAT, 16);
a second definition|constexpr int kAuxConnected = 2048;
a comment by number|// with _AUXSTAT 256 the text as it stands
a comment the other way round|// copied from bit 2048 of _AUXSTAT
CASES
# The language's own text is not code: a script inside a string literal.
plant script 'const char* s = "_UPSTAT=4;FILEREL(1;2;3;4;X=1)";'
[ $? -eq 0 ] || { echo "a script in a literal is refused:"; cat "$tmp/out"; fail=1; }
[ $fail -eq 0 ] && echo "check_sysbits_test: all cases"
exit $fail
