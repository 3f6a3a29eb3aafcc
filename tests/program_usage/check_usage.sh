#!/bin/sh
# Runs each program given with "--help" as a user would on a machine without a display, in a scratch
# home: each must print its usage (naming the program) on standard output, nothing on standard error,
# end with exit code 0 within the time limit, and leave the scratch home as it was (no registry store,
# settings, device folder or sync started).
#   check_usage.sh PROGRAM...
set -u
. "$(dirname "$0")/../program_env.sh"
trap 'rm -rf "$work"' EXIT
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
fail=0
count=0
before=$(cd "$work" && find . | sort)
for program in "$@"; do
  count=$((count + 1))
  name=$(basename "$program")
  rc=0
  timeout 20 "$program" --help >"$work/tmp/out" 2>"$work/tmp/err" </dev/null || rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "FAIL: $name --help ended with $rc"; cat "$work/tmp/err"; fail=1
  fi
  # cvxodbc's usage is its option list, headed "... command line options".
  if ! grep -q "^[Uu]sage: .*$name\|^[Uu]sage: PrintPocketCE\|command line options\$" "$work/tmp/out"; then
    echo "FAIL: $name --help printed no usage naming the program:"; cat "$work/tmp/out"; fail=1
  fi
  if [ -s "$work/tmp/err" ]; then
    echo "FAIL: $name --help wrote to standard error:"; cat "$work/tmp/err"; fail=1
  fi
  rm -f "$work/tmp/out" "$work/tmp/err"
  after=$(cd "$work" && find . | sort)
  if [ "$after" != "$before" ]; then
    echo "FAIL: $name --help left files behind:"; echo "$after"; fail=1
    before=$after
  fi
done
[ "$count" -gt 0 ] || { echo "FAIL: no program given"; fail=1; }
[ "$fail" = 0 ] && echo "$count programs answered --help"
exit "$fail"
