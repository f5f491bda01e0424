#!/usr/bin/env bash
# What the client costs while it sits activated and nobody touches it: run by
# tests/e2e/demo.sh (as OZM_DEMO_WHILE_UP) once the tunnel is up, it samples `ozm`
# and `ozm_launch` on the demo's bed, each with the processes under it (ozm's
# without the backend's tree), at the start and the end of IDLE_S seconds, and
# writes a table to IDLE_REPORT: CPU time over the window, its share of one
# core, and at the end the proportional set size beside the private dirty pages
# (what the process alone has written, which no other program shares). The pages
# of Qt's libraries are shared among every process that maps them, so the
# report says how many processes besides the two trees mapped libQt5Core (on a
# desktop without other Qt programs none), and gives the resident set size,
# which the proportional one reaches when no other process shares a page.
set -euo pipefail
here=$(dirname "$(readlink -f "$0")")
IDLE_S=${IDLE_S:-60}
report=${IDLE_REPORT:?where the table goes}
bed() { "$here/../tests/e2e/testbed.sh" "$@"; }
TICKS=$(getconf CLK_TCK)

# The pids of ROOT's tree, leaving out SKIP's.
tree() {   # tree ROOT SKIP
    ps -e -o pid=,ppid= | awk -v root="$1" -v skip="$2" '
        { kids[$2] = kids[$2] " " $1 }
        END {
            n = 1; queue[1] = root
            while (n > 0) {
                pid = queue[n--]
                if (pid == skip) continue
                printf "%s ", pid
                m = split(kids[pid], found, " ")
                for (i = 1; i <= m; i++) queue[++n] = found[i]
            }
        }'
}

# "pid ticks" for each pid still there: its user and system time. The name in
# the stat line may hold blanks, so the fields are counted after its ")".
ticks() {   # ticks PID...
    local pid
    for pid in "$@"; do
        sed -n 's/.*) //p' "/proc/$pid/stat" 2>/dev/null | awk -v pid="$pid" '{ print pid, $12 + $13 }'
    done
}

memory_kb() {   # memory_kb FIELD PID...: the sum of a field of smaps_rollup ("Rss", "Pss", "Private_Dirty")
    local field=$1 pid
    shift
    for pid in "$@"; do cat "/proc/$pid/smaps_rollup" 2>/dev/null; done \
        | awk -v field="$field:" '$1 == field { kb += $2 } END { print kb + 0 }'
}

# Processes other than PID... that map Qt's core library.
other_qt_processes() {   # other_qt_processes PID...
    local maps pid count=0
    declare -A measured
    for pid in "$@"; do measured[$pid]=1; done
    for maps in /proc/[0-9]*/maps; do
        pid=${maps#/proc/}
        pid=${pid%/maps}
        [ -z "${measured[$pid]:-}" ] && grep -q libQt5Core "$maps" 2>/dev/null && count=$((count + 1))
    done
    echo "$count"
}

engine_helpers() {   # engine_helpers PID...
    local pid count=0
    for pid in "$@"; do
        [[ $(cat "/proc/$pid/comm" 2>/dev/null) == QtWebEngineProc* ]] && count=$((count + 1))
    done
    echo "$count"
}

client=$(bed pids ozm | head -n1)
backend=$(bed pids ozm_launch | head -n1)
[ -n "$client" ] && [ -n "$backend" ] || { echo "no ozm or no ozm_launch on the bed" >"$report"; exit 1; }

read -ra client_tree <<<"$(tree "$client" "$backend")"
read -ra backend_tree <<<"$(tree "$backend" 0)"
ticks "${client_tree[@]}" >"$report.client-before"
ticks "${backend_tree[@]}" >"$report.backend-before"
sleep "$IDLE_S"
read -ra client_tree <<<"$(tree "$client" "$backend")"
read -ra backend_tree <<<"$(tree "$backend" 0)"

# CPU milliseconds of the tree now, less what each process had used before the
# window (a process new since then counts whole).
spent_ms() {   # spent_ms BEFORE PID...
    local before=$1; shift
    ticks "$@" | awk -v t="$TICKS" 'NR == FNR { had[$1] = $2; next } { used += $2 - had[$1] } END { printf "%d", used * 1000 / t }' "$before" -
}

row() {   # row NAME BEFORE PID...
    local name=$1 before=$2; shift 2
    local ms own_ms pss dirty rss
    ms=$(spent_ms "$before" "$@")
    own_ms=$(spent_ms "$before" "$1")
    pss=$(memory_kb Pss "$@")
    dirty=$(memory_kb Private_Dirty "$@")
    rss=$(memory_kb Rss "$@")
    awk -v name="$name" -v ms="$ms" -v own="$own_ms" -v s="$IDLE_S" -v pss="$pss" -v dirty="$dirty" -v rss="$rss" -v n="$#" \
        'BEGIN { printf "%-11s %7d ms (own %5d) %7.2f %% %8.1f MB %8.1f MB %8.1f MB  %9d\n",
                 name, ms, own, ms / (s * 10), pss / 1024, dirty / 1024, rss / 1024, n }'
}

{
    printf '%-11s %22s %9s %11s %11s %11s  %s\n' process "CPU in ${IDLE_S} s" "one core" "PSS" "priv. dirty" "RSS" processes
    row ozm "$report.client-before" "${client_tree[@]}"
    row ozm_launch "$report.backend-before" "${backend_tree[@]}"
    echo "web engine helpers under ozm: $(engine_helpers "${client_tree[@]}")"
    echo "other processes mapping libQt5Core: $(other_qt_processes "${client_tree[@]}" "${backend_tree[@]}")"
} >"$report"
rm -f "$report.client-before" "$report.backend-before"
