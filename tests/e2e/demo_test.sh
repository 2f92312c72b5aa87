#!/usr/bin/env bash
# demo_test.sh ROOT SIMULATOR PROBE: ./run demo's namespace with the probe in the window's place.
# Skipped (77) where no namespace can be made, except under CI=true, where that fails.
set -euo pipefail
root="$1" sim="$2" probe="$3"
source "$root/scripts/common.sh"
if ! netns="$(private_netns_command)"; then
    echo "no private network namespace can be made here"
    [ "${CI:-}" = true ] && exit 1
    exit 77
fi
exec timeout 30 $netns "$root/scripts/demo_netns.sh" "$sim" "$probe"
