#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (preset "fuzz": clang, ASan, UBSan) and runs them.
#   scripts/fuzz.sh [seconds] [target...]    explores each target for seconds (default 300)
#   scripts/fuzz.sh -j 2 30                  two targets at a time
#   scripts/fuzz.sh -runs 2000000            a number of inputs per target instead of a time
#   scripts/fuzz.sh -check [runs] [target...]
#                                            the same inputs every time: the seeds of
#                                            fuzz/corpus/<target> and runs (default 50000)
#                                            mutations from a fixed seed; what scripts/test.sh runs
#   scripts/fuzz.sh -merge [target...]       adds what exploring found to fuzz/corpus/<target>,
#                                            only the inputs that add coverage
# Exploring keeps inputs that add coverage in build/fuzz/corpus/<target> and uses them again next
# time; the check reads only the seeds, so the same code gives the same result. A crash, leak,
# UBSan report, broken property or hang fails the run; the input is kept in
# build/fuzz/artifacts/<target>/ and can be replayed with build/fuzz/fuzz/<target> <file>; put
# it into fuzz/corpus/<target> once it is mended, so the check replays it from then on.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/.."
cd "$root"

mode=explore
jobs=1
limit=(-max_total_time=300)
check_runs=50000
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
    -j) jobs="$2"; shift 2 ;;
    -runs) limit=(-runs="$2"); shift 2 ;;
    -check) mode=check; shift ;;
    -merge) mode=merge; shift ;;
    -h | --help) sed -n '2,17p' "$0"; exit 0 ;;
    *[!0-9]*) targets+=("$1"); shift ;;
    *)
        if [ "$mode" = check ]; then check_runs="$1"; else limit=(-max_total_time="$1"); fi
        shift
        ;;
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
# Qt seeds its hashes at random; the check wants every run to take the same paths.
export QT_HASH_SEED=0
if [ -x /usr/lib/llvm-14/bin/llvm-symbolizer ]; then
    export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
fi

if [ "$mode" = merge ]; then
    for target in "${targets[@]}"; do
        found="$build/corpus/$target"
        [ -d "$found" ] || continue
        before="$(ls "fuzz/corpus/$target" | wc -l)"
        "$build/fuzz/$target" -merge=1 -max_len=4096 "fuzz/corpus/$target" "$found" \
            >"$build/logs/$target.merge.log" 2>&1
        echo "$target: $before seeds, now $(ls "fuzz/corpus/$target" | wc -l)"
    done
    exit 0
fi

# One target; its whole output goes to build/fuzz/logs/<target>.log.
run_one() {
    local target="$1"
    shift
    local binary="$build/fuzz/$target" corpus="$build/corpus/$target"
    local artifacts="$build/artifacts/$target/" log="$build/logs/$target.log"
    [ -x "$binary" ] || { echo "$target: no such fuzz target" >&2; return 1; }
    if [ "$mode" = check ]; then
        # New inputs go to a folder emptied first, so that nothing of an earlier run is read.
        corpus="$build/check/$target"
        rm -rf "$corpus"
    fi
    mkdir -p "$corpus" "$artifacts"
    local status=0
    "$binary" "$@" -dict="$root/fuzz/dict/$target.dict" -max_len=4096 -timeout=20 \
        -rss_limit_mb=2560 -error_exitcode=77 -timeout_exitcode=78 -print_final_stats=1 \
        -artifact_prefix="$artifacts" "$corpus" "$root/fuzz/corpus/$target" >"$log" 2>&1 ||
        status=$?
    local summary
    summary="$(grep -E '^#[0-9]+' "$log" | tail -n 1 | sed -E 's/^(#[0-9]+)[[:space:]]+[A-Z]+[[:space:]]+/\1 /' |
        sed -E 's/ exec\/s: [0-9]+//')"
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
export build root mode

if [ "$mode" = check ]; then
    limit=(-runs="$check_runs" -seed=1 -use_cmp=0 -reload=0)
fi
printf '%s\n' "${targets[@]}" |
    xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "${limit[@]}" >"$build/logs/summary" ||
    true
sort -o "$build/logs/summary" "$build/logs/summary"
cat "$build/logs/summary"
passed="$(grep -c ': ok (' "$build/logs/summary" || true)"
failed=$((${#targets[@]} - passed))
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
