#!/usr/bin/env bash
# cvxodbc as the programs that start it run it: a quiet start that cannot run (a settings file that
# cannot be read, no mode word) ends with code 2 at once, without a display and without a window that
# would wait for a person (the time limit only guards against a hang); an interactive start without a
# display says so in one line and ends with 2; "/?" without a display, and --help or -h always, print
# the option list.
#   program_test.sh CVXODBC
set -u
program=$1
. "$(dirname "$0")/../../../tests/program_env.sh"
trap 'rm -rf "$work"' EXIT
headless() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 60 "$program" "$@"; }
fail() { echo "$*"; exit 1; }

# A quiet run of the sync utility's form with a settings copy that is not there.
out=$(headless "saveFile:{$work/missing.opt} autorun:{true} " 2>&1); rc=$?
[ "$rc" -eq 2 ] || fail "unreadable settings file: exit $rc, expected 2: $out"
printf '%s\n' "$out" | grep -qF "Could not open $work/missing.opt: it does not exist." || fail "no reason given: $out"
# The error file of the copy's first line gets the reason too.
printf 'errorfile:{%s} autorun:{true} pdbfile:{%s}\r\n' "$work/run.err" "$work/a.pdb" > "$work/nomode.opt"
out=$(headless "saveFile:{$work/nomode.opt} autorun:{true} " 2>&1); rc=$?
[ "$rc" -eq 2 ] || fail "quiet start without a mode word: exit $rc, expected 2: $out"
grep -q "needs an exchange mode" "$work/run.err" || fail "error file: $(cat "$work/run.err")"
out=$(headless autorun:{true} table:{orders} 2>&1); rc=$?
[ "$rc" -eq 2 ] || fail "quiet command line without a mode word: exit $rc, expected 2: $out"
# On the offscreen platform as well.
out=$(QT_QPA_PLATFORM=offscreen timeout 60 "$program" "saveFile:{$work/missing.opt}" "autorun:{true}" 2>&1); rc=$?
[ "$rc" -eq 2 ] || fail "offscreen quiet start: exit $rc, expected 2: $out"

# A quiet exchange that cannot succeed (no such source) ends with a failure code of its own, not 2, and
# writes its report into the error file.
printf 'odbctopdb errorfile:{%s} pdbfile:{%s} table:{t} odbcsource:{s}\r\n' "$work/import.err" "$work/a.pdb" \
  > "$work/import.cvx"
out=$(headless "saveFile:{$work/import.cvx}" autorun:{true} 2>&1); rc=$?
case "$rc" in 0|2|11|124) fail "quiet import: exit $rc: $out" ;; esac
[ -f "$work/import.err" ] || fail "no error file of the quiet import"

# A quiet run prints its own reports only (none of Qt's notes, XDG_RUNTIME_DIR unset), and an errorfile:
# beside saveFile: is the run's error file; a word an option does not take stops it before anything runs.
printf 'pdbtoodbc pdbfile:{%s} odbcsource:{s} table:{t} deletetable:{appendrow}\r\n' "$work/a.pdb" > "$work/bad.cvx"
out=$(env -u XDG_RUNTIME_DIR -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 60 "$program" \
  "saveFile:{$work/bad.cvx}" autorun:{true} "errorfile:{$work/given.err}" 2>&1); rc=$?
[ "$rc" -eq 2 ] || fail "refused settings: exit $rc, expected 2: $out"
[ "$out" = "$(printf 'The settings file %s cannot be read: The option deletetable: does not take "appendrow"; it takes deletetable, deleterows, appendrows, true, false.\nLoad aborted.' "$work/bad.cvx")" ] \
  || fail "standard error of a quiet run: $out"
grep -q "appendrow" "$work/given.err" || fail "the given error file: $(cat "$work/given.err" 2>&1)"

# A settings file that is no file (a pipe, a link to /dev/zero) or far too large is judged before it is
# read, also when only its own line 1 could ask for a quiet run: the start never blocks on it nor reads
# it into memory, and the interactive start then says only that there is no display.
mkfifo "$work/fifo.cvx"
ln -s /dev/zero "$work/zero.cvx"
printf 'odbctopdb autorun:{true} table:{t}\r\n' > "$work/huge.cvx"
truncate -s 2G "$work/huge.cvx"
for name in fifo zero huge; do
  out=$(headless "saveFile:{$work/$name.cvx}" 2>&1); rc=$?
  [ "$rc" -eq 2 ] || fail "$name settings file: exit $rc, expected 2: $out"
  printf '%s\n' "$out" | grep -q "^cvxodbc: no display" || fail "$name settings file: $out"
  out=$(headless "saveFile:{$work/$name.cvx}" autorun:{true} "errorfile:{$work/$name.err}" 2>&1); rc=$?
  [ "$rc" -eq 2 ] || fail "$name settings file, quiet: exit $rc, expected 2: $out"
  grep -qF "Could not open $work/$name.cvx: it is" "$work/$name.err" || fail "$name error file: $(cat "$work/$name.err")"
