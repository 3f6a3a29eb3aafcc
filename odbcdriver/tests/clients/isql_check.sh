#!/usr/bin/env bash
# isql connects to the driver by data source name and by a connection text naming the driver.
set -euo pipefail
folder=$(mktemp -d /tmp/odbccvl_isql_XXXXXX)
trap 'rm -rf "$folder"' EXIT
printf '[isqlcheck]\nDriver=Corvalin Driver (*.pdb)\nDescription=isql check\nDefaultPath=%s\n' "$folder" \
  >"$folder/dsn.ini"
odbcinst -i -s -f "$folder/dsn.ini" >/dev/null

fail=0
check() {  # name, expected text, isql arguments...
  local name=$1 expected=$2
  shift 2
  local out
  out=$(isql "$@" </dev/null 2>&1) || true
  if grep -q -- "$expected" <<<"$out"; then
    echo "ok: $name"
  else
    echo "FAILED: $name"
    echo "$out"
    fail=1
  fi
}
check "connect by data source name" "Connected!" -v isqlcheck
check "connect by driver name" "Connected!" -v -k "DRIVER={Corvalin Driver (*.pdb)};DefaultPath=$folder"
# Statements come later: until then the driver answers with its own diagnostic, through the manager.
out=$(echo "SELECT * FROM x" | isql -v isqlcheck 2>&1) || true
if grep -q "\[Corvalin\]\[Corvalin ODBC Driver\] Optional feature not implemented." <<<"$out"; then
  echo "ok: diagnostics reach isql"
else
  echo "FAILED: diagnostics reach isql"
  echo "$out"
  fail=1
fi
exit $fail
