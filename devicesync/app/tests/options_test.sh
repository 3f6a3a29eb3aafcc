#!/usr/bin/env bash
# CVLSync's settings mode: "-options" in any letter case, alone, opens "Corvalin ActiveSync Settings"
# with the users of "DesktopDatabaseDir" (by name, not "CondInst"); "-options x" does not; without a
# display the program says so and ends with 3.
#   options_test.sh CVLSYNC MAKE_HANDHELD_SETUP
set -u
program=$1
make_setup=$2
. "$(dirname "$0")/../../../tests/program_env.sh"
trap 'rm -rf "$work"' EXIT
echo 'pocketpc-conduit|desk' | "$make_setup" "$work/registry" "$work" || { echo "no set-up"; exit 1; }
mkdir -p "$work/desk/Bob" "$work/desk/Ann" "$work/desk/CONDINST"
touch "$work/desk/notes.txt"

for word in -options -OPTIONS -Options; do
  out=$(CORVALIN_DESCRIBE_AND_EXIT=1 QT_QPA_PLATFORM=offscreen "$program" "$word" 2>&1)
  [ $? -eq 0 ] || { echo "$word: exit code not 0: $out"; exit 1; }
  printf '%s\n' "$out" | grep -qx 'Corvalin ActiveSync Settings' || { echo "$word: no settings dialog: $out"; exit 1; }
  printf '%s\n' "$out" | grep -qx 'users: Ann Bob' || { echo "$word: wrong users: $out"; exit 1; }
done

out=$(CORVALIN_DESCRIBE_AND_EXIT=1 QT_QPA_PLATFORM=offscreen "$program" -options x 2>&1)
printf '%s\n' "$out" | grep -q 'Corvalin ActiveSync Settings' && { echo "-options x opened the settings: $out"; exit 1; }

out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" -options 2>&1)
code=$?
[ $code -eq 3 ] || { echo "without a display: exit code $code: $out"; exit 1; }
printf '%s\n' "$out" | grep -q 'no display' || { echo "without a display: $out"; exit 1; }
exit 0
