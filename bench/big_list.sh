#!/usr/bin/env bash
# What a big server list cost the client: run by tests/e2e/demo.sh (as
# OZM_DEMO_WHILE_UP) once the tunnel is up, while tests/tools/ozm_wm_ping has
# pinged the client's windows since its start. It waits SETTLE_S (20) s, then
# writes to BIG_LIST_REPORT one line: the client's peak RSS (VmHWM), its RSS
# then, and how late the pings came back, which the ping tool, stopped here,
# reports; its pid is in BIG_LIST_REPORT.pinger and its output in
# BIG_LIST_REPORT.pings.
set -euo pipefail
here=$(dirname "$(readlink -f "$0")")
report=${BIG_LIST_REPORT:?where the report goes}
bed() { "$here/../tests/e2e/testbed.sh" "$@"; }

status_mb() {   # status_mb PID FIELD: a field of /proc/PID/status in MB
    awk -v field="$2:" '$1 == field { printf "%.0f", $2 / 1024 }' "/proc/$1/status"
}

sleep "${SETTLE_S:-20}"
client=$(bed pids ozm | head -n1)
[ -n "$client" ] || { echo "no ozm on the bed" >"$report"; exit 1; }
peak=$(status_mb "$client" VmHWM)
settled=$(status_mb "$client" VmRSS)
kill -TERM "$(cat "$report.pinger")"
for _ in $(seq 50); do grep -q '^pings ' "$report.pings" 2>/dev/null && break; sleep 0.1; done
read -r _ pings _ longest _ late _ very_late < <(grep '^pings ' "$report.pings")
printf 'peak RSS %4s MB, RSS activated %4s MB, longest ping %5s ms (%s pings, %s over 250 ms, %s over 500 ms)\n' \
    "$peak" "$settled" "$longest" "$pings" "$late" "$very_late" >"$report"
