#!/usr/bin/env bash
# Configures the sanitizer build in build-sanitize, shared by test.sh and fuzz.sh: clang, the engine, the
# shared application rules, the platform layer, the file readers of the new programs and the ODBC
# driver's unit tests under AddressSanitizer and UndefinedBehaviorSanitizer (any report fails), the
# libFuzzer targets beside them.
# One build serves both: the readers that are fuzzed carry the fuzzer's coverage, which the tests ignore.
# The code under test at -O1 (a sample of the slowest tests took 30% less time than at -O0), the test
# bodies at -O0 (at -O1 they compile much slower and gain little); assertions on, line tables for the
# reports.
set -euo pipefail
cd "$(dirname "$0")/.."
CC=clang CXX=clang++ cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCORVALIN_TEST_OPTIMIZE=-O0 \
  -DCORVALIN_SANITIZE=ON -DCORVALIN_FUZZ=ON -DCORVALIN_ENGINE_ONLY=ON -DCORVALIN_ODBC_UNIT_TESTS=ON \
  -DCORVALIN_BENCH=OFF >/dev/null
