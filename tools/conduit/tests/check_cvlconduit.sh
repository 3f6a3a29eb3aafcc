#!/bin/sh
# libcvlconduit.so defines exactly the six names of its exports file, and a C program that loads it
# calls each of them: on an empty folder and a scratch registry without any Palm Desktop the simple
# set-up of a missing file lists it, the folder set-up does nothing, the script is missing, there is no
# user list and nothing to install or remove.
#   check_cvlconduit.sh LIBRARY EXPORTS_FILE PROBE
set -u
lib=$1 exports=$2 probe=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

want=$(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$exports" | grep -v '^$' | sort)
have=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort)
if [ "$want" != "$have" ]; then
  echo "FAIL: $lib exports other names than $exports"
  echo "--- listed"; echo "$want"; echo "--- exported"; echo "$have"
  fail=1
fi

mkdir -p "$work/empty"
out=$(CORVALIN_REGISTRY=$work/registry XDG_DATA_HOME=$work/data HOME=$work "$probe" "$lib" "$work/empty" 2>"$work/errors")
expected="TidewellSimpleDirSetup 1
TidewellAdvancedSetup 1
TidewellSimpleSetup 1
GetPalmUser -2 untouched
InstallPalmDatabase 0
DeleteVeltraneEntries 0"
if [ "$out" != "$expected" ]; then
  echo "FAIL: the calls gave"; echo "$out"; echo "--- expected"; echo "$expected"
  fail=1
fi
grep -q "missing.pdb" "$work/data/corvalin/MultiSyncSettings.dat" 2>/dev/null || {
  echo "FAIL: the simple set-up did not list the file"; fail=1; }

[ "$fail" = 0 ] && echo "1 passed, 0 failed"
exit "$fail"
