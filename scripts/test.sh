#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test; then the same
# under AddressSanitizer and UndefinedBehaviorSanitizer. X11 tests run inside Xvfb + openbox.
# Last, every fuzz target runs briefly (scripts/fuzz.sh).
#   scripts/test.sh            both builds
#   QUILLMERE_TEST_PRESETS=ci scripts/test.sh   one build
#   QUILLMERE_FUZZ_SECONDS=0 scripts/test.sh    without the fuzz run (default 30 s a target)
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

fuzz_seconds="${QUILLMERE_FUZZ_SECONDS:-30}"
if [ "$fuzz_seconds" -gt 0 ]; then
    echo "=== fuzz: every target for $fuzz_seconds s, $jobs at a time"
    "$here/fuzz.sh" -j "$jobs" "$fuzz_seconds"
fi
