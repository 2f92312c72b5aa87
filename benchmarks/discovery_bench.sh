#!/usr/bin/env bash
# ./bench's discovery figure: accesscfg-cli discover against 1000 simulated devices, in network
# namespaces this script makes (nothing leaves them): the tool's card pc0 (10.88.0.1/16) and, over
# a veth pair, the devices 10.88.1.1 on in a namespace of their own, each answering in about 20 ms.
# Every neighbour entry is permanent on both sides, so the figure measures the tool, not ARP.
#   discovery_bench.sh SIM CLI [WAIT_MS]
set -euo pipefail
sim=$1 cli=$2 wait_ms=${3:-3000}
devices=1000
if [ "$(id -u)" != 0 ]; then
    echo "discovery  skipped: network namespaces need root"
    exit 0
fi
exec unshare -n bash -s "$sim" "$cli" "$wait_ms" "$devices" <<'INSIDE'
set -euo pipefail
sim=$1 cli=$2 wait_ms=$3 devices=$4
work=$(mktemp -d)
unshare -n sleep infinity &
devpid=$!
simpid=
trap 'kill $devpid ${simpid:-} 2>/dev/null || true; rm -rf "$work"' EXIT
ip link set lo up
ip link add pc0 type veth peer name dev0
ip addr add 10.88.0.1/16 dev pc0
ip link set pc0 up
ip link set dev0 netns "$devpid"
pcmac=$(ip -br link show dev pc0 | awk '{ print $3 }')
{
    echo "link set lo up"
    for ((k = 0; k < devices; k++)); do
        n=$((0x0A580101 + k))
        echo "addr add $((n >> 24 & 255)).$((n >> 16 & 255)).$((n >> 8 & 255)).$((n & 255))/16 brd + dev dev0"
    done
    echo "link set dev0 up"
    echo "neigh replace 10.88.0.1 lladdr $pcmac dev dev0 nud permanent"
} >"$work/devices.batch"
nsenter -t "$devpid" -n ip -batch "$work/devices.batch"
devmac=$(nsenter -t "$devpid" -n ip -br link show dev dev0 | awk '{ print $3 }')
for ((k = 0; k < devices; k++)); do
    n=$((0x0A580101 + k))
    echo "neigh replace $((n >> 24 & 255)).$((n >> 16 & 255)).$((n >> 8 & 255)).$((n & 255)) lladdr $devmac dev pc0 nud permanent"
done >"$work/pc.batch"
ip -batch "$work/pc.batch"

nsenter -t "$devpid" -n "$sim" --bind 10.88.1.1 --devices "$devices" --reply-ms 20 >"$work/sim.out" &
simpid=$!
for ((i = 0; i < 200; i++)); do
    [ "$(grep -c '^listening on' "$work/sim.out" || true)" -ge "$devices" ] && break
    sleep 0.05
done
start=$(date +%s%N)
"$cli" discover --json --wait-ms "$wait_ms" --repeat 3 >"$work/found.json" 2>"$work/found.err" || true
end=$(date +%s%N)
found=$(grep -o '"mac"' "$work/found.json" | wc -l)
dropped=$(grep -o '"dropped": *[0-9]*' "$work/found.json" | grep -o '[0-9]*$' || echo "?")
wall=$(((end - start) / 1000000))
ratio=$(awk -v w="$wall" -v t="$wait_ms" 'BEGIN { printf "%.3f", w / t }')
verdict=$(awk -v r="$ratio" -v f="$found" -v n="$devices" -v d="$dropped" \
    'BEGIN { print (r <= 1.1 && f == n && d == "0") ? "met" : "NOT met" }')
echo "discovery  $devices devices (20 ms replies): $found found, $dropped dropped; $wall ms wall for a $wait_ms ms wait: ${ratio}x (goal: all found, 0 dropped, <= 1.1x: $verdict)"
INSIDE
