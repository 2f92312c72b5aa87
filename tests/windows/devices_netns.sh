#!/usr/bin/env bash
# devices_netns.sh WINDOWS_BUILD LOGS: inside a network namespace of its own (run it under
# `unshare -n`), accesscfg-sim.exe --devices 3 hears one broadcast as three devices and each
# unicast as one. The wineserver, which makes Wine's sockets, is started here, so that they are
# the namespace's; no other wineserver of the prefix may be running.
set -euo pipefail
WIN="$1"
LOGS="$2"
HERE="$(cd "$(dirname "$0")" && pwd)"
ip link set lo up
ip route add default dev lo
wineserver -p5
trap 'wineserver -k 2>/dev/null || true' EXIT
out="$LOGS/sim-devices-3-netns.out"
wine "$WIN/sim/accesscfg-sim.exe" --devices 3 --bind 127.0.0.1 --port 0 >"$out" 2>&1 </dev/null &
sim=$!
line=""
for _ in $(seq 100); do
    line="$(head -n 1 "$out" 2>/dev/null || true)"
    [ -n "$line" ] && break
    read -r -t 0.1 <> <(:) || true
done
port="${line##*:}"
port="${port%$'\r'}"
[[ "$port" =~ ^[0-9]+$ ]] || { echo "accesscfg-sim.exe did not start: $line" >&2; exit 1; }
status=0
python3 "$HERE/devices_probe.py" "$port" 3 --broadcast || status=$?
kill "$sim" 2>/dev/null || true
exit "$status"
