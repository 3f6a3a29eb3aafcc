#!/usr/bin/env bash
# Configures the normal build in build/, shared by run.sh and test.sh: optimised, without debug
# information (it only costs compile and link time; configure a build folder of your own with
# -DCMAKE_BUILD_TYPE=RelWithDebInfo or Debug to debug).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" >/dev/null
