# Shared by ./run, ./test and ./bench: the Debian packages the project needs and its build folders.
# shellcheck shell=bash

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc 2>/dev/null || echo 2)"

# Debian 12 package names.
PACKAGES_BUILD=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev)
PACKAGES_TEST=(libgtest-dev libgmock-dev googletest clang libclang-rt-14-dev iproute2 util-linux)
PACKAGES_RUN=(libqt6widgets6 qt6-qpa-plugins)
PACKAGES_BENCH=(libbenchmark-dev)
PACKAGES_PACKAGE=(dpkg-dev file)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs whichever of the named packages are missing; apt-get update runs only when one is.
ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    [ "${#missing[@]}" -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# configure_build <folder> <cmake options...>: configures once, then builds what changed.
configure_build() {
    local dir="$1"
    shift
    cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$JOBS"
}
