#!/usr/bin/env bash
# Builds everything and runs every test: the normal build (gcc) and its tests; then one clang build of
# the whole tree under AddressSanitizer and UndefinedBehaviorSanitizer (the engine, the shared application
# rules, the platform layer, the exchange tool, the sync, the ODBC driver with its shared library and its
# isql and pyodbc clients, the set-up tools and every Qt program with its offscreen tests), whose tests
# run a second time there, and which also holds the fuzz targets; the threaded tests of the engine, the
# driver and the exchange tool's import and merge under ThreadSanitizer (gcc); then a short fuzzing run.
# Each stage says what it runs and, when it is done, how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=$(nproc)
START=$SECONDS

stage() {
  local title=$1 start=$SECONDS
  shift
  echo "== $title"
  "$@"
  echo "== $title: $((SECONDS - start)) s"
}

normal_build() {
  scripts/configure.sh
  cmake --build build -j "$JOBS"
}

# Every test has a limit of its own: one that sets none gets TEST_LIMIT seconds, so a test that waits for
# something that never comes fails with its name instead of holding the run.
TEST_LIMIT=${TEST_LIMIT:-600}

normal_tests() {
  (cd build && ctest --output-on-failure --timeout "$TEST_LIMIT" -j "$JOBS")
}

sanitize_build() {
  scripts/configure-sanitize.sh
  cmake --build build-sanitize -j "$JOBS"
}

# Leaks are looked for in every program; those that system libraries not built with the sanitizer keep
# (Qt's font configuration, D-Bus, the PostgreSQL ODBC driver) are suppressed by the repository's list.
# A program that reports ends with an exit code of its own (86), so that a test that runs it and expects
# a refusal's exit code 1 sees the report too.
sanitize_tests() {
  local suppressions=$PWD/tests/sanitizer/leak_suppressions.txt
  (cd build-sanitize && ASAN_OPTIONS=detect_leaks=1:exitcode=86 UBSAN_OPTIONS=print_stacktrace=1:exitcode=86 \
    LSAN_OPTIONS="suppressions=$suppressions:print_suppressions=0" \
    ctest --output-on-failure --timeout "$TEST_LIMIT" -j "$JOBS")
}

# The tests that run the engine, the driver, the sync worker and the exchange tool's import and merge (on
# SQLite: the PostgreSQL driver's own locks are out of our hands) on several threads at once, under
# ThreadSanitizer; any report fails. Line tables only (-g1) are enough for its reports and compile faster.
EXCHANGE_THREADS='|^Sources/(MergeSourceTest|ImportSourceTest|MergeHandlerTest)\..*/lite( |$)'\
'|^(TableMergeTest|MergeParameters|ImportValues)\.|^MergeOneSourceTest\.AccessCounterColumnIsRefused$'\
'|^ImportTest\.(ColumnLimitsAndTextOrNote|FailuresLeaveTheFileAsItWas|RowHeadersOfASqliteTableFailBySetPos'\
'|ASqliteTableOfManyPagesComesWhole)$'
tsan_build_and_tests() {
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVALIN_TSAN=ON \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DCORVALIN_ENGINE_ONLY=ON -DCORVALIN_ODBC_UNIT_TESTS=ON -DCORVALIN_BENCH=OFF >/dev/null
  cmake --build build-tsan -j "$JOBS" --target threads_test fast_paths_test cvtestext shared_file_test execute_test sync_worker_test sync_test \
    exchange_odbc_test
  (cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --output-on-failure --timeout "$TEST_LIMIT" --no-tests=error -j "$JOBS" \
    -R '^(ThreadsTest|LayoutCacheTest|SharedFileTest)\.|^ExecuteTest\..*Thread|^CVLSyncTest\.StopFromAnotherThread|^SlowSyncTest\.WritersOfEitherCopy'"$EXCHANGE_THREADS")
}

stage "normal build (gcc, build/)" normal_build
stage "normal tests" normal_tests
stage "sanitizer build (clang, AddressSanitizer + UndefinedBehaviorSanitizer + fuzz targets, build-sanitize/)" \
  sanitize_build
stage "sanitizer tests" sanitize_tests
stage "ThreadSanitizer build and threaded tests (gcc, build-tsan/)" tsan_build_and_tests
stage "fuzzing" scripts/fuzz.sh "${FUZZ_SECONDS:-30}"
echo "== all stages passed in $((SECONDS - START)) s"
