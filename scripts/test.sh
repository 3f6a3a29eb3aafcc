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

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVALIN_SANITIZE=ON \
  -DCORVALIN_ENGINE_ONLY=ON -DCORVALIN_ODBC_UNIT_TESTS=ON -DCORVALIN_BENCH=OFF >/dev/null
cmake --build build-asan -j "$JOBS"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$JOBS")

# The tests that run the engine, the driver and the sync worker on several threads at once, under
# ThreadSanitizer; any report fails.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVALIN_TSAN=ON \
  -DCORVALIN_ENGINE_ONLY=ON -DCORVALIN_ODBC_UNIT_TESTS=ON -DCORVALIN_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$JOBS" --target threads_test fast_paths_test cvtestext shared_file_test execute_test sync_worker_test
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --output-on-failure --no-tests=error -j "$JOBS" \
  -R '^(ThreadsTest|LayoutCacheTest|SharedFileTest)\.|^ExecuteTest\..*Thread|^CVLSyncTest\.StopFromAnotherThread')

if [ -x scripts/fuzz.sh ]; then
  scripts/fuzz.sh "${FUZZ_SECONDS:-30}"
fi
