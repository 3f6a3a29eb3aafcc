#!/usr/bin/env bash
# The program as the main job runs it: without a display it says so in one line and ends with code 3
# (no core dump); on the offscreen platform it opens the sample database and describes its window.
#   program_test.sh CORVALIN_DESKTOP MAKE_SAMPLE_DATABASE
set -u
program=$1
make_sample=$2
. "$(dirname "$0")/../../tests/program_env.sh"
trap 'rm -rf "$work"' EXIT
"$make_sample" "$work/Sample.PDB" >/dev/null || { echo "sample not written"; exit 1; }
# An independent reader sees the sample as a database file: records 0-101 and six data records.
if perl -MPalm::PDB -MPalm::Raw -e 1 2>/dev/null; then
  got=$(perl -MPalm::PDB -MPalm::Raw -e 'my $p = Palm::PDB->new; $p->Load($ARGV[0]);
    printf "%s|%s|%d", $p->{name}, $p->{creator}, scalar @{$p->{records}};' "$work/Sample.PDB")
  [ "$got" = "Sample Contacts|Crvl|108" ] || { echo "Palm::PDB reads the sample as $got"; exit 1; }
fi

out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$work/Sample.PDB" 2>&1)
rc=$?
[ "$rc" -eq 3 ] || { echo "exit code $rc without a display, expected 3: $out"; exit 1; }
[ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || { echo "expected one line: $out"; exit 1; }
printf '%s\n' "$out" | grep -q "QT_QPA_PLATFORM=offscreen" || { echo "no hint how to run headless: $out"; exit 1; }
out=$(env -u WAYLAND_DISPLAY DISPLAY="$(unreachable_display)" QT_QPA_PLATFORM=xcb timeout 60 "$program" 2>&1)
rc=$?
[ "$rc" -eq 3 ] || { echo "exit code $rc for an unreachable display, expected 3: $out"; exit 1; }

out=$(QT_QPA_PLATFORM=offscreen "$program" --describe-and-exit "$work/Sample.PDB" 2>/dev/null)
rc=$?
[ "$rc" -eq 0 ] || { echo "offscreen run ended with $rc"; exit 1; }
for want in 'Shown: main window "Corvalin Desktop"' 'window "Sample Contacts"' '6/6' 'Ada Brenner'; do
  printf '%s\n' "$out" | grep -qF "$want" || { echo "missing \"$want\" in: $out"; exit 1; }
done
grep -q "^HISTORY FILE #0=$work/Sample.PDB\$" "$work/settings/CD.INI" || { echo "history not written"; exit 1; }

# At rest after the start (the program stops itself there when asked), printing and HTTP are not loaded:
# Qt Print Support and Qt Network come with the first print job or request.
mkdir "$work/rest"
printf 'SHOW WELCOME SCREEN=0\r\n' >"$work/rest/CD.INI"
CORVALIN_SETTINGS_DIR=$work/rest CORVALIN_STOP_AT_REST=1 QT_QPA_PLATFORM=offscreen \
  "$program" --quit-after-start "$work/Sample.PDB" 2>/dev/null &
pid=$!
state=
for _ in $(seq 600); do
  state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)
  [ "$state" = T ] || [ -z "$state" ] || [ "$state" = Z ] && break
  sleep 0.1
done
[ "$state" = T ] || { kill "$pid" 2>/dev/null; echo "the program did not stop at rest (state \"$state\")"; exit 1; }
maps=$(cat "/proc/$pid/maps")
kill -CONT "$pid"
wait "$pid"
rc=$?
[ "$rc" -eq 0 ] || { echo "the start ended with $rc"; exit 1; }
for unwanted in libQt6PrintSupport libQt6Network libcorvalin_print libcorvalin_http; do
  printf '%s\n' "$maps" | grep -qF "$unwanted" && { echo "$unwanted is loaded at rest"; exit 1; }
done
printf '%s\n' "$maps" | grep -qF libQt6Widgets || { echo "the maps read are not the program's"; exit 1; }
echo "ok"
