#!/usr/bin/env bash
# run_wine_tests.sh WINDOWS_BUILD LINUX_BUILD [--all] [--screenshots DIR]
#
# Runs the cross-built tests and programs under Wine against the Linux simulators on 127.0.0.1
# and 127.0.0.2: the programs' resources (objdump), the platform's socket and the neighbour table's
# test (what Wine has of it), the link test, the three programs' --version, the CLI reading a
# setting from the Linux simulator (its Chinese version text as UTF-8 bytes into a pipe) and from
# the Windows one, the Windows simulator's --devices 3 answering as three devices, the installer's
# silent install and uninstall, on a kept wineserver; then on a fresh one under Xvfb (a window
# started after console programs on a kept server never appeared) the window test, its look (font,
# marks, and the layout at 96, 144 and 192 dpi) and the console test; then the Commission window's
# test against simulated devices in a namespace of its own (commission_netns.sh).
# --all adds the protocol, form, commissioning and simulator unit tests, which test portable code that the
# Linux suite covers already. With --screenshots, the window test's page images land in DIR as PNG.
# It runs in a network namespace of its own: UDP goes to the loopback addresses only.
set -euo pipefail
source "$(dirname "$0")/../../scripts/common.sh"
if [ -z "${ACCESSCFG_WINE_NETNS:-}" ]; then
    netns="$(private_netns_command)" || { echo "run_wine_tests.sh needs a private network namespace" >&2; exit 1; }
    ACCESSCFG_WINE_NETNS=1 exec $netns "$0" "$@"
fi
ip link set lo up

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

# winemenubuilder would copy the installer's Start-menu shortcut into this machine's own menus.
export WINEPREFIX="$WIN/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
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
# The CJK font a Windows with Chinese has: the window's "：" and "！" need one.
mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
ln -sf /usr/share/fonts/truetype/wqy/wqy-microhei.ttc "$WINEPREFIX/drive_c/windows/Fonts/wqy-microhei.ttc"
echo "   wine prefix ready after $((SECONDS - started)) s"

# Each program carries the icon (resource types 3 and 14) and the version (16) with the project's
# version; the window also its manifest (24) with visual styles, per-monitor DPI and asInvoker.
version="$(sed -n 's/^project(accesscfg VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")"
for program in src/win32/accesscfg cli/accesscfg-cli sim/accesscfg-sim; do
    types="$(x86_64-w64-mingw32-objdump -p "$WIN/$program.exe" | sed -n '/The .rsrc Resource Directory/,$p' |
        sed -n 's/^[0-9a-f]*   Entry: ID: 0x0*\([0-9a-f]*\), Value.*/\1/p' | tr '\n' ' ')"
    expected="3 e 10 " && [ "$program" = src/win32/accesscfg ] && expected="3 e 10 18 "
    [ "$types" = "$expected" ] || { echo "$program.exe: resource types '$types', not '$expected'" >&2; exit 1; }
    x86_64-w64-mingw32-objcopy -O binary --only-section=.rsrc "$WIN/$program.exe" "$LOGS/rsrc.bin"
    python3 - "$LOGS/rsrc.bin" "$version" "$(basename "$program")" <<'PY' || exit 1
import sys
data, version, name = open(sys.argv[1], "rb").read(), sys.argv[2], sys.argv[3]
wanted = ["FileVersion\0" + version, "OriginalFilename\0" + name + ".exe"]
missing = [w for w in wanted if w.encode("utf-16-le") not in data.replace(b"\0\0\0\0", b"\0\0")]
if name == "accesscfg":
    missing += [w for w in ["Microsoft.Windows.Common-Controls", "PerMonitorV2", 'level="asInvoker"']
                if w.encode() not in data]
if missing:
    sys.exit(f"{name}.exe lacks in its resources: {missing}")
PY
done
echo "   resources: icon, version $version, the window's manifest"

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
# A device's Chinese version text (GBK on the wire) into a pipe: UTF-8 bytes, no byte-order mark.
start_simulator 127.0.0.1 CHINESE_SIM_PORT "$LINUX/sim/accesscfg-sim" \
    --version-text "$(printf '门禁主机V2.1' | iconv -f UTF-8 -t GBK)"
