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
cmake --build --preset default --target bench_request bench_chat bench_overlay bench_settings bench_capture
out=build/default/bench-results
repeat=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true)
mkdir -p "$out"
for b in bench_request bench_chat bench_overlay bench_settings; do
    echo "=== $b"
    QT_QPA_PLATFORM=offscreen "build/default/bench/$b" "${repeat[@]}" --benchmark_format=json \
        --benchmark_out="$out/$b.json" --benchmark_out_format=json >/dev/null
done
echo "=== bench_capture"
"$here/with-x11.sh" build/default/bench/bench_capture "${repeat[@]}" --benchmark_format=json \
    --benchmark_out="$out/bench_capture.json" --benchmark_out_format=json >/dev/null
python3 "$here/bench_report.py" "$out" docs/performance.md
echo "wrote docs/performance.md"
