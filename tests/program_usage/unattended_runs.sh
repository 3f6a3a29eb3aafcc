#!/usr/bin/env bash
# Every GUI program started where nobody can answer it (Qt's offscreen platform; no display and no
# platform at all) on a file it cannot open ends by itself: the message on standard error, naming the
# file, and a failing exit status; a database that asks for its access password is not opened. No
# modal window is shown on the way (the programs' watch names one that is: "shown with nobody to answer
# it"). The programs are waited for to the end; a program that waits for an answer is caught by the
# test's own time limit.
#   unattended_runs.sh NAME=PROGRAM... (CorvalinDesktop, CVForms, cvxodbc, CVLSync, cvlcondcfg,
#                      make_sample_database)
set -u
declare -A program=()
for argument in "$@"; do program[${argument%%=*}]=${argument#*=}; done
. "$(dirname "$0")/../program_env.sh"
xvfb=
trap '[ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The files: none there, no database, a database cut short, a database locked with an access password.
"${program[make_sample_database]}" "$work/good.pdb" >/dev/null || { echo "sample not written"; exit 1; }
"${program[make_sample_database]}" "$work/locked.pdb" "secret" >/dev/null || { echo "locked sample not written"; exit 1; }
head -c 300 "$work/good.pdb" >"$work/cut.pdb"
printf 'Name,Phone\nAda,555\n' >"$work/notdb.pdb"
files=(missing.pdb notdb.pdb cut.pdb locked.pdb)

# run LABEL ENVIRONMENT... -- COMMAND...: runs to its end; $rc, $out (standard output), $err (standard error).
run() {
  local label=$1
  shift
  local -a environment=()
  while [ "$1" != -- ]; do environment+=("$1"); shift; done
  shift
  env "${environment[@]}" "$@" >"$work/out" 2>"$work/err" </dev/null
  rc=$?
  out=$(cat "$work/out")
  err=$(grep -v -e propagateSizeHints -e XDG_RUNTIME_DIR "$work/err")
  if printf '%s\n' "$err" | grep -q "shown with nobody to answer it"; then
    fail "$label: a modal window was shown with nobody to answer it: $err"
  fi
}

# refused LABEL FILE: the run failed and said why on standard error, naming the file.
refused() {
  local label=$1 file=$2
  [ "$rc" -ne 0 ] || fail "$label: exit status 0 for a file that does not open: $err"
  [ -n "$err" ] || fail "$label: nothing on standard error"
  printf '%s\n' "$err" | grep -qF "$work/$file" || fail "$label: the message does not name $work/$file: $err"
}

offscreen=(QT_QPA_PLATFORM=offscreen)
nodisplay=(-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)

for file in "${files[@]}"; do
  # The desktop manager: the database of its command line, described once the window is up.
  if [ -n "${program[CorvalinDesktop]:-}" ]; then
    run "CorvalinDesktop offscreen $file" "${offscreen[@]}" -- \
      "${program[CorvalinDesktop]}" --describe-and-exit "$work/$file"
    refused "CorvalinDesktop offscreen $file" "$file"
    printf '%s\n' "$out" | grep -q "database windows: 0" ||
      fail "CorvalinDesktop offscreen $file: a database window opened: $out"
  fi
  # The forms designer: it reads a locked database's layout only and asks for no password.
  if [ -n "${program[CVForms]:-}" ]; then
    run "CVForms offscreen $file" "${offscreen[@]}" -- "${program[CVForms]}" "$work/$file" --describe-and-exit
    if [ "$file" = locked.pdb ]; then
      [ "$rc" -eq 0 ] || fail "CVForms offscreen $file: exit status $rc: $err"
      printf '%s\n' "$out" | grep -qF 'status bar: "Forms Opened OK"' || fail "CVForms offscreen $file: $out"
    else
      refused "CVForms offscreen $file" "$file"
    fi
  fi
  # The data exchange tool: a quiet export of the database (its own offscreen run without a display).
  if [ -n "${program[cvxodbc]:-}" ]; then
    for where in offscreen nodisplay; do
      declare -n environment=$where
      run "cvxodbc $where $file" "${environment[@]}" -- "${program[cvxodbc]}" pdbtoodbc "pdbfile:{$work/$file}" \
        "odbcsource:{none}" "table:{t}" "exportcolumns:{all}" "autorun:{true}"
      refused "cvxodbc $where $file" "$file"
      unset -n environment
    done
  fi
done

# Without a display and without a platform, a program that shows windows says so in one line and ends
# (exit code 3, the data exchange tool's interactive start 2) before it opens anything.
if [ -n "${program[CorvalinDesktop]:-}" ]; then
  run "CorvalinDesktop without a display" "${nodisplay[@]}" -- "${program[CorvalinDesktop]}" "$work/locked.pdb"
  [ "$rc" -eq 3 ] && [ -n "$err" ] || fail "CorvalinDesktop without a display: exit status $rc: $err"
fi
if [ -n "${program[CVForms]:-}" ]; then
  run "CVForms without a display" "${nodisplay[@]}" -- "${program[CVForms]}" "$work/cut.pdb"
  [ "$rc" -eq 3 ] && [ -n "$err" ] || fail "CVForms without a display: exit status $rc: $err"
fi
if [ -n "${program[cvxodbc]:-}" ]; then
  run "cvxodbc without a display" "${nodisplay[@]}" -- "${program[cvxodbc]}" pdbtoodbc "pdbfile:{$work/cut.pdb}"
  [ "$rc" -eq 2 ] && [ -n "$err" ] || fail "cvxodbc without a display: exit status $rc: $err"
fi

# The settings programs are one dialog: offscreen nobody can answer it, so it is cancelled (said on
# standard error) and the run fails; without a display they say so and end with 3.
for name in cvlcondcfg CVLSync; do
  [ -n "${program[$name]:-}" ] || continue
  arguments=()
  [ "$name" = CVLSync ] && arguments=(-options)
  run "$name ${arguments[*]} offscreen" "${offscreen[@]}" -- "${program[$name]}" "${arguments[@]}"
  [ "$rc" -ne 0 ] || fail "$name offscreen: exit status 0"
  printf '%s\n' "$err" | grep -q "cancelled (nobody to ask)" || fail "$name offscreen: $err"
  run "$name ${arguments[*]} without a display" "${nodisplay[@]}" -- "${program[$name]}" "${arguments[@]}"
  [ "$rc" -eq 3 ] && [ -n "$err" ] || fail "$name without a display: exit status $rc: $err"
done

# A database that opens ends the described run with 0: only what went unanswered makes a run fail.
if [ -n "${program[CorvalinDesktop]:-}" ]; then
  run "CorvalinDesktop offscreen good.pdb" "${offscreen[@]}" -- \
    "${program[CorvalinDesktop]}" --describe-and-exit "$work/good.pdb"
  [ "$rc" -eq 0 ] || fail "CorvalinDesktop offscreen good.pdb: exit status $rc: $err"
fi

# SILENTMODE asks nobody even where there is a screen: on a private virtual display (Xvfb, where it is
# installed) a conversion that would ask whether to overwrite its output takes No, says so on standard
# error and fails, the file as it was.
if [ -n "${program[CorvalinDesktop]:-}" ] && command -v Xvfb >/dev/null; then
  mkfifo "$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xvfb=$!
  display=
  read -r display <"$work/display"  # written once the server takes connections
  if [ -z "$display" ]; then
    fail "Xvfb did not start"
  else
    printf 'the file the user had\n' >"$work/out.csv"
    run "CorvalinDesktop SILENTMODE on a display" -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=":$display" -- \
      "${program[CorvalinDesktop]}" CONVERT:TOCSV "INFILE:{$work/good.pdb}" "OUTFILE:{$work/out.csv}" SILENTMODE
    [ "$rc" -eq 1 ] || fail "SILENTMODE on a display: exit status $rc: $err"
    printf '%s\n' "$err" | grep -q "answered No (nobody to ask)" || fail "SILENTMODE on a display: $err"
    [ "$(cat "$work/out.csv")" = "the file the user had" ] || fail "SILENTMODE on a display: the file changed"
  fi
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  xvfb=
fi

[ "$failures" -eq 0 ] || exit 1
echo "ok"