nice wine "$WIN/cli/accesscfg-cli.exe" get version --host 127.0.0.1 --port "$CHINESE_SIM_PORT" </dev/null \
    >"$LOGS/accesscfg-cli-chinese.out" 2>"$LOGS/accesscfg-cli-chinese.log"
printf '门禁主机V2.1\r\n' | cmp - "$LOGS/accesscfg-cli-chinese.out" ||
    { od -c "$LOGS/accesscfg-cli-chinese.out" | head >&2; echo "the CLI's pipe output is not UTF-8" >&2; exit 1; }
echo "   accesscfg-cli.exe into a pipe: 门禁主机V2.1 as UTF-8"
# The Windows simulator answers the Windows CLI.
start_simulator 127.0.0.1 WINDOWS_SIM_PORT wine "$WIN/sim/accesscfg-sim.exe"
run_wine accesscfg-cli-get-win "$WIN/cli/accesscfg-cli.exe" get network --host 127.0.0.1 --port "$WINDOWS_SIM_PORT"
grep -q "$WINDOWS_SIM_PORT" "$LOGS/accesscfg-cli-get-win.log" || { cat "$LOGS/accesscfg-cli-get-win.log" >&2; exit 1; }
# The Windows simulator plays three devices on 127.0.0.1 ... 127.0.0.3, each with its own record.
start_simulator 127.0.0.1 WINDOWS_DEVICES_PORT wine "$WIN/sim/accesscfg-sim.exe" --devices 3
python3 "$HERE/devices_probe.py" "$WINDOWS_DEVICES_PORT" 3 >"$LOGS/sim-devices-3.log" 2>&1 ||
    { cat "$LOGS/sim-devices-3.log" >&2; exit 1; }
echo "   accesscfg-sim.exe --devices 3: three devices answered"

