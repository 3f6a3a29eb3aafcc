#!/usr/bin/env bash
# Registers the installed ODBC driver with unixODBC, or removes it again.
#   scripts/odbc-driver.sh register [PREFIX|FOLDER]   (default prefix /usr/local)
#   scripts/odbc-driver.sh remove
# `cmake --install build [--prefix PREFIX]` puts libodbccvl.so and its dialog library into the "odbc"
# folder of the prefix's library folder; register finds it there (or takes the folder that holds it) and
# adds the driver "Corvalin Driver (*.pdb)" to odbcinst.ini with `odbcinst -i -d`. unixODBC counts
# registrations: each register needs one remove. ODBCSYSINI selects another configuration folder.
set -euo pipefail
name="Corvalin Driver (*.pdb)"
usage() { sed -n '3,4p' "$0" | sed 's/^# *//' >&2; exit 2; }

find_driver() {  # prefix or folder -> path of libodbccvl.so
  local where=$1 candidate
  for candidate in "$where/libodbccvl.so" "$where"/lib*/odbc/libodbccvl.so "$where"/lib/*/odbc/libodbccvl.so; do
    if [ -f "$candidate" ]; then
      readlink -f "$candidate"
      return 0
    fi
  done
  return 1
}

case "${1:-}" in
  register)
    [ $# -le 2 ] || usage
    where=${2:-/usr/local}
    driver=$(find_driver "$where") || { echo "no libodbccvl.so under $where" >&2; exit 1; }
    template=$(mktemp)
    trap 'rm -f "$template"' EXIT
    printf '[%s]\nDescription=Corvalin database files\nDriver=%s\nSetup=%s\n' "$name" "$driver" "$driver" >"$template"
    odbcinst -i -d -f "$template"
    ;;
  remove)
    [ $# -eq 1 ] || usage
    odbcinst -u -d -n "$name"
    ;;
  *)
    usage
    ;;
esac
