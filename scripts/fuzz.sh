#!/usr/bin/env bash
# Fuzzes the database file reader and writer for N seconds (first argument, default 60): a clang build
# with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer in build-fuzz, started from database
# files the engine writes itself.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN="${1:-60}"
JOBS=$(nproc)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVALIN_FUZZ=ON -DCORVALIN_SANITIZE=ON -DCORVALIN_ENGINE_ONLY=ON -DCORVALIN_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$JOBS" --target open_save_fuzz make_fuzz_seeds

CORPUS=build-fuzz/corpus/open_save
SEEDS=build-fuzz/seeds/open_save
mkdir -p "$CORPUS" "$SEEDS"
build-fuzz/tests/fuzz/make_fuzz_seeds "$SEEDS"

ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build-fuzz/tests/fuzz/open_save_fuzz "$CORPUS" "$SEEDS" \
  -max_total_time="$SECONDS_TO_RUN" -max_len=131072 -timeout=20 -print_final_stats=1 \
  -artifact_prefix=build-fuzz/
