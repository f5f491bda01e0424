#!/usr/bin/env bash
# Figures for one test bed (tests/e2e/testbed.sh); never a pass/fail test. Needs root.
#   1. Time to a connected tunnel, alternating ten times: openvpn started by hand with
#      the backend's own command line (credentials given over its management port at
#      once), against ozm_launch from "OZM_VPN_ACTIVATE" to the Activated event.
#   2. The backend's peak RSS and CPU time over a 60 s activated session.
#   3. Link requests per second over 10000 "OZM_INITIAL_ACTIVATION_STATE" (the network
#      looked at afresh for each), and over as many "OZM_SET_CURRENT_CLUSTER" (no work
#      behind it: what the link itself costs on this machine), with 1, 8, 32 and 128
#      requests awaiting their replies at once on the one connection; each the median of
#      RATE_RUNS runs (5).
#   4. The same with SESSIONS (4) sessions at once, each a backend and its client in a
#      network of its own (a backend serves one client): requests per second in all.
#   5. The first reply to a burst of 32 requests sent at once: milliseconds from the
#      burst's first request to its first reply, median and worst of BURSTS (50) bursts,
#      and how many took 5 ms or more.
#   6. The client's idle cost: the real client signed in and activated on a bed of its
#      own (tests/e2e/demo.sh, which shows no web page), then IDLE_S (60) s without
#      input: CPU time, PSS, private dirty pages and RSS of `ozm` and of `ozm_launch`, each
#      with its children, and how many other processes map Qt's core library (they
#      share its pages, which lowers everyone's PSS).
#
#   7. A big account: the real client as in 6, its service listing BIG_LISTS (20001
#      and 50001) servers, from its start to SETTLE_S (20) s after the tunnel is up:
#      its peak RSS, its RSS then, and how late its windows answered the pings a
#      window manager sends (tests/tools/ozm_wm_ping every 50 ms; the GUI thread
#      answers them, so a late answer is a window that did not answer meanwhile).
#
#   8. Route churn: on a bed whose servers push "redirect-gateway def1", the backend
#      activated while the client side's default route (behind the tunnel's halves)
#      is replaced about CHURN_RATE (9) times a second for CHURN_S (60) s, each time
#      really changed (its protocol alternates): the backend's CPU, its own and its
#      tools', as a share of one core, against as long without churn, and per change,
#      each of which the guard looks at.
#
#   bench.sh BUILD_DIR [idle|biglist|churn]   (a build without sanitizers gives figures
#                                        worth reading; "idle", "biglist" and "churn" run
#                                        the sixth, seventh or eighth part alone)
set -euo pipefail
build=$(readlink -f "${1:?usage: bench.sh BUILD_DIR [idle|biglist]}")
here=$(dirname "$(readlink -f "$0")")
TESTBED=$(mktemp -d /tmp/ozm-bench-XXXXXX)
export TESTBED
bed() { "$here/../tests/e2e/testbed.sh" "$@"; }
trap 'bed teardown; rm -rf "$TESTBED"' EXIT

ROUNDS=${ROUNDS:-10} SESSION_S=${SESSION_S:-60} REQUESTS=${REQUESTS:-10000} RATE_RUNS=${RATE_RUNS:-5}
SESSIONS=${SESSIONS:-4} BURSTS=${BURSTS:-50} BURST=32
IDLE_S=${IDLE_S:-60}
LINK_CLIENT=$build/tests/tools/ozm_link_client/ozm_link_client
AUTH='"<?xml version=\"1.0\"?><VpnAuthData><host>10.77.0.1</host><user>alice</user><password>s3cret</password><is_encrypted>1</is_encrypted></VpnAuthData>"'
ACTIVATED='EVENT OZM_ACTIVATION_STATE_CHANGED 4$'
TICKS=$(getconf CLK_TCK)

