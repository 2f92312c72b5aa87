# Shared by ./run, ./test and ./bench: the Debian packages the project needs and its build folders.
# shellcheck shell=bash

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc 2>/dev/null || echo 2)"

# Debian 12 package names.
PACKAGES_BUILD=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libcli11-dev nlohmann-json3-dev)
PACKAGES_TEST=(libgtest-dev libgmock-dev googletest clang clang-format libclang-rt-14-dev iproute2 util-linux)
# fonts-wqy-microhei: the smallest Debian font (1.6 MB) with the full-width "：" and "！" and the
# Chinese of GBK, which a device's software version may hold; DejaVu has neither.
PACKAGES_RUN=(libqt6widgets6 qt6-qpa-plugins fonts-wqy-microhei iproute2)  # iproute2: ./run demo
PACKAGES_BENCH=(libbenchmark-dev iproute2 util-linux)  # the discovery and apply figures: ip, unshare, nsenter
PACKAGES_PACKAGE=(dpkg-dev file)
# The Windows programs (./run windows) and their tests under Wine on a virtual screen.
# CLI11 and nlohmann_json are header-only: the cross-build copies their folders (cmake/header_only_packages.cmake).
# nsis: makensis, for the installer beside the zip.
PACKAGES_WINDOWS=(cmake ninja-build g++-mingw-w64-x86-64-posix googletest libcli11-dev nlohmann-json3-dev nsis)
# fonts-wqy-microhei: the CJK font the Wine tests put into the prefix for the window's marks.
PACKAGES_WINE=(wine64 wine xvfb x11-utils python3 fonts-wqy-microhei)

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

# The command that runs a program in a new network namespace of its own: "unshare -n" as root,
# "unshare -rn" where unprivileged user namespaces are allowed; fails where neither works.
private_netns_command() {
    if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
        echo "unshare -n"
    elif unshare -rn true 2>/dev/null; then
        echo "unshare -rn"
    else
        return 1
    fi
}

# The test build is the Release optimisation level (-O3: some of GCC's warnings, -Wrestrict among
# them, only appear there, and warnings are errors) with line tables only (-g1) for backtraces with
# files and lines. So one build both checks the release-level warnings and runs every test.
TEST_BUILD_FLAGS="-O3 -g1 -DNDEBUG"

# configure_build <folder> <cmake options...>: configures once, then builds what changed.
configure_build() {
    local dir="$1"
    shift
    cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$JOBS"
}

# ---- fuzzing and the sanitizer suite (./test) --------------------------------------------------

FUZZ_TARGETS=(fuzz_receive_deal fuzz_network_record fuzz_device_address fuzz_module_address
              fuzz_software_version fuzz_sim_request fuzz_sim_receive fuzz_cli_plan fuzz_cli_arguments
              fuzz_cli_reply fuzz_wire_frame)
# A bounded run is a smoke test on top of the replay of every saved input (the *_replay tests of
# both suites); finding new inputs is the long runs' business (./test --fuzz). The slowest targets
# stop at the time first, still after tens of thousands of inputs.
FUZZ_RUNS="${FUZZ_RUNS:-200000}"      # inputs per target
FUZZ_SECONDS="${FUZZ_SECONDS:-30}"    # and at most this long per target

# build_fuzz_targets <folder> <target...>: the libFuzzer targets, built with clang.
build_fuzz_targets() {
    local dir="$1"
    shift
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DACCESSCFG_FUZZ=ON -DACCESSCFG_BUILD_TESTS=OFF -DACCESSCFG_BUILD_UI=OFF >/dev/null
    cmake --build "$dir" -j "$JOBS" --target "$@"
}

# fuzz_stat <log> <name>: one figure of libFuzzer's -print_final_stats=1.
fuzz_stat() {
    sed -n "s/^stat::$2: *//p" "$1"
}

# run_fuzz_targets <folder>: builds the libFuzzer targets with clang and runs each one from its
# seed corpus and saved fault cases. Inputs that break a target are kept in fuzz/crashes-new/;
# one of them, given a name, belongs in fuzz/regressions/<target>/.
run_fuzz_targets() {
    local dir="$1" target log
    local found="$ROOT/fuzz/crashes-new"
    build_fuzz_targets "$dir" "${FUZZ_TARGETS[@]}"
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
        printf '   %-24s %9s inputs run, %7s exec/s\n' "$target" "$(fuzz_stat "$log" number_of_executed_units)" \
            "$(fuzz_stat "$log" average_exec_per_sec)"
    done
}

