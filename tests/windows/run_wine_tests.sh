#!/usr/bin/env bash
# run_wine_tests.sh WINDOWS_BUILD LINUX_BUILD [--all] [--screenshots DIR]
#
# Runs the cross-built tests and programs under Wine against the Linux simulators on 127.0.0.1
# and 127.0.0.2: the platform's socket and the neighbour table's test (what Wine has of it), the
# link test, the three programs' --version, the CLI reading a setting from the Linux simulator and
# from the Windows one, the Windows simulator's --devices 3 answering as three devices, on a kept
# wineserver; then the window test on a fresh
# one under Xvfb (a window started after console programs on a kept server never appeared), and
# the Commission window's test in a network namespace (commission_netns.sh).
# --all adds the protocol, form, commissioning and simulator unit tests, which test portable code that the
# Linux suite covers already. With --screenshots, the window test's page images land in DIR as PNG.
# UDP goes to the loopback addresses only.
set -euo pipefail

WIN="$(cd "$1" && pwd)"
LINUX="$(cd "$2" && pwd)"
shift 2
ALL=0
SHOTS=""
while [ "$#" -gt 0 ]; do
    case "$1" in
        --all) ALL=1 ;;
        --screenshots) SHOTS="$(mkdir -p "$2" && cd "$2" && pwd)"; shift ;;
        *) echo "run_wine_tests.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
HERE="$(cd "$(dirname "$0")" && pwd)"

export WINEPREFIX="$WIN/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
LOGS="$WIN/wine-logs"
mkdir -p "$LOGS"
started=$SECONDS
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wineserver -k 2>/dev/null || true
}
trap cleanup EXIT

# A prefix takes 13-15 s to make: once per build folder.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >"$LOGS/wineboot.log" 2>&1 </dev/null
    wineserver -w
fi
echo "   wine prefix ready after $((SECONDS - started)) s"

# start_simulator ADDRESS VARIABLE [RUNNER...]: the Linux simulator (or the one RUNNER names) on
# ADDRESS, port chosen by the system.
start_simulator() {
    local address="$1" variable="$2" out="$LOGS/sim-$1-$2.out" line="" port=""
    shift 2
    [ "$#" -eq 0 ] && set -- "$LINUX/sim/accesscfg-sim"
    "$@" --bind "$address" --port 0 >"$out" 2>&1 </dev/null &
    pids+=($!)
    for _ in $(seq 100); do
        line="$(head -n 1 "$out" 2>/dev/null || true)"
        [ -n "$line" ] && break
        read -r -t 0.1 <> <(:) || true  # a tenth of a second, without a sleep process
    done
    port="${line##*:}"
    port="${port%$'\r'}"
    [[ "$port" =~ ^[0-9]+$ ]] || { echo "simulator on $address did not start: $line" >&2; return 1; }
    export "$variable=$port"
}
start_simulator 127.0.0.1 ACCESSCFG_SIM_PORT
start_simulator 127.0.0.2 ACCESSCFG_SIM2_PORT
# The window's wait: a device that answers 600 ms late.
start_simulator 127.0.0.1 ACCESSCFG_SLOW_SIM_PORT "$LINUX/sim/accesscfg-sim" --delay-ms 600

# run_wine NAME PROGRAM ARGS...: output to a log; the log's tail on failure.
run_wine() {
    local name="$1" t0=$SECONDS
    shift
    if ! nice wine "$@" >"$LOGS/$name.log" 2>&1 </dev/null; then
        tail -n 40 "$LOGS/$name.log" >&2
        echo "wine: $name failed (log: $LOGS/$name.log)" >&2
        return 1
    fi
    printf '   %-22s %3d s  %s\n' "$name" $((SECONDS - t0)) "$(grep -a -m1 -E '^\[  PASSED' "$LOGS/$name.log" || true)"
}

wineserver -p
tests=(link)
[ "$ALL" = 1 ] && tests=(protocol form commission sim link)
for test in "${tests[@]}"; do
    run_wine "wine_${test}_test" "$WIN/tests/windows/wine_${test}_test.exe"
done
# Wine 8 hands WSARecvMsg the destination of each datagram but ignores WSASendMsg's IN_PKTINFO
# (its replies leave from 127.0.0.1): only a real Windows shows the reply's source.
run_wine wine_platform_test "$WIN/tests/windows/wine_platform_test.exe" \
    --gtest_filter=-UdpSocketAddressed.AReplyLeavesFromTheAddressItNames