now_ms() { date +%s%3N; }
# The link client stamps its lines HH:mm:ss.zzz.
stamp_ms() { awk -F'[:. ]' '{ print (($1 * 60 + $2) * 60 + $3) * 1000 + $4; exit }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
wait_gone() { local i; for i in $(seq 200); do [ -z "$(bed pids "$1")" ] && return 0; sleep 0.05; done; return 1; }
wait_line() {   # wait_line FILE PATTERN SECONDS
    local i; for i in $(seq $(($3 * 20))); do grep -q "$2" "$1" && return 0; sleep 0.05; done; return 1
}

# CPU milliseconds of the backend itself and of the tools it ran and waited for.
cpu() { awk -v t="$TICKS" '{ printf "%d %d\n", ($14 + $15) * 1000 / t, ($16 + $17) * 1000 / t }' "/proc/$backend_pid/stat"; }

backend() { bed exec "$TESTBED/app/ozm_launch" >/dev/null 2>&1 & }
# Runs a link session with the script lines given, its output in FILE.
link() {   # link FILE LINE...
    local out=$1; shift
    bed exec "$LINK_CLIENT" --app-dir "$TESTBED/app" --data-dir "$TESTBED/data" --timeout 90000 "$@" >"$out" 2>&1
}
activation_script=("OZM_VPN_ACTIVATE $AUTH" "@event OZM_ACTIVATION_STATE_CHANGED 4")
deactivation_script=(OZM_VPN_DEACTIVATE "@event OZM_RESTORE_SAVED_CLUSTER_AND_SERVER")

# One activation through the backend: milliseconds from the request to Activated.
backend_round() {
    backend
    link "$TESTBED/round.txt" "${activation_script[@]}" "${deactivation_script[@]}"
    wait_gone openvpn && wait_gone ozm_launch
    local sent activated
    sent=$(grep -m1 ' SENT .* OZM_VPN_ACTIVATE' "$TESTBED/round.txt" | stamp_ms)
    activated=$(grep -m1 "$ACTIVATED" "$TESTBED/round.txt" | stamp_ms)
    echo $((activated - sent))
}

# The management client of a raw run: credentials as soon as asked, then wait for
# the tunnel. Inside the client side, where the management socket is root's.
RESPONDER='import glob, socket, time
while True:
    paths = glob.glob("/run/ozm/*/management")
    if paths:
        s = socket.socket(socket.AF_UNIX)
        try:
            s.connect(paths[0])
            break
        except OSError:
            s.close()
    time.sleep(0.01)
s.sendall(b"state on\n")
for line in s.makefile("rb"):
    if b"PASSWORD:Need \x27Auth\x27 username/password" in line:
        s.sendall(b"username Auth alice\npassword Auth s3cret\n")
    elif b",CONNECTED,SUCCESS" in line:
        raise SystemExit(0)
raise SystemExit(1)'

# One openvpn started by hand: milliseconds from its start to CONNECTED.
raw_round() {
    local started connected
    started=$(now_ms)
    bed exec "${OPENVPN_ARGV[@]}" >/dev/null 2>&1 &
    timeout 60 "$here/../tests/e2e/testbed.sh" exec /usr/bin/python3 -I -c "$RESPONDER"
    connected=$(now_ms)
    kill -TERM $(bed pids openvpn)
    wait_gone openvpn
    echo $((connected - started))
}

# One session over the bed's own loopback, or with a network of its own, so that
# several can run at once on the backend's one port: requests from standard input,
# the client's output in OUT.
session() {   # session OUT IN_FLIGHT shared|own
    local out=$1 in_flight=$2 data
    if [ "$3" = shared ]; then
        backend
        bed exec "$LINK_CLIENT" --app-dir "$TESTBED/app" --data-dir "$TESTBED/data" --in-flight "$in_flight" >"$out" 2>&1
        return
    fi
    # Each backend takes a data folder of its own, as root's and private as the bed's.
    data=$(mktemp -d "$TESTBED/data-XXXXXX")
    bed exec unshare --net sh -c 'ip link set lo up && { "$1" >/dev/null 2>&1 & } && shift && exec "$@"' sh \
        "$TESTBED/app/ozm_launch" "$LINK_CLIENT" --app-dir "$TESTBED/app" --data-dir "$data" --in-flight "$in_flight" >"$out" 2>&1
}

# Requests per second over REQUESTS requests of one line on each of COUNT sessions at
# once, IN_FLIGHT of them awaiting their replies at a time on each: all the replies,
# over the time from the first request sent to the last reply. RATE_RUNS runs of new
# backends each, and their median, as a single run on a shared machine swings by a
# fifth either way.
link_rate() {   # link_rate LINE IN_FLIGHT COUNT
    local run rates=() first last replies i
    seq "$REQUESTS" | sed "s/.*/$1/" >"$TESTBED/requests.txt"
    for run in $(seq "$RATE_RUNS"); do
        rm -f "$TESTBED"/trips-*.txt
        if [ "$3" = 1 ]; then
            session "$TESTBED/trips-1.txt" "$2" shared <"$TESTBED/requests.txt"
        else
            for i in $(seq "$3"); do session "$TESTBED/trips-$i.txt" "$2" own <"$TESTBED/requests.txt" & done
            wait
        fi
        wait_gone ozm_launch
        first=$(for f in "$TESTBED"/trips-*.txt; do grep -m1 ' SENT ' "$f" | stamp_ms; done | sort -n | head -n1)
        last=$(for f in "$TESTBED"/trips-*.txt; do grep ' REPLY ' "$f" | tail -n1 | stamp_ms; done | sort -n | tail -n1)
        replies=$(cat "$TESTBED"/trips-*.txt | grep -c ' REPLY ')
        rates+=("$(awk -v n="$replies" -v ms=$((last - first)) 'BEGIN { printf "%.0f", n * 1000 / ms }')")
        [ "$replies" = $(($REQUESTS * $3)) ] || echo "   run $run: $replies replies of $(($REQUESTS * $3))" >&2
    done
    printf '   %-32s %9s %8s %9s   (%s)\n' "${1%% *}" "$2" "$3" \
        "$(printf '%s\n' "${rates[@]}" | median)" "${rates[*]}"
}

# Milliseconds from the first request of each burst to its reply, which is the
# burst's first: replies come in the order of the requests.
first_replies() {   # first_replies OUT
    awk -v burst="$BURST" '
        function ms(t, a) { split(t, a, /[:.]/); return ((a[1] * 60 + a[2]) * 60 + a[3]) * 1000 + a[4] }
        $2 == "SENT" && ($3 - 1) % burst == 0 { sent[$3] = ms($1) }
        $2 == "REPLY" && ($3 in sent) { print ms($1) - sent[$3] }' "$1"
}

# The demo makes a bed, a service and a display of its own and drives the client
# to an activated tunnel; idle_cost.sh measures it there. The display is the
# window tests' X server, but with the GL a desktop offers (Mesa's software
# driver here), which those tests turn off: the client pays for what it loads.
idle_cost() {
    echo "6. The client signed in and activated, ${IDLE_S} s without input:"
    local report=$TESTBED/idle.txt
    if ! env -u DISPLAY -u SUDO_USER OZM_DEMO_WHILE_UP="$here/idle_cost.sh" IDLE_S="$IDLE_S" IDLE_REPORT="$report" \
        "$here/../tests/support/run_under_xvfb.sh" env -u QT_XCB_GL_INTEGRATION OZM_DEMO_HEADLESS=1 \
        "$here/../tests/e2e/demo.sh" "$build" "$TESTBED/idle-shots" >"$TESTBED/idle-demo.txt" 2>&1 || [ ! -s "$report" ]; then
        cat "$TESTBED/idle-demo.txt" >&2
        echo "   The demo did not get the client to an activated tunnel." >&2
        return 1
    fi
    sed 's/^/   /' "$report"
}

# The same demo with a big account; the pings start with the display, before the
# client, and big_list.sh stops them once the client has settled.
big_list() {
    echo "7. A big account's server list, from the client's start to ${SETTLE_S:-20} s activated:"
    local count report
    for count in ${BIG_LISTS:-20001 50001}; do
        report=$TESTBED/big-list-$count.txt
        if ! env -u DISPLAY -u SUDO_USER OZM_DEMO_SERVERS="$count" OZM_DEMO_WHILE_UP="$here/big_list.sh" \
            BIG_LIST_REPORT="$report" "$here/../tests/support/run_under_xvfb.sh" env -u QT_XCB_GL_INTEGRATION \
            OZM_DEMO_HEADLESS=1 bash -c '"$1" ozm >"$2.pings" 2>&1 & echo $! >"$2.pinger"; exec "${@:3}"' pings \
            "$build/tests/tools/ozm_wm_ping/ozm_wm_ping" "$report" "$here/../tests/e2e/demo.sh" "$build" \
            "$TESTBED/big-list-shots" >"$TESTBED/big-list-demo.txt" 2>&1 || [ ! -s "$report" ]; then
            cat "$TESTBED/big-list-demo.txt" >&2
            echo "   The demo did not get the client with $count servers to an activated tunnel." >&2
            return 1
        fi
        printf '   %6d servers: %s\n' "$count" "$(cat "$report")"
    done
}

# The changes the churn made, counted on the client side.
CHURN='n=0 proto=static step=$((1000000000 / $2)) next=$(date +%s%N)
end=$((next + $1 * 1000000000))
while [ "$next" -lt "$end" ]; do
    ip route replace default via 10.77.0.1 proto "$proto" && n=$((n + 1))
    if [ "$proto" = static ]; then proto=boot; else proto=static; fi
    next=$((next + step)) now=$(date +%s%N)
    [ "$next" -le "$now" ] || sleep "$(printf "0.%09d" $((next - now)))"
done
echo "$n"'

# CPU milliseconds, its own and its tools', over SECONDS with the churn or without.
churn_window() {   # churn_window SECONDS yes|no
    local own_before children_before own_after children_after changes=0
    read -r own_before children_before < <(cpu)
    if [ "$2" = yes ]; then
        changes=$(bed exec sh -c "$CHURN" churn "$1" "${CHURN_RATE:-9}")
    else
        sleep "$1"
    fi
    read -r own_after children_after < <(cpu)
    echo $((own_after - own_before + children_after - children_before)) "$changes"
}

route_churn() {
    local seconds=${CHURN_S:-60} quiet busy changes
    echo "8. The backend activated, ${seconds} s of default-route churn against ${seconds} s without:"
    SERVER_ROUTES=def1 bed setup "$build/stage/Ozmira/Contents/Resources" >/dev/null 2>&1
    backend
    link "$TESTBED/churn.txt" "${activation_script[@]}" "@wait $((seconds * 2000 + 5000))" \
        "${deactivation_script[@]}" &
    local link_job=$!
    wait_line "$TESTBED/churn.txt" "$ACTIVATED" 60
    backend_pid=$(bed pids ozm_launch)
    read -r quiet _ < <(churn_window "$seconds" no)
    read -r busy changes < <(churn_window "$seconds" yes)
    wait "$link_job"
    wait_gone openvpn && wait_gone ozm_launch
    awk -v q="$quiet" -v b="$busy" -v n="$changes" -v s="$seconds" 'BEGIN {
        printf "   without churn %.2f %% of a core; with %d changes (%.1f a second) %.2f %%, %.2f ms of CPU a change\n",
            q / s / 10, n, n / s, b / s / 10, (b - q) / n }'
}

