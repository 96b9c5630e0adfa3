#!/usr/bin/env bash
# Proves a built Windows toolchain (scripts/windows-toolchain.sh --check calls this):
#   check.sh <prefix>
# Cross-builds scripts/windows-smoke with cmake/toolchains/mingw-w64.cmake, then under wine64
#   - runs its QtTest program through ctest on the offscreen platform,
#   - fetches a file from an HTTP server on 127.0.0.1 with libcurl and writes and searches an
#     SQLite file with an FTS5 trigram index (and uses PCRE2, libpng, zlib and libsodium once),
#   - shows its widgets window in Xvfb and takes a screenshot of the screen.
# Everything it makes goes to build/windows-smoke in the checkout; the screenshot is
# build/windows-smoke/widgets.png.
set -euo pipefail

prefix="$1"
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="$root/build/windows-smoke"
wine64=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64

log() { printf '[windows-check] %s\n' "$*" >&2; }

"$root/scripts/install-deps.sh"
rm -rf "$out"
mkdir -p "$out"
log "building the smoke programs"
cmake -S "$root/scripts/windows-smoke" -B "$out/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64.cmake" \
    -DQUILLMERE_MINGW_PREFIX="$prefix" >"$out/configure.log" 2>&1 ||
    { cat "$out/configure.log" >&2; exit 1; }
nice cmake --build "$out/build" --parallel 2 >"$out/build.log" 2>&1 ||
    { tail -n 40 "$out/build.log" >&2; exit 1; }

# A Wine prefix of its own: nothing from an earlier run or the user's ~/.wine leaks in.
# Wine's .NET and browser engines are not installed: nothing here needs them.
export WINEPREFIX="$out/wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
server_pid=""
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    "$wineserver" -k 2>/dev/null || true
}
trap cleanup EXIT
log "creating a Wine prefix"
"$wine64" wineboot -i >"$out/wineboot.log" 2>&1
"$wineserver" -w

log "QtTest under Wine (offscreen)"
ctest --test-dir "$out/build" --output-on-failure

log "libcurl, SQLite and the other libraries under Wine"
mkdir -p "$out/http" "$out/data"
body="served to Windows on 127.0.0.1"
printf '%s' "$body" >"$out/http/hello.txt"
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$out/http" >"$out/http.log" 2>&1 &
server_pid=$!
port=""
for _ in $(seq 1 100); do
    port="$(sed -n 's/.* port \([0-9]*\) .*/\1/p' "$out/http.log" | head -n 1)"
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { log "the HTTP server did not start"; exit 1; }
winepath="$(printf 'Z:%s/bin' "$prefix" | tr / '\\')"
(cd "$out/data" && WINEPATH="$winepath" "$wine64" "$out/build/smoke_libs.exe" \
    "http://127.0.0.1:$port/hello.txt" "$body" history.db)
kill "$server_pid"
server_pid=""
[ -s "$out/data/history.db" ] || { log "no database file was written"; exit 1; }

log "the widgets window under Wine in Xvfb"
WINEPATH="$winepath" QUILLMERE_X11_SCREEN=800x600x24 "$root/scripts/with-x11.sh" bash -c '
    set -euo pipefail
    "$1" "$2" &
    program=$!
    # The window names itself "... - painted" once it has drawn itself.
    for _ in $(seq 1 600); do
        xwininfo -root -tree 2>/dev/null | grep -q "Quillmere smoke - painted" && break
        sleep 0.1
    done
    xwininfo -root -tree | grep "Quillmere smoke - painted"
    import -window root "$3"
    kill "$program"
' check "$wine64" "$out/build/smoke_widgets.exe" "$out/widgets.png"
colours="$(convert "$out/widgets.png" -format '%k' info:)"
log "screenshot $out/widgets.png has $colours colours"
[ "$colours" -gt 16 ] || { log "the screenshot looks empty"; exit 1; }
log "all checks passed"