# The three programs start, and the CLI reads a setting from the simulator.
for program in src/win32/accesscfg cli/accesscfg-cli sim/accesscfg-sim; do
    out="$(nice wine "$WIN/$program.exe" --version </dev/null 2>&1 | tr -d '\r')"
    [[ "$out" == *" 0."* || "$out" == *" 1."* ]] || { echo "$program.exe --version: '$out'" >&2; exit 1; }
    echo "   $out"
done
run_wine accesscfg-cli-get "$WIN/cli/accesscfg-cli.exe" get version --host 127.0.0.1 --port "$ACCESSCFG_SIM_PORT"
grep -q "SIM-V1.00" "$LOGS/accesscfg-cli-get.log" || { cat "$LOGS/accesscfg-cli-get.log" >&2; exit 1; }
# The Windows simulator answers the Windows CLI.
start_simulator 127.0.0.1 WINDOWS_SIM_PORT wine "$WIN/sim/accesscfg-sim.exe"
run_wine accesscfg-cli-get-win "$WIN/cli/accesscfg-cli.exe" get network --host 127.0.0.1 --port "$WINDOWS_SIM_PORT"
grep -q "$WINDOWS_SIM_PORT" "$LOGS/accesscfg-cli-get-win.log" || { cat "$LOGS/accesscfg-cli-get-win.log" >&2; exit 1; }
# The Windows simulator plays three devices on 127.0.0.1 ... 127.0.0.3, each with its own record.
start_simulator 127.0.0.1 WINDOWS_DEVICES_PORT wine "$WIN/sim/accesscfg-sim.exe" --devices 3
python3 "$HERE/devices_probe.py" "$WINDOWS_DEVICES_PORT" 3 >"$LOGS/sim-devices-3.log" 2>&1 ||
    { cat "$LOGS/sim-devices-3.log" >&2; exit 1; }
echo "   accesscfg-sim.exe --devices 3: three devices answered"
wineserver -k
wineserver -w
# The broadcast needs a network namespace of its own (root); its wineserver is started inside.
if [ "$(id -u)" -eq 0 ]; then
    unshare -n "$HERE/devices_netns.sh" "$WIN" "$LOGS" >"$LOGS/sim-devices-3-netns.log" 2>&1 ||
        { cat "$LOGS/sim-devices-3-netns.log" >&2; exit 1; }
    echo "   accesscfg-sim.exe --devices 3: a broadcast in a namespace answered by all three"
else
    echo "   accesscfg-sim.exe --devices 3 in a namespace: skipped (needs root)"
fi

# The window on a virtual screen of its own.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1024x768x24 -nolisten tcp >"$LOGS/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 10 display <&"$display_fd" || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"
# The window test always saves its screenshots beside the logs; --screenshots keeps them as PNG.
export ACCESSCFG_SCREENSHOTS
ACCESSCFG_SCREENSHOTS="$(winepath -w "$LOGS")"
run_wine wine_window_test "$WIN/tests/windows/wine_window_test.exe"
# The Commission window: its runs broadcast to simulated devices, in a namespace of its own (root)
# with its own wineserver. ./test runs its seam tests and one run with Stop; --all every run.
wineserver -k 2>/dev/null || true
wineserver -w
commission_filter=(--gtest_filter='WineCommission.*:WineCommissionRun.ApplyShowsProgress*')
[ "$ALL" = 1 ] && commission_filter=()
if [ "$(id -u)" -eq 0 ]; then
    t0=$SECONDS
    unshare -n "$HERE/commission_netns.sh" "$WIN" "$LINUX" "$LOGS" "${commission_filter[@]}" \
        >"$LOGS/wine_commission_window_test.log" 2>&1 </dev/null ||
        { tail -n 40 "$LOGS/wine_commission_window_test.log" >&2; echo "wine: the Commission window's test failed" >&2; exit 1; }
    printf '   %-22s %3d s  %s\n' wine_commission_window $((SECONDS - t0)) \
        "$(grep -a -m1 -E '^\[  PASSED' "$LOGS/wine_commission_window_test.log" || true)"
    grep -a -m1 "commission run" "$LOGS/wine_commission_window_test.log" || true
else
    run_wine wine_commission_window_test "$WIN/tests/windows/wine_commission_window_test.exe" \
        --gtest_filter='WineCommission.*'
    echo "   the Commission window's runs against devices: skipped (a namespace needs root)"
fi
if [ -n "$SHOTS" ]; then
    for page in ts1:network ts2:module ts3:other devices:devices commission:commission \
        commission-bad-cell:commission-bad-cell commission-running:commission-running; do
        python3 "$HERE/bmp_to_png.py" "$LOGS/win32-${page%%:*}.bmp" "$SHOTS/screenshot-win32-${page##*:}.png"
    done
    echo "   screenshots in $SHOTS"
fi
echo "   wine stage: $((SECONDS - started)) s"
