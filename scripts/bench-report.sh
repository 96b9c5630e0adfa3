#!/usr/bin/env bash
# Builds the benchmarks, runs them (those that need a display inside Xvfb) and writes
# docs/performance.md from their results: each figure beside its floor or alternative,
# measured in the same run.
#   scripts/bench-report.sh                  all of them; the whole document anew
#   scripts/bench-report.sh <benchmark>...   only these (e.g. bench_watch); their
#                                            sections are rewritten, the others stay
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here/.."
offscreen=(bench_request bench_chat bench_connection bench_overlay bench_settings bench_ui_stall
           bench_settings_dialog bench_history)
# The interface thread's stalls, the overlay and watching, with room for windows of 3840x2160
# (and for a 1920x1080 window with its frame).
large_screen=(bench_capture_worker bench_hotkey_request bench_overlay_follow bench_watch)
all=("${offscreen[@]}" bench_capture "${large_screen[@]}")
chosen=("$@")
[ ${#chosen[@]} -gt 0 ] || chosen=("${all[@]}")
for b in "${chosen[@]}"; do
    printf '%s\n' "${all[@]}" | grep -qx "$b" || { echo "no such benchmark: $b" >&2; exit 2; }
done
wanted() { printf '%s\n' "${chosen[@]}" | grep -qx "$1"; }

"$here/install-deps.sh"
source "$here/build-env.sh"
cmake --preset default >/dev/null
cmake --build --preset default --target "${chosen[@]}"
out=build/default/bench-results
update=()
if [ $# -gt 0 ]; then
    # A part of the benchmarks: its own folder, so that no older result is taken for new.
    out=build/default/bench-results-part
    rm -rf "$out"
    update=(--update)
fi
repeat=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true)
mkdir -p "$out"
for b in "${offscreen[@]}"; do
    wanted "$b" || continue
    echo "=== $b"
    QT_QPA_PLATFORM=offscreen "build/default/bench/$b" "${repeat[@]}" --benchmark_format=json \
        --benchmark_out="$out/$b.json" --benchmark_out_format=json >/dev/null
done
if wanted bench_capture; then
    echo "=== bench_capture"
    "$here/with-x11.sh" build/default/bench/bench_capture "${repeat[@]}" --benchmark_format=json \
        --benchmark_out="$out/bench_capture.json" --benchmark_out_format=json >/dev/null
fi
for b in "${large_screen[@]}"; do
    wanted "$b" || continue
    echo "=== $b"
    binary="$(find build/default -name "$b" -type f -perm -u+x | head -n 1)"
    QUILLMERE_X11_SCREEN=3840x2160x24 "$here/with-x11.sh" "$binary" "${repeat[@]}" \
        --benchmark_format=json --benchmark_out="$out/$b.json" --benchmark_out_format=json >/dev/null
done
python3 "$here/bench_report.py" "${update[@]}" "$out" docs/performance.md
echo "wrote docs/performance.md"
