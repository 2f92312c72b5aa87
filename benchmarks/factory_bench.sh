#!/usr/bin/env bash
# ./bench's factory-IP figure: a new building whose 1000 devices all answer on 192.168.14.3, each
# with its own MAC, played at layer 2 by accesscfg-l2dev behind the bridge br0 (the PC's card,
# 192.168.14.100/16), in network namespaces this script makes (nothing leaves them). Each device
# answers in 10 to 30 ms (20 on average) and hears only frames sent to its own MAC or broadcast.
#   discover  lists all 1000, none dropped, in its wait (goal <= 1.1x)
#   apply     1000 rows (new ip, address, unlock_time), every row done and every device holding its
#             row, against the floor: the discovery wait + ceil(1000 / jobs) x 9 exchanges a row
#             (identity read, the before-file's reads of address and unlock_time, three writes,
#             three read-backs) x 20 ms (goal <= 1.5x)
#   factory_bench.sh L2DEV CLI [WAIT_MS]
set -euo pipefail
l2dev=$1 cli=$2 wait_ms=${3:-2000}
devices=1000 reply_ms=20 jobs=128 exchanges=9
if [ "$(id -u)" != 0 ]; then
    echo "factory IP skipped: network namespaces need root"
    exit 0
fi
exec unshare -n bash -s "$l2dev" "$cli" "$wait_ms" "$devices" "$reply_ms" "$jobs" "$exchanges" <<'INSIDE'
set -euo pipefail
l2dev=$1 cli=$2 wait_ms=$3 devices=$4 reply_ms=$5 jobs=$6 exchanges=$7
work=$(mktemp -d)
unshare -n sleep infinity &
devpid=$!
emupid=
trap 'exec 3>&- 2>/dev/null; kill $devpid ${emupid:-} 2>/dev/null || true; rm -rf "$work"' EXIT
ip link set lo up
ip link add br0 type bridge
ip addr add 192.168.14.100/16 dev br0
ip link set br0 up
ip link add l2pc type veth peer name l2dev
ip link set l2pc master br0
ip link set l2pc up
ip link set l2dev netns "$devpid"
nsenter -t "$devpid" -n ip link set l2dev addrgenmode none
nsenter -t "$devpid" -n ip link set l2dev up

mkfifo "$work/control"
nsenter -t "$devpid" -n "$l2dev" --interface l2dev --devices "$devices" --reply-ms "$reply_ms" \
    --log "$work/devices.log" <"$work/control" >"$work/devices.out" 2>&1 &
emupid=$!
exec 3>"$work/control"
for ((i = 0; i < 200; i++)); do
    grep -q '^ready' "$work/devices.out" && break
    sleep 0.05
done

# Device k's MAC: the emulator's first, 02:00:00:00:10:00, with k added to its last three bytes.
mac() { local t=$((0x1000 + $1)); printf '02:00:00:%02x:%02x:%02x' $((t >> 16)) $((t >> 8 & 255)) $((t & 255)); }
ipof() { echo "192.168.$((20 + $1 / 250)).$(($1 % 250 + 1))"; }
{
    echo "mac,ip,mask,address,unlock_time"
    for ((k = 0; k < devices; k++)); do echo "$(mac "$k"),$(ipof "$k"),255.255.0.0,wall $((k + 1)),$((k % 9 + 1))"; done
} >"$work/plan.csv"

ms() { echo $(($(date +%s%N) / 1000000)); }
start=$(ms)
"$cli" discover --json --interface br0 --wait-ms "$wait_ms" >"$work/found.json" 2>"$work/found.err" || true
found_ms=$(($(ms) - start))
found=$(grep -o '"shared_ip":[0-9]*' "$work/found.json" | grep -c ":$devices$" || true)
dropped=$(grep -o '"dropped":[0-9]*' "$work/found.json" | grep -o '[0-9]*$' || echo "?")

start=$(ms)
"$cli" apply "$work/plan.csv" --json --quiet --interface br0 --wait-ms "$wait_ms" >"$work/apply.json" \
    2>"$work/apply.err" || true
apply_ms=$(($(ms) - start))
done_rows=$({ grep -o '"outcome":"done"' "$work/apply.json" || true; } | wc -l)

# The emulator writes every device's state when its input ends.
exec 3>&-
wait "$emupid" || true
emupid=
holding=$(awk -F, 'FNR == NR { if (FNR > 1) want[$1] = "ip=" $2 " unlock=" $5; next }
    /^state / { split($0, w, " "); ip = ""; unlock = ""
                for (i = 3; i in w; i++) { if (w[i] ~ /^ip=/) ip = w[i]; if (w[i] ~ /^unlock=/) unlock = w[i] }
                if (want[w[2]] == ip " " unlock) ok++ }
    END { print ok + 0 }' "$work/plan.csv" "$work/devices.log")
stray=$(awk '/^write / { split($4, d, "="); if (d[2] != $2) n++ } END { print n + 0 }' "$work/devices.log")

floor_ms=$((wait_ms + (devices + jobs - 1) / jobs * exchanges * reply_ms))
found_ratio=$(awk -v a="$found_ms" -v b="$wait_ms" 'BEGIN { printf "%.2f", a / b }')
apply_ratio=$(awk -v a="$apply_ms" -v b="$floor_ms" 'BEGIN { printf "%.2f", a / b }')
found_ok=$(awk -v r="$found_ratio" -v f="$found" -v n="$devices" -v d="$dropped" \
    'BEGIN { print (r <= 1.1 && f == n && d == "0") ? "met" : "NOT met" }')
apply_ok=$(awk -v r="$apply_ratio" -v d="$done_rows" -v h="$holding" -v s="$stray" -v n="$devices" \
    'BEGIN { print (r <= 1.5 && d == n && h == n && s == 0) ? "met" : "NOT met" }')
echo "factory IP $devices devices on 192.168.14.3 at layer 2 (${reply_ms} ms replies):"
echo "  discover: $found found sharing the IP, $dropped dropped; $found_ms ms for a $wait_ms ms wait: ${found_ratio}x (goal: all, 0 dropped, <= 1.1x: $found_ok)"
echo "  apply:    $done_rows done, $holding devices holding their row, $stray writes to another MAC; $apply_ms ms against a floor of $floor_ms ms ($wait_ms + ceil($devices/$jobs) x $exchanges x $reply_ms): ${apply_ratio}x (goal: all, 0 stray, <= 1.5x: $apply_ok)"
if [ "$apply_ok" != met ] || [ "$found_ok" != met ]; then
    head -c 600 "$work/apply.err" >&2
    grep -o '"outcome":"[a-z-]*","reason":"[^"]*' "$work/apply.json" | grep -v '"done"' | sort | uniq -c | sort -rn | head -5 >&2 || true
fi
INSIDE
