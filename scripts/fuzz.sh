#!/usr/bin/env bash
# Fuzzes every reader for N seconds each (first argument, default 30): the libFuzzer targets of the clang
# build with AddressSanitizer and UndefinedBehaviorSanitizer in build-sanitize (scripts/configure-sanitize.sh;
# scripts/test.sh builds and tests the rest of it). The targets: database files opened
# (open_save), opened, changed, saved and reopened (round_trip), forms data files (forms_file),
# previous-format files (old_format), the ODBC driver's statement texts (sql_prepare), the data exchange
# tool's ".cvx" settings files read and written both ways (exchange_settings), the sync
# settings file read, saved and read again (settings_file), its line tokens (settings_token) and the
# last-sync list read, saved and read again (sync_db), the handheld's received beam data as its receiver
# takes it (beam_files) and as the program takes it in (received_data);
# each starts from seeds the engine writes itself (the statements, the sync files and the beam data from
# the lists below).
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH="${1:-30}"
JOBS=$(nproc)
TARGETS=(open_save round_trip forms_file old_format sql_prepare exchange_settings settings_file settings_token sync_db
         beam_files received_data)

BUILD=build-sanitize

scripts/configure-sanitize.sh
cmake --build "$BUILD" -j "$JOBS" --target make_fuzz_seeds "${TARGETS[@]/%/_fuzz}"

SEEDS=$BUILD/seeds
rm -rf "$SEEDS"
"$BUILD/tests/fuzz/make_fuzz_seeds" "$SEEDS"
mkdir -p "$SEEDS/sql_prepare"
n=0
while IFS= read -r statement; do
  printf '%s' "$statement" >"$SEEDS/sql_prepare/$((n += 1))"
done <<'STATEMENTS'
SELECT * FROM Records
SELECT Name, Count FROM Records r WHERE r.Count BETWEEN 1 AND 3 OR NOT Name IS NULL ORDER BY 2 DESC, Name
SELECT Name, ? FROM Records WHERE (Born > {d '2007-03-01'} AND At < '12:00:00') OR Price = ? ORDER BY Status
SELECT "Name" n FROM "Records" WHERE Notes <> `x` AND Done = 1 ORDER BY Born
UPDATE Records SET Count = 5, Name = ? WHERE Name = 'abc'
INSERT INTO Records (Name, Count) VALUES ('x', 1.5e3)
DELETE FROM Records WHERE Count < -2
STATEMENTS

