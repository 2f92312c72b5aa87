#!/usr/bin/env bash
# The apply figure: a 1000-row plan (3 settings a row) against 1000 simulated devices answering in
# about 20 ms, 50 of which go silent once discovery has found them; the wall time of the default
# run (goal <= 20 s, default retries) against one row at a time (--jobs 1) on a 100-row sample of
# the same plan, scaled; and every row's outcome checked.
#
#   benchmarks/apply_bench.sh CLI SIM
#
# Runs in a network namespace of its own (unshare -n, so root): two veth cards, the devices behind
# each in a namespace of their own, permanent neighbour entries on both sides so that the figure
# measures the tool, not ARP. Nothing reaches the machine's network.
set -euo pipefail
cli=$1 sim=$2
if [ "${ACCESSCFG_APPLY_BENCH_INSIDE:-}" != 1 ]; then
    exec env ACCESSCFG_APPLY_BENCH_INSIDE=1 unshare -n -- "$0" "$@"
fi

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
ip link set lo up

address() { # 32-bit number -> dotted quad
    echo "$(($1 >> 24 & 255)).$(($1 >> 16 & 255)).$(($1 >> 8 & 255)).$(($1 & 255))"
}

# side INDEX COUNT SIM-OPTIONS...: card cli<INDEX> 10.8<INDEX>.0.1/16, COUNT devices from 10.8<INDEX>.1.1
side() {
    local i=$1 count=$2
    shift 2
    local first=$(((10 << 24) + ((80 + i) << 16) + (1 << 8) + 1))
    unshare -n sleep 3600 &
    local holder=$!
    pids+=("$holder")
    # unshare has made the namespace once the holder's differs from ours.
    for ((tries = 0; tries < 100; tries++)); do
        [ "$(readlink "/proc/$holder/ns/net")" != "$(readlink /proc/self/ns/net)" ] && break
        sleep 0.02
    done
    ip link add "cli$i" address "02:ee:00:00:00:0$i" type veth peer name "dev$i" address "02:dd:00:00:00:0$i"
    ip addr add "10.8$i.0.1/16" dev "cli$i"
    ip link set "cli$i" up
    ip link set "dev$i" netns "$holder"
    {
        echo "link set lo up"
        for ((k = 0; k < count; k++)); do echo "addr add $(address $((first + k)))/16 brd + dev dev$i"; done
        echo "link set dev$i up"
        echo "neigh add 10.8$i.0.1 lladdr 02:ee:00:00:00:0$i dev dev$i nud permanent"
    } >"$work/dev$i.batch"
    nsenter -t "$holder" -n ip -batch "$work/dev$i.batch"
    for ((k = 0; k < count; k++)); do
        echo "neigh add $(address $((first + k))) lladdr 02:dd:00:00:00:0$i dev cli$i nud permanent"
    done >"$work/cli$i.batch"
    ip -batch "$work/cli$i.batch"
    nsenter -t "$holder" -n "$sim" --bind "$(address "$first")" --devices "$count" --port 8602 "$@" \
        >"$work/sim$i.log" 2>&1 &
    pids+=("$!")
    for ((tries = 0; tries < 100; tries++)); do
        local listening
        listening=$(grep -c "^listening on" "$work/sim$i.log" 2>/dev/null || true)
        [ "${listening:-0}" -ge "$count" ] && return 0
        sleep 0.1
    done
    echo "apply bench: the simulator on cli$i did not start" >&2
    cat "$work/sim$i.log" >&2
    return 1
}

side 1 950 --reply-ms 20 --mac 02:00:00:01:00:00
side 2 50 --reply-ms 20 --mac 02:00:00:02:00:00 --broadcast-only

# Every 20th row is a device that goes silent, so they spread over the run as they would.
mac() { printf '02:00:00:%02X:%02X:%02X' "$1" $(($2 >> 8)) $(($2 & 255)); }
{
    echo "mac,unlock_time,delay_time,system_type"
    for ((r = 0; r < 1000; r++)); do
        if ((r % 20 == 19)); then echo "$(mac 2 $((r / 20))),5,10,8"; else echo "$(mac 1 $((r - r / 20))),5,10,8"; fi
    done
} >"$work/plan.csv"
head -n 101 "$work/plan.csv" >"$work/sample.csv"

# run NAME PLAN OPTIONS...: wall time in seconds; the JSON document in $work/NAME.json
run() {
    local name=$1 plan=$2
    shift 2
    local start end
    start=$(date +%s.%N)
    "$cli" --json apply "$plan" --quiet "$@" >"$work/$name.json" 2>"$work/$name.err" || true
    end=$(date +%s.%N)
    awk "BEGIN { printf \"%.2f\", $end - $start }"
}
count() { { grep -o "\"outcome\":\"$2\"" "$work/$1.json" || true; } | wc -l; }

parallel=$(run parallel "$work/plan.csv")
one=$(run one "$work/sample.csv" --jobs 1)
scaled=$(awk "BEGIN { print $one * 10 }")
done=$(count parallel done)
silent=$({ grep -o '"outcome":"not-attempted","reason":"[^"]*identity check failed: no answer to ReadNetworkSetting' \
    "$work/parallel.json" || true; } | wc -l)
printf '  apply 1000 rows, 3 settings each, --jobs default:  %6.1f s   (goal <= 20 s)\n' "$parallel"
printf '  one row at a time (--jobs 1), 100-row sample:     %6.1f s   -> %.0f s for 1000 rows\n' "$one" "$scaled"
printf '  speed-up:                                         %6.1fx\n' "$(awk "BEGIN { print $scaled / $parallel }")"
printf '  outcomes: %d done (950 expected), %d not-attempted: silent after discovery (50 expected)\n' \
    "$done" "$silent"
printf '  sample one at a time: %d done (95 expected), %d not-attempted (5 expected)\n' \
    "$(count one done)" "$(count one not-attempted)"
verdict=ok
awk "BEGIN { exit !($parallel <= 20) }" || verdict="over the goal"
if [ "$done" -ne 950 ] || [ "$silent" -ne 50 ]; then
    verdict="WRONG OUTCOMES"
    { grep -o '"outcome":"[a-z-]*","reason":"[^"]*' "$work/parallel.json" | grep -v '"done"' | sort | uniq -c |
        sort -rn | head -5; head -5 "$work/parallel.err"; } >&2 || true
fi
echo "  apply figure: $verdict"
[ "$verdict" != "WRONG OUTCOMES" ]
