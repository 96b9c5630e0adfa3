#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (preset "fuzz": clang, ASan, UBSan) and runs them.
#   scripts/fuzz.sh [seconds] [target...]    each target for seconds (default 300), all by default
#   scripts/fuzz.sh -j 2 30                  two targets at a time
#   scripts/fuzz.sh -runs 2000000            a number of inputs per target instead of a time
# Inputs that add coverage collect in build/fuzz/corpus/<target> and are used again next time;
# the seeds in fuzz/corpus/<target> are read, never written. A crash, leak, UBSan report,
# broken property or hang fails the run; the input is kept in build/fuzz/artifacts/<target>/
# and can be replayed with build/fuzz/fuzz/<target> <file>.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/.."
cd "$root"

jobs=1
limit=(-max_total_time=300)
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
    -j) jobs="$2"; shift 2 ;;
    -runs) limit=(-runs="$2"); shift 2 ;;
    -h | --help) sed -n '2,9p' "$0"; exit 0 ;;
    *[!0-9]*) targets+=("$1"); shift ;;
    *) limit=(-max_total_time="$1"); shift ;;
    esac
done

source "$here/build-env.sh"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target quillmere_fuzz
if [ ${#targets[@]} -eq 0 ]; then
    mapfile -t targets < <(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')
fi

build="$root/build/fuzz"
mkdir -p "$build/logs"
export ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp:${LSAN_OPTIONS:-}"
if [ -x /usr/lib/llvm-14/bin/llvm-symbolizer ]; then
    export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
fi

# One target; its whole output goes to build/fuzz/logs/<target>.log.
run_one() {
    local target="$1"
    shift
    local binary="$build/fuzz/$target" corpus="$build/corpus/$target"
    local artifacts="$build/artifacts/$target/" log="$build/logs/$target.log"
    [ -x "$binary" ] || { echo "$target: no such fuzz target" >&2; return 1; }
    mkdir -p "$corpus" "$artifacts"
    local status=0
    "$binary" "$@" -dict="$root/fuzz/dict/$target.dict" -max_len=4096 -timeout=20 \
        -rss_limit_mb=2560 -error_exitcode=77 -timeout_exitcode=78 -print_final_stats=1 \
        -artifact_prefix="$artifacts" "$corpus" "$root/fuzz/corpus/$target" >"$log" 2>&1 ||
        status=$?
    local summary
    summary="$(grep -E '^#[0-9]+' "$log" | tail -n 1 | sed -E 's/^(#[0-9]+)[[:space:]]+[A-Z]+[[:space:]]+/\1 /')"
    if [ "$status" -eq 0 ]; then
        echo "$target: ok ($summary)"
    else
        echo "$target: FAILED with status $status; log $log"
        grep -E -m 20 'property broken|ERROR:|SUMMARY:|runtime error|Test unit written' "$log" |
            sed 's/^/    /'
    fi
    return "$status"
}
export -f run_one
export build root

printf '%s\n' "${targets[@]}" |
    xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "${limit[@]}" >"$build/logs/summary" ||
    true
cat "$build/logs/summary"
passed="$(grep -c ': ok (' "$build/logs/summary" || true)"
failed=$((${#targets[@]} - passed))
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