done

# A quiet run refused for an unknown key, or a key without braces, that comes before autorun: and
# errorfile: is still quiet: standard error, the error file and code 2, with or without a display.
for bad in 'bogus:{1}' 'table:orders'; do
  out=$(headless odbctopdb "$bad" autorun:{true} "errorfile:{$work/key.err}" 2>&1); rc=$?
  [ "$rc" -eq 2 ] || fail "quiet run with $bad: exit $rc, expected 2: $out"
  printf '%s\n' "$out" | grep -q "Nothing was run." || fail "quiet run with $bad: $out"
  printf '%s\n' "$out" | grep -q "no display" && fail "quiet run with $bad spoke of the display: $out"
  grep -q "Nothing was run." "$work/key.err" || fail "error file of $bad: $(cat "$work/key.err")"
  rm -f "$work/key.err"
done
printf 'odbctopdb bogus:{x} autorun:{true} errorfile:{%s}\r\n' "$work/line.err" > "$work/badkey.cvx"
out=$(headless "saveFile:{$work/badkey.cvx}" 2>&1); rc=$?
[ "$rc" -eq 2 ] || fail "settings file with an unknown key: exit $rc, expected 2: $out"
grep -q 'Unknown option "bogus:"' "$work/line.err" || fail "error file of the settings file: $(cat "$work/line.err")"

# Interactive without a display: one line, code 2.
out=$(headless odbctopdb 2>&1); rc=$?
[ "$rc" -eq 2 ] || fail "interactive start without a display: exit $rc, expected 2: $out"
[ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "expected one line: $out"
printf '%s\n' "$out" | grep -q "^cvxodbc: no display" || fail "no display named: $out"

# The option list, "/?" between other words.
out=$(headless odbctopdb "/?" table:{x} 2>&1); rc=$?
[ "$rc" -eq 0 ] || fail "help without a display: exit $rc"
printf '%s\n' "$out" | head -1 | grep -qx "Corvalin Data Exchange for ODBC command line options" || fail "help: $out"
printf '%s\n' "$out" | grep -qx "saveFile:{.CVX save file to load}" || fail "no saveFile line: $out"
printf '%s\n' "$out" | grep -qx "errorfile:{ error file }" || fail "help: $out"
# --help and -h print the list on standard output too, also where a window could show it.
for word in --help -h; do
  out=$(headless "$word" 2>/dev/null); rc=$?
  [ "$rc" -eq 0 ] || fail "$word without a display: exit $rc"
  printf '%s\n' "$out" | head -1 | grep -qx "Corvalin Data Exchange for ODBC command line options" || fail "$word: $out"
  printf '%s\n' "$out" | grep -qx "errorfile:{ error file }" || fail "$word: $out"
  out=$(QT_QPA_PLATFORM=offscreen timeout 60 "$program" odbctopdb "$word" 2>/dev/null); rc=$?
  [ "$rc" -eq 0 ] || fail "$word offscreen: exit $rc"
  printf '%s\n' "$out" | grep -qx "saveFile:{.CVX save file to load}" || fail "$word offscreen: $out"
done
# A name that is not UTF-8 (a file that exists, named in Windows-1252 bytes): refused with code 2 and its
# bytes escaped, never said not to exist.
latin="$work/$(printf 'caf\xe9').pdb"
: >"$latin"
out=$(headless pdbtoodbc "pdbfile:{$latin}" "odbcsource:{x}" "table:{t}" "exportcolumns:{all}" "autorun:{true}" 2>&1); rc=$?
[ "$rc" -eq 2 ] || fail "a name that is not UTF-8: exit $rc, expected 2: $out"
printf '%s\n' "$out" | grep -qF 'caf\xE9.pdb} holds bytes that are not UTF-8' || fail "a name that is not UTF-8: $out"
echo "ok"
