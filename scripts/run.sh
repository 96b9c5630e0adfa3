#!/usr/bin/env bash
# Installs what is missing, builds Quillmere and starts it on the current X display.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here/.."
"$here/install-deps.sh"
source "$here/build-env.sh"
cmake --preset default
cmake --build --preset default --target quillmere quillmere_resources
if [ -z "${DISPLAY:-}" ]; then
    echo "No X display: set DISPLAY (on Wayland, run under XWayland)." >&2
    exit 1
fi
exec build/default/bin/quillmere "$@"
