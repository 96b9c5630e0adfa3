#!/usr/bin/env bash
# Builds the benchmarks, runs them (the capture benchmark inside Xvfb) and writes
# docs/performance.md from their results: each figure beside its floor or alternative,
# measured in the same run.
#   scripts/bench-report.sh
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here/.."
"$here/install-deps.sh"
source "$here/build-env.sh"
cmake --preset default >/dev/null
cmake --build --preset default --target bench_request bench_chat bench_overlay bench_settings bench_capture \
    bench_ui_stall bench_capture_worker bench_hotkey_request
out=build/default/bench-results
repeat=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true)
mkdir -p "$out"
for b in bench_request bench_chat bench_overlay bench_settings bench_ui_stall; do
    echo "=== $b"
    QT_QPA_PLATFORM=offscreen "build/default/bench/$b" "${repeat[@]}" --benchmark_format=json \
        --benchmark_out="$out/$b.json" --benchmark_out_format=json >/dev/null
done
echo "=== bench_capture"
"$here/with-x11.sh" build/default/bench/bench_capture "${repeat[@]}" --benchmark_format=json \
    --benchmark_out="$out/bench_capture.json" --benchmark_out_format=json >/dev/null
# The interface thread's stalls, with room for windows of 3840x2160.
for b in bench_capture_worker bench_hotkey_request; do
    echo "=== $b"
    binary="$(find build/default -name "$b" -type f -perm -u+x | head -n 1)"
    QUILLMERE_X11_SCREEN=3840x2160x24 "$here/with-x11.sh" "$binary" "${repeat[@]}" \
        --benchmark_format=json --benchmark_out="$out/$b.json" --benchmark_out_format=json >/dev/null
done
python3 "$here/bench_report.py" "$out" docs/performance.md
echo "wrote docs/performance.md"
