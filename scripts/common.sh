# Shared by ./run, ./test and ./bench: the Debian packages the project needs and its build folders.
# shellcheck shell=bash

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc 2>/dev/null || echo 2)"

# Debian 12 package names.
PACKAGES_BUILD=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libcli11-dev)
PACKAGES_TEST=(libgtest-dev libgmock-dev googletest clang clang-format libclang-rt-14-dev iproute2 util-linux)
PACKAGES_RUN=(libqt6widgets6 qt6-qpa-plugins)
PACKAGES_BENCH=(libbenchmark-dev)
PACKAGES_PACKAGE=(dpkg-dev file)
# The Windows programs (./run windows) and their tests under Wine on a virtual screen.
PACKAGES_WINDOWS=(cmake ninja-build g++-mingw-w64-x86-64-posix googletest)
PACKAGES_WINE=(wine64 wine xvfb x11-utils python3)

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

# ---- fuzzing and the sanitizer suite (./test) --------------------------------------------------

FUZZ_TARGETS=(fuzz_receive_deal fuzz_network_record fuzz_device_address fuzz_module_address
              fuzz_software_version fuzz_sim_request)
FUZZ_RUNS="${FUZZ_RUNS:-200000}"      # inputs per target
FUZZ_SECONDS="${FUZZ_SECONDS:-120}"   # and at most this long per target

# run_fuzz_targets <folder>: builds the libFuzzer targets with clang and runs each one from its
# seed corpus and saved fault cases. Inputs that break a target are kept in fuzz/crashes-new/;
# one of them, given a name, belongs in fuzz/regressions/<target>/.
run_fuzz_targets() {
    local dir="$1" target log runs
    local found="$ROOT/fuzz/crashes-new"
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DACCESSCFG_FUZZ=ON -DACCESSCFG_BUILD_TESTS=OFF -DACCESSCFG_BUILD_UI=OFF >/dev/null
    cmake --build "$dir" -j "$JOBS" --target "${FUZZ_TARGETS[@]}"
    mkdir -p "$found"
    echo "== fuzzing: ${FUZZ_RUNS} inputs per target, at most ${FUZZ_SECONDS} s each"
    for target in "${FUZZ_TARGETS[@]}"; do
        # New inputs go to a work folder; the committed corpus stays as it is.
        local work="$dir/corpus-work/$target"
        local seeds=("$ROOT/fuzz/corpus/$target")
        [ -d "$ROOT/fuzz/regressions/$target" ] && seeds+=("$ROOT/fuzz/regressions/$target")
        mkdir -p "$work"
        log="$dir/$target.log"
        if ! "$dir/fuzz/$target" -runs="$FUZZ_RUNS" -max_total_time="$FUZZ_SECONDS" -print_final_stats=1 \
            -artifact_prefix="$found/$target-" "$work" "${seeds[@]}" >"$log" 2>&1; then
            tail -n 40 "$log" >&2
            echo "fuzzing: $target broke; the input is in fuzz/crashes-new/, the log in $log" >&2
            return 1
        fi
        runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
        printf '   %-24s %8s inputs run\n' "$target" "${runs:-?}"
    done
}

# run_sanitized_suite <folder>: the whole CTest suite built with ASan, UBSan and LeakSanitizer.
# The Qt widget tests run leak-free on the offscreen platform, so nothing is suppressed.
# The package test builds and unpacks the Debian package of the normal build: nothing to sanitize.
SANITIZE_EXCLUDE_LABELS="${SANITIZE_EXCLUDE_LABELS:-package}"
run_sanitized_suite() {
    local dir="$1"
    echo "== sanitizer suite (ASan, UBSan, LeakSanitizer) in $dir, without labels: $SANITIZE_EXCLUDE_LABELS"
    # -O1 is what the sanitizers are tuned for; line tables alone keep their reports readable and
    # the build a good deal faster than full debug information.
    configure_build "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
        -DACCESSCFG_WERROR=ON -DACCESSCFG_SANITIZE=ON
    ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
        ctest --test-dir "$dir" --output-on-failure -j "$JOBS" -LE "$SANITIZE_EXCLUDE_LABELS"
}

# ---- Windows: the cross-build with mingw-w64, its zip and its tests under Wine -------------------

# build_windows <folder> <cmake options...>: configures the cross-build once, then builds.
build_windows() {
    local dir="$1"
    shift
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" "$@" >/dev/null
    nice cmake --build "$dir" -j "$JOBS"
}

# zip_windows <folder>: the three programs, stripped, with the readme in <folder>/accesscfg-windows-VERSION.zip.
zip_windows() {
    local dir="$1" version stage program
    version="$(sed -n 's/^project(accesscfg VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")"
    stage="$dir/accesscfg-windows-$version"
    rm -rf "$stage" "$stage.zip"
    mkdir -p "$stage"
    for program in src/win32/accesscfg cli/accesscfg-cli sim/accesscfg-sim; do
        x86_64-w64-mingw32-strip -o "$stage/$(basename "$program").exe" "$dir/$program.exe"
    done
    # Windows' Notepad before 2018 shows a file with bare LF line ends as one line.
    sed 's/$/\r/' "$ROOT/packaging/windows/README.txt" >"$stage/README.txt"
    (cd "$dir" && cmake -E tar cf "$(basename "$stage").zip" --format=zip "$(basename "$stage")")
    echo "$stage.zip"

# ---- format and release checks (./test) ---------------------------------------------------------

# check_format: every C++ source as the repo's .clang-format writes it; names the files that differ.
check_format() {
    local files
    mapfile -d '' files < <(find "$ROOT/src" "$ROOT/cli" "$ROOT/sim" "$ROOT/tests" "$ROOT/fuzz" \
        "$ROOT/benchmarks" \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
    echo "== format check: ${#files[@]} files"
    clang-format --dry-run --Werror "${files[@]}"
}

# build_release_check <folder>: the programs and libraries at the Release optimisation level with
# warnings as errors, since some of GCC's warnings (-Wrestrict) only appear at -O3.
build_release_check() {
    local dir="$1"
    echo "== release build with warnings as errors in $dir"
    configure_build "$dir" -DCMAKE_BUILD_TYPE=Release -DACCESSCFG_WERROR=ON -DACCESSCFG_BUILD_TESTS=OFF
}