# The installer, silent: for everyone into a folder named with /D= (with the firewall option),
# for everyone into Program Files, and for this user alone into the user's programs folder; each
# time the files, the Start-menu shortcut and the uninstall entry are there, the program starts
# from there, and the silent uninstaller takes it all away again.
setup="$(installer_windows "$WIN" 2>"$LOGS/makensis.log")" || { cat "$LOGS/makensis.log" >&2; exit 1; }
t0=$SECONDS
windows_folder() {  # windows_folder VARIABLE: the folder as a path of this machine
    winepath -u "$(wine cmd /c echo "%$1%" </dev/null 2>/dev/null | tr -d '\r')" 2>/dev/null
}
menu_all="$(windows_folder ProgramData)/Microsoft/Windows/Start Menu/Programs"
menu_user="$(windows_folder APPDATA)/Microsoft/Windows/Start Menu/Programs"
user_programs="$(windows_folder LOCALAPPDATA)/Programs"
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\accesscfg'
# check_install NAME FOLDER MENU ROOT ARGS...: FOLDER and MENU as paths of this machine, ROOT HKLM or HKCU.
check_install() {
    local name="$1" folder="$2" menu="$3" root="$4" file out
    shift 4
    local shortcut="$menu/Access Control Configuration Tool.lnk" key="$root\\$uninstall_key"
    local at
    at="$(winepath -w "$folder" 2>/dev/null)"
    rm -rf "$folder"
    run_wine "install-$name" "$setup" /S "$@"
    for file in "$folder"/{accesscfg.exe,accesscfg-cli.exe,accesscfg-sim.exe,README.txt,uninstall.exe} "$shortcut"; do
        [ -f "$file" ] || { echo "install-$name left no $file" >&2; return 1; }
    done
    wine reg query "$key" /v UninstallString </dev/null 2>/dev/null | tr -d '\r' | grep -qF "$at\\uninstall.exe" ||
        { echo "install-$name: no uninstall entry for $at under $key" >&2; return 1; }
    out="$(nice wine "$at\\accesscfg-cli.exe" --version </dev/null 2>&1 | tr -d '\r')"
    [[ "$out" == *" $version" ]] || { echo "install-$name: accesscfg-cli.exe --version: '$out'" >&2; return 1; }
    # The uninstaller runs from a copy of itself in the temporary folder, and returns at once.
    nice wine "$at\\uninstall.exe" /S </dev/null >"$LOGS/uninstall-$name.log" 2>&1
    for _ in $(seq 200); do
        [ -e "$folder" ] || [ -e "$shortcut" ] || break
        read -r -t 0.1 <> <(:) || true
    done
    [ ! -e "$folder" ] && [ ! -e "$shortcut" ] ||
        { echo "uninstall-$name left: $(ls -A "$folder" 2>&1) $(ls "$shortcut" 2>&1)" >&2; return 1; }
    if wine reg query "$key" </dev/null >/dev/null 2>&1; then echo "uninstall-$name: $key stayed" >&2; return 1; fi
}
check_install folder "$WINEPREFIX/drive_c/accesscfg-installed" "$menu_all" HKLM /FIREWALL '/D=C:\accesscfg-installed'
check_install program-files "$(windows_folder ProgramW6432)/accesscfg" "$menu_all" HKLM
check_install user "$user_programs/accesscfg" "$menu_user" HKCU /CurrentUser
echo "   installer: three silent installs and uninstalls (/D=, Program Files, /CurrentUser): $((SECONDS - t0)) s"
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
Xvfb -displayfd "$display_fd" -screen 0 2560x1600x24 -nolisten tcp >"$LOGS/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 10 display <&"$display_fd" || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"
# The window test always saves its screenshots beside the logs; --screenshots keeps them as PNG.
export ACCESSCFG_SCREENSHOTS
ACCESSCFG_SCREENSHOTS="$(winepath -w "$LOGS")"
# The window test's sizes are the layout's at 100% (96 dpi); the prefix keeps what was set last.
set_dpi() {
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f </dev/null >/dev/null 2>&1
}
set_dpi 96
run_wine wine_window_test "$WIN/tests/windows/wine_window_test.exe"
run_wine wine_console_test "$WIN/tests/windows/wine_console_test.exe"
# The window's font and its layout at 100%, 150% and 200% (the prefix's LogPixels, read when a
# process starts); the screen large enough for the window at 200%.
# At 150% and 200% the layout's test alone (each shown window costs Wine two seconds to close),
# and the page's screenshot for docs/.
scaled_tests="*Layout*:*DeviceList*"
[ -n "$SHOTS" ] && scaled_tests="*Layout*:*DeviceList*:*Screenshot*"
for dpi in 96 144 192; do
    set_dpi "$dpi"
    export ACCESSCFG_EXPECT_DPI=$dpi
    filter="*"
    [ -n "$SHOTS" ] || filter="-*Screenshot*"
    [ "$dpi" = 96 ] || filter="$scaled_tests"
    run_wine "wine_look_test_$dpi" "$WIN/tests/windows/wine_look_test.exe" --gtest_filter="$filter"
done
set_dpi 96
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
    grep -a -E "commission run|200 rows" "$LOGS/wine_commission_window_test.log" || true
else
    run_wine wine_commission_window_test "$WIN/tests/windows/wine_commission_window_test.exe" \
        --gtest_filter='WineCommission.*'
    echo "   the Commission window's runs against devices: skipped (a namespace needs root)"
fi
if [ -n "$SHOTS" ]; then
    for page in ts1:network ts2:module ts3:other devices:devices dpi-144:module-150 dpi-192:module-200 \
        commission:commission commission-bad-cell:commission-bad-cell commission-running:commission-running; do
        python3 "$HERE/bmp_to_png.py" "$LOGS/win32-${page%%:*}.bmp" "$SHOTS/screenshot-win32-${page##*:}.png"
    done
    echo "   screenshots in $SHOTS"
fi
echo "   wine stage: $((SECONDS - started)) s"
