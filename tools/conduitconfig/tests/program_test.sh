#!/usr/bin/env bash
# cvlcondcfg: stores its folder as "PalmCondPath", shows "Corvalin Tidewell Options" with the rows of
# the settings file whatever the command line, ends with 0; a settings file that does not load shows
# no dialog and stays as it was; without a display the program says so and ends with 3.
#   program_test.sh CVLCONDCFG
set -u
program=$1
. "$(dirname "$0")/../../../tests/program_env.sh"
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen CORVALIN_DESCRIBE_AND_EXIT=1
folder=$(cd "$(dirname "$program")" && pwd -P)

for args in "" "-options" "anything at all"; do
  # shellcheck disable=SC2086
  out=$("$program" $args 2>&1)
  [ $? -eq 0 ] || { echo "'$args': exit code not 0: $out"; exit 1; }
  printf '%s\n' "$out" | grep -qx 'Corvalin Tidewell Options' || { echo "'$args': no dialog: $out"; exit 1; }
done
grep -qF "$folder" "$work/registry" || { echo "PalmCondPath not stored"; cat "$work/registry"; exit 1; }
grep -q 'PalmCondPath' "$work/registry" || { echo "no PalmCondPath value"; exit 1; }

settings=$work/data/corvalin/MultiSyncSettings.dat
mkdir -p "$(dirname "$settings")"
printf 'corvalin_multisync_v5_0\r\n"broken\r\n' > "$settings"
cp "$settings" "$work/before"
out=$("$program" 2>&1)
[ $? -eq 0 ] || { echo "a damaged file: exit code not 0"; exit 1; }
printf '%s\n' "$out" | grep -q 'Corvalin Tidewell Options' && { echo "a damaged file showed the dialog"; exit 1; }
# The box names the file, the line that could not be read and what is wrong with it.
printf '%s\n' "$out" | grep -qxF "DeDori error: Could not initialize DeDori settings: $settings: line 2 cannot be read: the database path has no closing double quote" ||
  { echo "no message naming the damaged file and line: $out"; exit 1; }
cmp -s "$settings" "$work/before" || { echo "the damaged file was changed"; exit 1; }

out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" 2>&1)
code=$?
[ $code -eq 3 ] || { echo "without a display: exit code $code: $out"; exit 1; }
exit 0
