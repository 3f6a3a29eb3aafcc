#!/usr/bin/env bash
# CVForms as a user starts it: without a display it says so in one line and ends with code 3 (no core
# dump); on the offscreen platform it opens the database of its one argument, finds or prepares the
# forms data file, and describes its window; the help page lies beside the program.
#   program_test.sh CVFORMS MAKE_SAMPLE_DATABASE
set -u
program=$1
make_sample=$2
. "$(dirname "$0")/../../tests/program_env.sh"
trap 'rm -rf "$work"' EXIT
"$make_sample" "$work/fixture.pdb" >/dev/null || { echo "sample not written"; exit 1; }

out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$work/fixture.pdb" 2>&1)
rc=$?
[ "$rc" -eq 3 ] || { echo "exit code $rc without a display, expected 3: $out"; exit 1; }
[ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || { echo "expected one line: $out"; exit 1; }
printf '%s\n' "$out" | grep -q "^CVForms: .*QT_QPA_PLATFORM=offscreen" || { echo "no hint how to run headless: $out"; exit 1; }
out=$(env -u WAYLAND_DISPLAY DISPLAY="$(unreachable_display)" QT_QPA_PLATFORM=xcb timeout 60 "$program" 2>&1)
rc=$?
[ "$rc" -eq 3 ] || { echo "exit code $rc for an unreachable display, expected 3: $out"; exit 1; }

out=$(cd "$work" && QT_QPA_PLATFORM=offscreen "$program" fixture.pdb --describe-and-exit 2>/dev/null)
rc=$?
[ "$rc" -eq 0 ] || { echo "offscreen run ended with $rc"; exit 1; }
for want in 'Shown: main window "Corvalin Forms Desktop - Sample Contacts"' 'menus: File, Form, View, Edit, Help' \
            'status bar: "Forms Opened OK"' 'forms file: Sample_Contacts_CVF.PDB'; do
  printf '%s\n' "$out" | grep -qF "$want" || { echo "missing \"$want\" in: $out"; exit 1; }
done
# Nothing is written before a save.
[ ! -e "$work/Sample_Contacts_CVF.PDB" ] || { echo "a forms file was written without a save"; exit 1; }
# Two arguments open nothing.
out=$(cd "$work" && QT_QPA_PLATFORM=offscreen "$program" fixture.pdb fixture.pdb --describe-and-exit 2>/dev/null)
printf '%s\n' "$out" | grep -qF 'Shown: main window "Corvalin Forms"' || { echo "two arguments opened: $out"; exit 1; }
# A database that does not open: the box's text goes to standard error instead of waiting for an answer
# no one can give, and the run fails.
err=$(cd "$work" && timeout 60 env QT_QPA_PLATFORM=offscreen "$program" missing.pdb --describe-and-exit 2>&1 >/dev/null)
rc=$?
[ "$rc" -eq 1 ] || { echo "a database that does not open: the offscreen run ended with $rc: $err"; exit 1; }
printf '%s\n' "$err" | grep -q '^CVForms: .*database .*missing.pdb' || { echo "no message for a database that does not open: $err"; exit 1; }
# A database the desktop locked with "café€": the designer reads only its layout and asks for no password.
"$make_sample" "$work/accented.pdb" "café€" >/dev/null || { echo "locked sample not written"; exit 1; }
out=$(cd "$work" && timeout 60 env QT_QPA_PLATFORM=offscreen "$program" accented.pdb --describe-and-exit 2>/dev/null)
printf '%s\n' "$out" | grep -qF 'status bar: "Forms Opened OK"' || { echo "the locked database did not open: $out"; exit 1; }
[ -f "$(dirname "$program")/CVLForms.html" ] || { echo "no help page beside the program"; exit 1; }
echo "ok"
