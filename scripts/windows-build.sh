#!/usr/bin/env bash
# The Windows build of Quillmere, cross-built here and tested under wine64:
#   scripts/windows-build.sh                  configure and build the "windows" preset, with the
#                                             zip and the installer in build/windows/package
#   scripts/windows-build.sh --test [ARGS]    the same, then its tests (ARGS go to ctest), on
#                                             Wine's desktop inside a private Xvfb with openbox
#   scripts/windows-build.sh -- COMMAND ...   run COMMAND with the build's environment
# It finds the Windows libraries with scripts/windows-toolchain.sh (which builds them once and
# reuses them afterwards) and keeps a Wine prefix of its own in build/windows/wine, made here the
# first time: nothing from the user's ~/.wine takes part.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
# shellcheck source=build-env.sh
source "$root/scripts/build-env.sh"

QUILLMERE_MINGW_PREFIX="$("$root/scripts/windows-toolchain.sh" --print-prefix)"
if [ ! -d "$QUILLMERE_MINGW_PREFIX" ]; then
    "$root/scripts/windows-toolchain.sh"
fi
export QUILLMERE_MINGW_PREFIX

# The same values as the preset's environment, for commands run without a preset.
export WINEPREFIX="$root/build/windows/wine"
export WINEDEBUG=-all
# Wine's .NET and browser engines would be downloaded: nothing here needs them.
export WINEDLLOVERRIDES="mscoree=;mshtml="
wine64=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    printf '[windows-build] creating the Wine prefix %s\n' "$WINEPREFIX" >&2
    "$wine64" wineboot -u >"$root/build/windows/wineboot.log" 2>&1
    "$wineserver" -w
fi

case "${1:-}" in
--)
    shift
    exec "$@"
    ;;
--test | "")
    cmake --preset windows >/dev/null
    nice cmake --build --preset windows -j"${QUILLMERE_JOBS:-2}"
    nice cmake --build --preset windows --target quillmere_packages
    if [ "${1:-}" = --test ]; then
        shift
        "$root/scripts/with-x11.sh" ctest --preset windows "$@"
    fi
    ;;
*)
    printf 'usage: %s [--test [ctest arguments] | -- command ...]\n' "$0" >&2
    exit 2
    ;;
esac
