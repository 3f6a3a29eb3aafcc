#!/usr/bin/env bash
# Fuzzes every reader for N seconds each (first argument, default 30): a clang build with libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer in build-fuzz. The targets: database files opened
# (open_save), opened, changed, saved and reopened (round_trip), forms data files (forms_file),
# previous-format files (old_format) and the ODBC driver's statement texts (sql_prepare); each starts
# from seeds the engine writes itself (the statements from the list below).
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH="${1:-30}"
JOBS=$(nproc)
TARGETS=(open_save round_trip forms_file old_format sql_prepare)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVALIN_FUZZ=ON -DCORVALIN_SANITIZE=ON -DCORVALIN_ENGINE_ONLY=ON -DCORVALIN_BENCH=OFF \
  -DCORVALIN_ODBC_UNIT_TESTS=ON >/dev/null
cmake --build build-fuzz -j "$JOBS" --target make_fuzz_seeds "${TARGETS[@]/%/_fuzz}"

SEEDS=build-fuzz/seeds
rm -rf "$SEEDS"
build-fuzz/tests/fuzz/make_fuzz_seeds "$SEEDS"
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

for target in "${TARGETS[@]}"; do
  seeds="$SEEDS/$target"
  [ "$target" = round_trip ] && seeds="$SEEDS/open_save"
  corpus="build-fuzz/corpus/$target"
  mkdir -p "$corpus"
  echo "== fuzzing $target for ${SECONDS_EACH}s"
  log="build-fuzz/$target.log"
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "build-fuzz/tests/fuzz/${target}_fuzz" "$corpus" "$seeds" \
    -max_total_time="$SECONDS_EACH" -max_len=131072 -timeout=20 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/${target}-" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzzing $target failed (log: $log)"
    exit 1
  fi
  grep -E "^stat::(number_of_executed_units|new_units_added)|^Done" "$log" || true
done
