#!/usr/bin/env bash
# Runs a command inside a fresh X server (Xvfb) with a real window manager (openbox).
#   scripts/with-x11.sh <command> [args...]
# DISPLAY points at the new server for the command; both are stopped afterwards.
set -euo pipefail

screen="${QUILLMERE_X11_SCREEN:-1920x1080x24}"
# Pick a display number nobody uses.
for n in $(seq 90 150); do
    if [ ! -e "/tmp/.X${n}-lock" ] && [ ! -e "/tmp/.X11-unix/X${n}" ]; then
        display=":${n}"
        break
    fi
done
: "${display:?no free X display number}"

Xvfb "$display" -screen 0 "$screen" -nolisten tcp +extension Composite +extension XTEST \
    >/dev/null 2>&1 &
xvfb_pid=$!
wm_pid=""
cleanup() {
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
    kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
}
trap cleanup EXIT

export DISPLAY="$display"
for _ in $(seq 1 100); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done
xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not start on $display" >&2; exit 1; }

openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
# The window manager owns the WM_S0 selection once it manages the screen.
for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done

"$@"
