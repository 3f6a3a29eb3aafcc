#!/usr/bin/env bash
# The installed driver: `cmake --install` of the odbc component into a scratch prefix puts both libraries
# into the odbc folder of its library folder, scripts/odbc-driver.sh registers that copy in a scratch
# unixODBC configuration, isql connects through it and reads a database, and removing unregisters it.
# Usage: install_check.sh BUILD_FOLDER REGISTER_SCRIPT SAMPLE_FOLDER_TOOL
set -euo pipefail
build=$1 script=$2 samples_tool=$3
scratch=$(mktemp -d -t odbccvl_install_XXXXXX)
trap 'rm -rf "$scratch"' EXIT
export ODBCSYSINI="$scratch/etc" ODBCINI="$scratch/user_odbc.ini"
unset ODBCINSTINI
mkdir -p "$ODBCSYSINI"
: >"$ODBCSYSINI/odbc.ini"
: >"$ODBCSYSINI/odbcinst.ini"

cmake --install "$build" --prefix "$scratch/prefix" --component odbc >/dev/null
installed=$(find "$scratch/prefix" -path '*/odbc/libodbccvl.so')
[ -n "$installed" ] || { echo "FAILED: libodbccvl.so not installed"; exit 1; }
folder=$(dirname "$installed")
[ -f "$folder/libodbccvl_setupui.so" ] || { echo "FAILED: the dialog library is not beside the driver"; exit 1; }
case "$folder" in
  "$scratch/prefix"/lib*/odbc) ;;
  *) echo "FAILED: installed into $folder"; exit 1 ;;
esac
echo "ok: installed into ${folder#"$scratch/prefix/"}"
# Hosts load the driver without Qt: only the dialog library needs it.
if readelf -d "$installed" | grep -q 'NEEDED.*libQt'; then
  echo "FAILED: the driver links Qt"
  exit 1
fi
readelf -d "$folder/libodbccvl_setupui.so" | grep -q 'NEEDED.*libQt6Widgets' || { echo "FAILED: dialog library"; exit 1; }
echo "ok: only the dialog library links Qt"

"$script" register "$scratch/prefix" >/dev/null
if ! odbcinst -q -d -n "Corvalin Driver (*.pdb)" | grep -qx "Driver=$installed"; then
  echo "FAILED: registered entry"
  cat "$ODBCSYSINI/odbcinst.ini"
  exit 1
fi
echo "ok: registered"

"$samples_tool" --records "$scratch/data"
printf '[installed]\nDriver=Corvalin Driver (*.pdb)\nDefaultPath=%s\n' "$scratch/data" >"$scratch/dsn.ini"
odbcinst -i -s -f "$scratch/dsn.ini" >/dev/null
out=$(echo "SELECT Name FROM Records WHERE Count = 3" | timeout 60 isql -v -b -d'|' -c installed 2>&1) || true
if [[ "$out" != "Name
Zed" ]]; then
  echo "FAILED: isql through the installed driver"
  echo "$out"
  exit 1
fi
out=$(timeout 60 isql -v installed </dev/null 2>&1) || true
grep -q "Connected!" <<<"$out" || { echo "FAILED: isql -v connects"; echo "$out"; exit 1; }
echo "ok: isql connects through the installed driver"

"$script" remove >/dev/null
if odbcinst -q -d | grep -qF "[Corvalin Driver (*.pdb)]"; then
  echo "FAILED: the driver is still registered after remove"
  exit 1
fi
echo "ok: removed"