# run_long_fuzz <folder> <seconds> <target...>: each target for that long from its committed corpus
# and saved fault cases; then the inputs that reach new coverage are merged into
# fuzz/corpus/<target>/ (-merge=1), so that the corpus grows from one long run to the next. A
# target that breaks leaves its input in fuzz/crashes-new/ and the others still run.
run_long_fuzz() {
    local dir="$1" seconds="$2" target log before after failed=0
    shift 2
    local found="$ROOT/fuzz/crashes-new"
    build_fuzz_targets "$dir" "$@"
    mkdir -p "$found"
    echo "== long fuzzing: ${seconds} s per target, new coverage merged into fuzz/corpus/"
    for target in "$@"; do
        local corpus="$ROOT/fuzz/corpus/$target" work="$dir/long-work/$target"
        local seeds=("$corpus")
        [ -d "$ROOT/fuzz/regressions/$target" ] && seeds+=("$ROOT/fuzz/regressions/$target")
        rm -rf "$work" && mkdir -p "$work" "$corpus"
        log="$dir/$target.long.log"
        if ! "$dir/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
            -artifact_prefix="$found/$target-" "$work" "${seeds[@]}" >"$log" 2>&1; then
            tail -n 40 "$log" >&2
            echo "fuzzing: $target broke; the input is in fuzz/crashes-new/, the log in $log" >&2
            failed=1
        fi
        before="$(find "$corpus" -type f | wc -l)"
        "$dir/fuzz/$target" -merge=1 "$corpus" "$work" >"$dir/$target.merge.log" 2>&1
        after="$(find "$corpus" -type f | wc -l)"
        printf '   %-24s %10s inputs run, %7s exec/s, corpus %s -> %s files\n' "$target" \
            "$(fuzz_stat "$log" number_of_executed_units)" "$(fuzz_stat "$log" average_exec_per_sec)" \
            "$before" "$after"
    done
    return "$failed"
}

# run_sanitized_suite <folder>: the CTest suite built with ASan, UBSan and LeakSanitizer, all but
# the Qt window and its widget tests: the window is a thin layer over src/form, whose tests run here,
# and its widget tests run in the test build; leaving Qt out keeps CI within its time.
# The package test builds and unpacks the Debian package of the normal build: nothing to sanitize.
SANITIZE_EXCLUDE_LABELS="${SANITIZE_EXCLUDE_LABELS:-package}"
run_sanitized_suite() {
    local dir="$1"
    echo "== sanitizer suite (ASan, UBSan, LeakSanitizer) in $dir, without labels: $SANITIZE_EXCLUDE_LABELS"
    # -O1 is what the sanitizers are tuned for; line tables alone keep their reports readable and
    # the build a good deal faster than full debug information.
    configure_build "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
        -DACCESSCFG_WERROR=ON -DACCESSCFG_SANITIZE=ON -DACCESSCFG_BUILD_UI=OFF
    ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
        ctest --test-dir "$dir" --output-on-failure -j "$JOBS" -LE "$SANITIZE_EXCLUDE_LABELS"
}

# ---- Windows: the cross-build with mingw-w64, its zip and its tests under Wine -------------------

# configure_windows <folder> <cmake options...>: configures the cross-build.
configure_windows() {
    local dir="$1"
    shift
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" "$@" >/dev/null
}

# build_windows <folder> <cmake options...>: configures the cross-build, then builds all of it.
build_windows() {
    configure_windows "$@"
    nice cmake --build "$1" -j "$JOBS"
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
}

# installer_windows <folder>: the programs staged as for the zip, and their installer
# <folder>/accesscfg-setup-VERSION.exe (packaging/windows/accesscfg.nsi).
installer_windows() {
    local dir version stage setup
    dir="$(cd "$1" && pwd)"
    version="$(sed -n 's/^project(accesscfg VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")"
    stage="$dir/accesscfg-windows-$version"
    setup="$dir/accesscfg-setup-$version.exe"
    zip_windows "$dir" >/dev/null  # the programs as they are built now
    makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$setup" "$ROOT/packaging/windows/accesscfg.nsi" >&2
    echo "$setup"
}

# ---- format and release checks (./test) ---------------------------------------------------------

# check_format: every C++ source as the repo's .clang-format writes it; names the files that differ.
check_format() {
    local files
    mapfile -d '' files < <(find "$ROOT/src" "$ROOT/cli" "$ROOT/sim" "$ROOT/tests" "$ROOT/fuzz" \
        "$ROOT/benchmarks" \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
    echo "== format check: ${#files[@]} files"
    clang-format --dry-run --Werror "${files[@]}"
}

# check_includes: the arrows between the folders, the system and Qt headers kept to their folders,
# control names written once (scripts/include_figures.py); prints its figures, fails on a breach.
check_includes() {
    echo "== include check"
    python3 "$ROOT/scripts/include_figures.py" "$ROOT"
}

