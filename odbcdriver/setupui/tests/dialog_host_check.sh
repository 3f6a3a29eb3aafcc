#!/usr/bin/env bash
# Runs dialog_host_check on a private virtual display (Xvfb), which it ends afterwards.
#   dialog_host_check.sh PROGRAM LIBODBCCVL SAMPLE_FOLDER_TOOL
set -euo pipefail
fd=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fd" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; rm -f "$fd"' EXIT
for _ in $(seq 100); do [ -s "$fd" ] && break; sleep 0.1; done
[ -s "$fd" ] || { echo "Xvfb did not start"; exit 1; }
env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=":$(head -n 1 "$fd")" timeout 90 "$@"
