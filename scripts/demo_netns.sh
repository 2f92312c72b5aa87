#!/usr/bin/env bash
# demo_netns.sh SIMULATOR PROGRAM [ARGS...]
# Runs only inside a network namespace of its own (./run demo starts it under unshare): loopback
# carries the PC's address 192.168.14.100, the device's address 192.168.14.3 and a default route,
# so the window's default remote address and its broadcast both reach the simulator, and nothing
# reaches any other machine. PROGRAM runs with the simulator answering at port 8602.
set -euo pipefail
sim="$1"
shift

# A namespace of our own has loopback only, and it is down; anything else means we are not in one.
if [ "$(ip -o link show | wc -l)" -ne 1 ] || ip -o link show lo | grep -q 'state UP\|,UP'; then
    echo "demo_netns.sh: not in a fresh network namespace; refusing to change its addresses" >&2
    exit 1
fi
ip link set lo up
ip addr add 192.168.14.100/32 dev lo  # the PC, first, so the window shows it as Local Address
ip addr add 192.168.14.3/32 dev lo    # the device
ip route add default dev lo           # the limited broadcast 255.255.255.255 loops back too

exec 3< <(exec "$sim" --bind 0.0.0.0 --port 8602)
simpid=$!
trap 'kill "$simpid" 2>/dev/null || true; wait "$simpid" 2>/dev/null || true' EXIT
if ! read -r -t 10 line <&3 || [[ "$line" != "listening on "* ]]; then
    echo "demo_netns.sh: the simulator did not start" >&2
    exit 1
fi
cat <&3 >/dev/null &  # the simulator's further lines, so its pipe never fills
"$@"
