#!/usr/bin/env bash
# Runs a command inside a fresh X server (Xvfb) with a real window manager (openbox).
#   scripts/with-x11.sh <command> [args...]
# DISPLAY points at the new server for the command; both are stopped afterwards.
set -euo pipefail

screen="${QUILLMERE_X11_SCREEN:-1920x1080x24}"
numberfile="$(mktemp)"
xvfb_pid=""
wm_pid=""
cleanup() {
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -f "$numberfile"
}
trap cleanup EXIT

# The server picks a free display number itself and reports it once it accepts clients.
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp +extension Composite +extension XTEST \
    3>"$numberfile" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do
    [ -s "$numberfile" ] && break
    sleep 0.1
done
[ -s "$numberfile" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$numberfile")"

openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
# The window manager announces itself on the root window once it manages the screen.
wm_ready=""
for _ in $(seq 1 100); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
        wm_ready=1
        break
    fi
    sleep 0.1
done
[ -n "$wm_ready" ] || { echo "openbox did not start on $DISPLAY" >&2; exit 1; }

"$@"
