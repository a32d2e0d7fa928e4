#!/usr/bin/env bash
# poll_cpu.sh [BUILD] [SECONDS] [--no-timeline]: the CPU that live polling
# costs on an X server.
#
# Starts a private Xvfb (1920x1080x24), then kestrune-poll-bench --cpu on it:
# the status window polls the virtual board (--wire) at 9600 baud at its
# smallest period with the timeline open and following, and the CPU share of
# the program and of the X server is printed, measured over SECONDS (default
# 60) from /proc/PID/stat. BUILD is the build folder (default build).
# --no-timeline: the same without the timeline, to tell the two costs apart.
set -euo pipefail
build=${1:-build}
seconds=${2:-60}
shift $(( $# < 2 ? $# : 2 ))
tmp=$(mktemp -d)
trap 'kill "$xpid" 2>/dev/null || true; rm -rf "$tmp"' EXIT
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xpid=$!
for _ in $(seq 100); do
    [ -s "$tmp/display" ] && break
    sleep 0.1
done
[ -s "$tmp/display" ] || { echo "Xvfb did not start" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
DISPLAY=:$(head -n1 "$tmp/display") QT_QPA_PLATFORM=xcb \
    "$build/bench/kestrune-poll-bench" --cpu --xserver "$xpid" --seconds "$seconds" "$@"
