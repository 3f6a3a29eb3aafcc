#!/usr/bin/env bash
# Configures the sanitizer build in build-sanitize, shared by test.sh and fuzz.sh: clang, the whole tree
# (every program, the Qt ones with their offscreen tests, the driver's shared library with its clients)
# under AddressSanitizer and UndefinedBehaviorSanitizer (any report fails), the libFuzzer targets beside
# them. Qt and the other system libraries are not instrumented: the leaks they keep are suppressed by
# tests/sanitizer/leak_suppressions.txt, which the tests' environment names.
# One build serves both: the readers that are fuzzed carry the fuzzer's coverage, which the tests ignore.
# The code under test at -O1 (a sample of the slowest tests took 30% less time than at -O0), the test
# bodies at -O0 (at -O1 they compile much slower and gain little); assertions on, line tables for the
# reports.
set -euo pipefail
cd "$(dirname "$0")/.."
CC=clang CXX=clang++ cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCORVALIN_TEST_OPTIMIZE=-O0 \
  -DCORVALIN_SANITIZE=ON -DCORVALIN_FUZZ=ON -DCORVALIN_ENGINE_ONLY=OFF -DCORVALIN_BENCH=OFF >/dev/null
