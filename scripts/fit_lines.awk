# Shortens ctest's result lines to the terminal's width: ctest pads each
# test name with dots to the longest name of the run, hundreds of
# characters. "  7/547 Test  #12: a.long.name ......   Passed    0.01 sec"
# becomes "  7/547 a.long.name   Passed 0.01 sec", a name that is still too
# long keeping its start and its end around a "~". Every other line (the
# summary, a failing test's output) passes unchanged.
#   awk -v width=80 -f fit_lines.awk
BEGIN { if (width < 40) width = 80 }
match($0, /^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: /) {
    head = substr($0, 1, RLENGTH)
    rest = substr($0, RLENGTH + 1)
    sub(/ +Test +#[0-9]+: $/, " ", head)
    cut = index(rest, " .")
    if (cut == 0) cut = index(rest, " ")
    if (cut == 0) { print; fflush(); next }
    name = substr(rest, 1, cut - 1)
    tail = substr(rest, cut)
    sub(/^[ .]+/, "", tail)
    gsub(/  +/, " ", tail)
    room = width - 1 - length(head) - 1 - length(tail)
    if (room < 10) room = 10
    if (length(name) > room) {
        keep = room - 1
        front = int(keep / 2)
        name = substr(name, 1, front) "~" substr(name, length(name) - (keep - front) + 1)
    }
    printf "%s%-*s %s\n", head, room, name, tail
    fflush()
    next
}
# "Start 12: name" (with -j): the name cut the same way.
match($0, /^ +Start +[0-9]+: /) {
    head = substr($0, 1, RLENGTH)
    name = substr($0, RLENGTH + 1)
    room = width - 1 - length(head)
    if (length(name) > room) {
        keep = room - 1
        front = int(keep / 2)
        name = substr(name, 1, front) "~" substr(name, length(name) - (keep - front) + 1)
    }
    print head name
    fflush()
    next
}
{ print; fflush() }