# Sync settings files of every version, their single lines as token seeds, and a last-sync list.
mkdir -p "$SEEDS/settings_file" "$SEEDS/settings_token" "$SEEDS/sync_db"
printf 'corvalin_multisync_v5_0\r\n"/d/Stock.pdb", include, odbc_sync: yes, "cvxA1", oneway_hhtodk, delrows_dk: no, delrows_hh: yes, @@backup.sh "x", y@@, @@  after@@, vt: no, in_memory: no, @@Ann@@, Palm, no, @@Bo@@, PocketPC\r\n"/e/a.pdb", all, odbc_sync: no, "", synchronize, delrows_dk: no, delrows_hh: no, @@@@, @@@@, vt: yes, in_memory: yes\r\n' >"$SEEDS/settings_file/5"
printf 'corvalin_multisync_v4_0\n"/d/a.pdb", exclude, odbc_sync: yes, "", dktohh, delrows_dk: yes, delrows_hh: no, @@a@@, @@b@@, vt: yes, @@Cy@@, pocketpc\n' >"$SEEDS/settings_file/4"
printf 'corvalin_multisync_v3_0\n "/d/a.pdb" , all,odbc_sync:yes,"",do_nothing,delrows_dk: no,delrows_hh: no,@@ x,y @@,@@@@,Ann,Palm\n' >"$SEEDS/settings_file/3"
printf 'CORVALIN_MULTISYNC_V2_0\n"C:\\d\\a.pdb", include, odbc_sync: no, "x.cvx", @@Ann@@, Palm, @@Bo@@, PocketPC\n' >"$SEEDS/settings_file/2"
printf 'corvalin_multisync_v1_0\n' >"$SEEDS/settings_file/1"
n=0
for seed in "$SEEDS"/settings_file/*; do
  tail -n +2 "$seed" | while IFS= read -r line; do printf '%s' "$line" >"$SEEDS/settings_token/$((n += 1))-$(basename "$seed")"; done
done
printf 'corvalin_syncdb_2_0\r\nDesktop, "/home/u/P1", "/home/u/P1/Stock.pdb", 1700000100\r\nPalm, "Ann", "Stock, old", -5\r\npocketpc,"Dev","\\My Documents\\a.pdb",\t12x\r\n' >"$SEEDS/sync_db/1"

# ".cvx" settings files (first byte even: the bytes are a file) and generated settings (first byte odd:
# values up to each 0xFF byte, then the words and flags).
mkdir -p "$SEEDS/exchange_settings"
printf '\000pdbtoodbc pdbfile:{/d/a b.pdb} table:{Orders} odbcsource:{Shop} exportcolumns:{selected} deletetable:{TRUE} whereclause:{"x = \\"{\\" and y = 1"} usefilters:{true}\r\nselectedcolumns:{A;"b;c"}\r\nmappedcolumns:{A,X;"p,q",Y}\r\n' >"$SEEDS/exchange_settings/file"
printf '\002errorfile:{/t/e.err} mergeodbcpdbFile:{/d/a.pdb}\r\n' >"$SEEDS/exchange_settings/sync"
printf '\001\002/d/a.pdb\377T\377src\377\377"a" > 1\377pw \377\377u\377}\377\001\002\003\001\003\002a\377b;c\377\001x\377y' >"$SEEDS/exchange_settings/values"

# Beam data: a record file (kind 0), a record set of two records (kind 1) and an OBEX session that puts
# one small object (kind 2).
mkdir -p "$SEEDS/beam_files"
printf '\000\000\003\000ab\000\377\377' >"$SEEDS/beam_files/cvl"
printf '\001\000\002\000\010\000\003\000ab\000\377\377\000\001\000' >"$SEEDS/beam_files/cvm"
printf '\002\200\000\007\020\000\010\000\002\000\016\001\000\013\000a\000.\000b\000\000\202\000\010\111\000\005hi' \
  >"$SEEDS/beam_files/obex"
# What the program takes in: the same record file and record set, and a few databases (kind 2).
mkdir -p "$SEEDS/received_data"
cp "$SEEDS/beam_files/cvl" "$SEEDS/beam_files/cvm" "$SEEDS/received_data/"
for seed in $(ls "$SEEDS/open_save" | head -n 4); do
  { printf '\002'; cat "$SEEDS/open_save/$seed"; } >"$SEEDS/received_data/db-$seed"
done

# One target, its log in build-sanitize/<target>.log; the exit status says whether it found anything.
fuzz_one() {
  local target=$1 seeds="$SEEDS/$1"
  [ "$target" = round_trip ] && seeds="$SEEDS/open_save"
  local corpus="$BUILD/corpus/$target"
  mkdir -p "$corpus"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$BUILD/tests/fuzz/${target}_fuzz" "$corpus" "$seeds" \
    -max_total_time="$SECONDS_EACH" -max_len=131072 -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$BUILD/${target}-" >"$BUILD/$target.log" 2>&1
}

# The targets run side by side, as many at a time as there are processors.
echo "== fuzzing ${TARGETS[*]} for ${SECONDS_EACH}s each, $JOBS at a time"
failed=()
for ((i = 0; i < ${#TARGETS[@]}; i += JOBS)); do
  pids=()
  batch=("${TARGETS[@]:i:JOBS}")
  for target in "${batch[@]}"; do
    fuzz_one "$target" &
    pids+=($!)
  done
  for k in "${!batch[@]}"; do
    wait "${pids[$k]}" || failed+=("${batch[$k]}")
  done
done
for target in "${TARGETS[@]}"; do
  echo "== $target"
  grep -E "^stat::(number_of_executed_units|new_units_added)|^Done" "$BUILD/$target.log" || true
done
for target in "${failed[@]}"; do
  tail -n 60 "$BUILD/$target.log"
  echo "fuzzing $target failed (log: $BUILD/$target.log)"
done
[ ${#failed[@]} -eq 0 ]
