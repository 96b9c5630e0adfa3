#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test; then the same
# under AddressSanitizer and UndefinedBehaviorSanitizer. X11 tests run inside Xvfb + openbox.
# Last, every fuzz target replays its seeds and a fixed number of mutations of them, from a
# fixed seed (scripts/fuzz.sh -check): the same code gives the same result every time. Then
# the 64-bit Windows build: its libraries built once from Debian's sources (and reused), the
# program, its zip and installer cross-built, and its tests run under Wine
# (scripts/windows-build.sh --test).
#   scripts/test.sh            both builds
#   QUILLMERE_TEST_PRESETS=ci scripts/test.sh   one build
#   QUILLMERE_FUZZ_RUNS=0 scripts/test.sh       without the fuzz check (default 50000 runs a target)
#   QUILLMERE_TEST_WINDOWS=0 scripts/test.sh    without the Windows build
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here/.."
"$here/install-deps.sh"
source "$here/build-env.sh"
jobs="$(nproc)"

for preset in ${QUILLMERE_TEST_PRESETS:-ci asan}; do
    echo "=== $preset: configure and build"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    echo "=== $preset: tests without a display"
    ctest --preset "$preset" -LE x11 -j "$jobs"
    echo "=== $preset: X11 tests"
    "$here/with-x11.sh" ctest --preset "$preset" -L x11 --no-tests=ignore
done

fuzz_runs="${QUILLMERE_FUZZ_RUNS:-50000}"
if [ "$fuzz_runs" -gt 0 ]; then
    echo "=== fuzz: every target, $fuzz_runs runs from a fixed seed, $jobs at a time"
    "$here/fuzz.sh" -check -j "$jobs" "$fuzz_runs"
fi

if [ "${QUILLMERE_TEST_WINDOWS:-1}" != 0 ]; then
    echo "=== windows: cross toolchain, build, packages and tests under Wine"
    QUILLMERE_JOBS="$jobs" "$here/windows-build.sh" --test -j "$jobs"
fi