case ${2:-} in
idle) idle_cost; exit ;;
biglist) big_list; exit ;;
churn) route_churn; exit ;;
esac

echo "Setting up the test bed..."
bed setup "$build/stage/Ozmira/Contents/Resources" >/dev/null 2>&1

# A first activation, not timed, lends the raw runs the backend's exact command line.
backend
link "$TESTBED/warmup.txt" "${activation_script[@]}" "@wait 200" "${deactivation_script[@]}" &
for _ in $(seq 400); do pid=$(bed pids openvpn) && [ -n "$pid" ] && break; sleep 0.05; done
mapfile -d '' -t OPENVPN_ARGV <"/proc/$pid/cmdline"
# The backend hands openvpn its pid and log files as descriptors; by hand they are files.
for i in "${!OPENVPN_ARGV[@]}"; do
    case ${OPENVPN_ARGV[i]} in /dev/fd/*) OPENVPN_ARGV[i]=$TESTBED/raw-run.$i ;; esac
done
wait
wait_gone openvpn && wait_gone ozm_launch

echo "1. Time to a connected tunnel, $ROUNDS rounds each, alternating:"
raw=() ours=()
for round in $(seq "$ROUNDS"); do
    raw+=("$(raw_round)")
    ours+=("$(backend_round)")
    printf '   round %2d: openvpn by hand %5d ms, ozm_launch %5d ms\n' "$round" "${raw[-1]}" "${ours[-1]}"
done
raw_median=$(printf '%s\n' "${raw[@]}" | median)
ours_median=$(printf '%s\n' "${ours[@]}" | median)
awk -v raw="$raw_median" -v ours="$ours_median" \
    'BEGIN { printf "   median: openvpn by hand %s ms, ozm_launch %s ms, ratio %.2f\n", raw, ours, ours / raw }'

echo "2. The backend over a ${SESSION_S} s activated session:"
backend
link "$TESTBED/session.txt" "${activation_script[@]}" "@wait $((SESSION_S * 1000 + 2000))" "${deactivation_script[@]}" &
link_job=$!
wait_line "$TESTBED/session.txt" "$ACTIVATED" 60
backend_pid=$(bed pids ozm_launch)
read -r own_before children_before < <(cpu)
sleep "$SESSION_S"
read -r own_after children_after < <(cpu)
peak=$(awk '/^VmHWM/ { print $2, $3 }' "/proc/$backend_pid/status")
wait "$link_job"
wait_gone openvpn && wait_gone ozm_launch
echo "   peak RSS $peak; CPU $((own_after - own_before)) ms (its own), $((children_after - children_before)) ms (tools it ran)"

echo "3. Link requests a second on one connection, median of $RATE_RUNS runs of $REQUESTS (the runs):"
printf '   %-32s %9s %8s %9s\n' request "in flight" sessions rate
for line in OZM_INITIAL_ACTIVATION_STATE "OZM_SET_CURRENT_CLUSTER Testbed"; do
    for in_flight in 1 8 32 128; do link_rate "$line" "$in_flight" 1; done
done

echo "4. $SESSIONS sessions at once, each its own backend and client: requests a second in all (the runs):"
printf '   %-32s %9s %8s %9s\n' request "in flight" sessions rate
for in_flight in 1 32; do link_rate "OZM_SET_CURRENT_CLUSTER Testbed" "$in_flight" "$SESSIONS"; done

echo "5. First reply to a burst of $BURST requests sent at once, over $BURSTS bursts (stamps in whole ms):"
for _ in $(seq "$BURSTS"); do
    for _ in $(seq "$BURST"); do echo "OZM_SET_CURRENT_CLUSTER Testbed"; done
    # The burst's replies are all in long before the next one starts.
    echo "@wait 50"
done >"$TESTBED/bursts.txt"
session "$TESTBED/bursts-out.txt" "$BURST" shared <"$TESTBED/bursts.txt"
wait_gone ozm_launch
first_replies "$TESTBED/bursts-out.txt" >"$TESTBED/first-replies.txt"
printf '   median %s ms, worst %s ms, %s of %s bursts at 5 ms or more\n' "$(median <"$TESTBED/first-replies.txt")" \
    "$(sort -n "$TESTBED/first-replies.txt" | tail -n1)" "$(awk '$1 >= 5' "$TESTBED/first-replies.txt" | wc -l)" \
    "$(wc -l <"$TESTBED/first-replies.txt")"

idle_cost
big_list
bed teardown
route_churn
