#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, then the engine, the platform layer, the
# file readers of the new programs and the ODBC driver's unit tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the engine's and the driver's threaded tests under ThreadSanitizer, then a
# short fuzzing run.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=$(nproc)

scripts/configure.sh
cmake --build build -j "$JOBS"
(cd build && ctest --output-on-failure -j "$JOBS")

# The code under test at -O1 (a sample of the slowest tests took 30% less time than at -O0), the test
# bodies at -O0 (at -O1 they compile much slower and gain little); assertions on, line tables for the
# reports.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCORVALIN_TEST_OPTIMIZE=-O0 -DCORVALIN_SANITIZE=ON \
  -DCORVALIN_ENGINE_ONLY=ON -DCORVALIN_ODBC_UNIT_TESTS=ON -DCORVALIN_BENCH=OFF >/dev/null
cmake --build build-asan -j "$JOBS"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$JOBS")

# The tests that run the engine, the driver and the sync worker on several threads at once, under
# ThreadSanitizer; any report fails. Line tables only (-g1) are enough for its reports and compile faster.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVALIN_TSAN=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DCORVALIN_ENGINE_ONLY=ON -DCORVALIN_ODBC_UNIT_TESTS=ON -DCORVALIN_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$JOBS" --target threads_test fast_paths_test cvtestext shared_file_test execute_test sync_worker_test
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --output-on-failure --no-tests=error -j "$JOBS" \
  -R '^(ThreadsTest|LayoutCacheTest|SharedFileTest)\.|^ExecuteTest\..*Thread|^CVLSyncTest\.StopFromAnotherThread')

if [ -x scripts/fuzz.sh ]; then
  scripts/fuzz.sh "${FUZZ_SECONDS:-30}"
fi
