#!/usr/bin/env bash
# CorvalinSP as a user starts it: without a display it says so in one line and ends with code 3; the
# first start makes the device folder with the program's sample databases waiting in its Program Files;
# its device listens for beams; a second start hands its command line to the running one and ends at
# once with 0; the receiver tobex beside it answers --help.
#   program_test.sh CORVALINSP
set -u
program=$1
. "$(dirname "$0")/../../tests/program_env.sh"
first=
trap '[ -n "$first" ] && kill "$first" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" 2>&1)
rc=$?
[ "$rc" -eq 3 ] || { echo "exit code $rc without a display, expected 3: $out"; exit 1; }
[ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || { echo "expected one line: $out"; exit 1; }

QT_QPA_PLATFORM=offscreen "$program" --screen 320x240 >"$work/first.log" 2>&1 &
first=$!
# The first start is ready once it listens (a busy machine may take a while: wait up to 30 s).
for _ in $(seq 600); do [ -S "$work/run/CorvalinSP.socket" ] && break; kill -0 "$first" 2>/dev/null || break; sleep 0.05; done
[ -S "$work/run/CorvalinSP.socket" ] || { echo "the first start does not listen: $(cat "$work/first.log")"; exit 1; }
# It then makes the device folder (and asks whether to install the samples, which waits for an answer).
# Each of these appears on its own time, so each is waited for (up to 30 s on a busy machine).
wait_for() {
  for _ in $(seq 600); do "$@" && return 0; kill -0 "$first" 2>/dev/null || break; sleep 0.05; done
  "$@"
}
samples="$work/device/Program Files/Corvalin4/SampleDBs/Sample.PDB"
wait_for test -f "$samples" || { echo "no sample database on the device"; exit 1; }
wait_for test -d "$work/device/My Documents/Corvalin" || { echo "no documents folder on the device"; exit 1; }
# Receiving is part of the program: its device listens for beams in the infrared folder, made private.
listening() { ls "$work/run/corvalin-infrared"/*/LSAP-SEL3 >/dev/null 2>&1; }
wait_for listening || { echo "the device does not listen for beams"; exit 1; }
[ "$(stat -c %a "$work/run/corvalin-infrared")" = 700 ] || { echo "the infrared folder is not private"; exit 1; }

QT_QPA_PLATFORM=offscreen timeout 20 "$program" AppRunToHandleNotification 7
rc=$?
[ "$rc" -eq 0 ] || { echo "the second start ended with $rc"; exit 1; }
kill -0 "$first" 2>/dev/null || { echo "the first start ended: $(cat "$work/first.log")"; exit 1; }
grep -q "ScreenSize=320x240\|320x240" "$work/registry" || { echo "the screen size was not kept"; exit 1; }
# SIGTERM ends it at once, even with a question open: its device leaves the infrared folder, its
# single-instance socket goes, and a new start is the first again.
kill -TERM "$first"
for _ in $(seq 600); do kill -0 "$first" 2>/dev/null || break; sleep 0.05; done
kill -0 "$first" 2>/dev/null && { echo "SIGTERM did not end the program"; exit 1; }
wait "$first"; rc=$?; first=
[ "$rc" -eq 143 ] || { echo "SIGTERM: exit status $rc, expected 143: $(cat "$work/first.log")"; exit 1; }
listening && { echo "the device is still in the infrared folder after SIGTERM"; exit 1; }
[ -e "$work/run/CorvalinSP.socket" ] && { echo "the single-instance socket stayed after SIGTERM"; exit 1; }
# An unknown screen size is said once and never kept; SIGINT ends the program as SIGTERM does.
QT_QPA_PLATFORM=offscreen "$program" --screen 999x1 >"$work/second.log" 2>&1 &
first=$!
wait_for listening || { echo "the second run does not listen: $(cat "$work/second.log")"; exit 1; }
grep -q "unknown screen size 999x1" "$work/second.log" || { echo "no word of the unknown size: $(cat "$work/second.log")"; exit 1; }
grep -q "999x1" "$work/registry" && { echo "the unknown size was kept"; exit 1; }
grep -q "320x240" "$work/registry" || { echo "the known size was lost"; exit 1; }
kill -INT "$first"
wait "$first"; rc=$?; first=
[ "$rc" -eq 130 ] || { echo "SIGINT: exit status $rc, expected 130"; exit 1; }
listening && { echo "the device is still in the infrared folder after SIGINT"; exit 1; }
# The receiver beside it answers --help with its usage; a wrong argument gets the usage and 2.
receiver=$(dirname "$program")/tobex
out=$("$receiver" --help 2>/dev/null); rc=$?
[ "$rc" -eq 0 ] && [ "$out" = "usage: tobex [--device-root DIR] [--idle-seconds N]" ] || { echo "tobex --help: $rc $out"; exit 1; }
out=$("$receiver" --devices 2>&1 >/dev/null); rc=$?
[ "$rc" -eq 2 ] && [ -n "$out" ] || { echo "tobex with a wrong argument: $rc $out"; exit 1; }
echo "ok"
