#!/usr/bin/env bash
# Every writer of one database at once, for a few seconds: the ODBC driver inserting in a loop into the
# desktop copy, the desktop manager's command-line import appending to it, cvxodbc merging it with a
# SQLite table that gets a new row before each merge (when SQLite's ODBC driver is installed), CorvalinSP
# adding records to the device copy and saving, and CVLSync synchronising the two copies again and again.
# No merge is refused while the others save; after a final sync every write that its program reported
# done is in both copies.
#   several_writers_test.sh CVLSYNC CORVALINDESKTOP HANDHELD_SAVE_LOOP PYTHON DRIVER_LOOP CVXODBC
# (run inside a scratch ODBC set-up where the driver is registered: tests/with_scratch_odbc.sh)
# SEVERAL_WRITERS_CLIENT_ENV: variables of the Python client (NAME=VALUE, blank-separated). Any
# sanitizer report of a program, even of one whose failure the loops pass over, fails the test.
set -u
sync=$1 desktop=$2 handheld=$3 python=$4 driverloop=$5 exchange=$6
. "$(dirname "$0")/../program_env.sh"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY
seconds=${SEVERAL_WRITERS_SECONDS:-3}
fail() { echo "FAILED: $*"; for f in "$work"/*.err "$work"/*.log; do [ -s "$f" ] && { echo "--- $f"; tail -n 20 "$f"; }; done; exit 1; }

device=$work/phone
"$sync" --pair "$device" Bob >/dev/null 2>"$work/pair.err" || fail "pairing the device folder"
docs="$device/fs/My Documents/Corvalin"
mkdir -p "$docs"
"$handheld" make "$docs/Shared.pdb" || fail "making the database"
"$sync" --headless >"$work/first-sync.log" 2>&1 || fail "the first sync"
partner="$XDG_DATA_HOME/corvalin/sync/Bob"
[ -f "$partner/Shared.pdb" ] || fail "no desktop copy after the first sync: $(ls -R "$XDG_DATA_HOME")"

: >"$work/import.txt"
: >"$work/merge.txt"
# cvxodbc's merges: SQLite's ODBC driver registered in the scratch set-up, a data source on a file of the
# work folder. The first merge makes the table from the database.
merging=0
lite=$(ODBCSYSINI=/etc odbcinst -q -d -n SQLite3 2>/dev/null | sed -n 's/^Driver=//p')
if [ -n "$lite" ] && [ -n "${ODBCSYSINI-}" ] && [ -n "${ODBCINI-}" ]; then
  printf '[SQLite3]\nDriver=%s\n' "$lite" >"$work/lite.ini"
  odbcinst -i -d -f "$work/lite.ini" >/dev/null && printf '[mergelite]\nDriver=SQLite3\nDatabase=%s\n' "$work/merge.db" >>"$ODBCINI"
  merge() {
    "$exchange" mergeodbc "pdbfile:{$partner/Shared.pdb}" "odbcsource:{mergelite}" "table:{shared}" "autorun:{true}" \
      "errorfile:{$work/merge-run.err}" >>"$work/merge.log" 2>&1
  }
  if merge; then merging=1; else echo "no merges: the first one ended with $?: $(cat "$work/merge-run.err" 2>/dev/null)"; fi
else
  echo "no merges: SQLite's ODBC driver is not installed"
fi
# shellcheck disable=SC2086
env ${SEVERAL_WRITERS_CLIENT_ENV-} "$python" "$driverloop" "$partner" "$seconds" >"$work/driver.txt" 2>"$work/driver.err" &
pids+=($!)
"$handheld" save "$device/fs" "$docs/Shared.pdb" "$seconds" H >"$work/handheld.txt" 2>"$work/handheld.err" &
pids+=($!)
(
  end=$((SECONDS + seconds)) n=0
  while [ "$SECONDS" -lt "$end" ]; do
    n=$((n + 1))
    printf 'Name\nI-%d-1\nI-%d-2\n' "$n" "$n" >"$work/import-$n.csv"
    if "$desktop" CONVERT:TOPDB "INFILE:{$work/import-$n.csv}" FIELDNAMES "USEEXISTING:{$partner/Shared.pdb}" \
         PDB:APPEND "OUTFILE:{$partner/Shared.pdb}" OVERWRITE >/dev/null 2>>"$work/import.err"; then
      printf 'I-%d-1\nI-%d-2\n' "$n" "$n" >>"$work/import.txt"
    fi
  done
) &
pids+=($!)
if [ "$merging" -eq 1 ]; then
  (
    end=$((SECONDS + seconds)) n=0 done_rows=0
    while [ "$SECONDS" -lt "$end" ]; do
      n=$((n + 1))
      "$python" -c 'import sqlite3, sys; c = sqlite3.connect(sys.argv[1], timeout=60)
c.execute("insert into shared (Name) values (?)", (sys.argv[2],)); c.commit()' "$work/merge.db" "M-$n" ||
        { echo "row $n not inserted" >>"$work/merge.err"; continue; }
      rm -f "$work/merge-run.err"
      merge; rc=$?
      # 0 done, 11 done with a warning: the rows inserted so far are in the database.
      if [ "$rc" -eq 0 ] || [ "$rc" -eq 11 ]; then
        seq -f 'M-%g' "$((done_rows + 1))" "$n" >>"$work/merge.txt"
        done_rows=$n
      else
        echo "merge $n refused ($rc): $(cat "$work/merge-run.err" 2>/dev/null)" >>"$work/merge.err"
      fi
    done
  ) &
  pids+=($!)
fi
(
  end=$((SECONDS + seconds)) n=0
  while [ "$SECONDS" -lt "$end" ]; do
    n=$((n + 1))
    "$sync" --headless >>"$work/sync.log" 2>&1 || echo "sync run $n ended with $?" >>"$work/sync.err"
  done
  echo "$n" >"$work/sync-runs.txt"
) &
pids+=($!)
wait
pids=()

for run in 1 2; do
  "$sync" --headless >"$work/final-sync-$run.log" 2>&1 || fail "final sync $run"
done

"$handheld" names "$partner/Shared.pdb" | sort >"$work/desktop-names.txt" || fail "reading the desktop copy"
"$handheld" names "$docs/Shared.pdb" | sort >"$work/device-names.txt" || fail "reading the device copy"
status=0
writers="driver import handheld"
if [ "$merging" -eq 1 ]; then
  writers="$writers merge"
  if [ -s "$work/merge.err" ]; then
    echo "FAILED: merges were refused while other programs wrote the database:"
    head -n 5 "$work/merge.err"
    status=1
  fi
fi
for writer in $writers; do
  count=$(wc -l <"$work/$writer.txt")
  [ "$count" -gt 0 ] || { echo "FAILED: no $writer write was reported done"; status=1; }
  for copy in desktop device; do
    missing=$(sort "$work/$writer.txt" | comm -23 - "$work/$copy-names.txt" | wc -l)
    if [ "$missing" -ne 0 ]; then
      echo "FAILED: $missing of $count $writer writes missing from the $copy copy:" \
           "$(sort "$work/$writer.txt" | comm -23 - "$work/$copy-names.txt" | head -n 5 | tr '\n' ' ')"
      status=1
    fi
  done
  echo "$writer: $count writes"
done
echo "sync runs: $(cat "$work/sync-runs.txt" 2>/dev/null)"
[ "$status" -eq 0 ] || fail "writes were lost"
if grep -l -E "ERROR: (Address|Leak)Sanitizer|runtime error:" "$work"/*.err "$work"/*.log 2>/dev/null; then
  fail "a program reported a memory or undefined-behaviour fault"
fi
echo "ok"
