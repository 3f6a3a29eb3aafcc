#!/usr/bin/env bash
# Runs a command in a scratch ODBC configuration: ODBCSYSINI and ODBCINI point into a new temporary
# folder (empty system and user files), the driver is registered there from the given odbcinst template,
# and the folder is removed afterwards. Usage: with_scratch_odbc.sh TEMPLATE COMMAND [ARGS...]
set -euo pipefail
template=$1
shift
scratch=$(mktemp -d "${TMPDIR:-/tmp}/corvalin_odbc_XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export ODBCSYSINI="$scratch" ODBCINI="$scratch/user_odbc.ini" ODBCCVL_SCRATCH="$scratch"
unset ODBCINSTINI
: >"$scratch/odbc.ini"
: >"$scratch/odbcinst.ini"
odbcinst -i -d -f "$template" >/dev/null
"$@"
