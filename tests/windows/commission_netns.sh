#!/usr/bin/env bash
# commission_netns.sh WINDOWS_BUILD LINUX_BUILD LOGS [GTEST ARGS...]: inside a network namespace of
# its own (run it under `unshare -n`), the Commission window's test against two Linux simulators
# of six devices each on 127.0.0.1 ... 127.0.0.6, one of them answering 150 ms late, and one of
# 200 devices. The window's
# discovery broadcasts to 255.255.255.255 on lo, the namespace's default route: it reaches them
# here and nowhere else. The
# wineserver, which makes Wine's sockets, is started here, so that they are the namespace's; no
# other wineserver of the prefix may be running. DISPLAY names the virtual screen.
set -euo pipefail
WIN="$1"
LINUX="$2"
LOGS="$3"
shift 3
ip link set lo up
ip route add default dev lo
wineserver -p5
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wineserver -k 2>/dev/null || true' EXIT

# start_devices VARIABLE COUNT OPTIONS...: simulated devices on a port the system picks.
start_devices() {
    local variable="$1" count="$2" out="$LOGS/commission-sim-$1.out" line="" port=""
    shift 2
    "$LINUX/sim/accesscfg-sim" --devices "$count" --bind 127.0.0.1 --port 0 "$@" >"$out" 2>&1 </dev/null &
    pids+=($!)
    for _ in $(seq 100); do
        line="$(head -n 1 "$out" 2>/dev/null || true)"
        [ -n "$line" ] && break
        read -r -t 0.1 <> <(:) || true
    done
    port="${line##*:}"
    [[ "$port" =~ ^[0-9]+$ ]] || { echo "simulator did not start: $line" >&2; return 1; }
    export "$variable=$port"
}
start_devices ACCESSCFG_DEVICES_PORT 6
start_devices ACCESSCFG_SLOW_DEVICES_PORT 6 --delay-ms 150
# A building: 200 devices, each taking about 20 ms to answer.
start_devices ACCESSCFG_MANY_DEVICES_PORT 200 --reply-ms 20
wine "$WIN/tests/windows/wine_commission_window_test.exe" "$@"
