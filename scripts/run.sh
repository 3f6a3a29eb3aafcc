#!/usr/bin/env bash
# Builds every program and runs the main job: CorvalinDesktop on a sample database, which is made through
# the engine on the first run. The programs are built with the libraries they load and the sample writer
# (the target `programs`), not the tests, benchmarks and previews (`cmake --build build` builds everything).
# Without a display CorvalinDesktop says so and stops; the script then runs it on Qt's offscreen platform
# and prints what its main window showed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/configure.sh
cmake --build build -j "$(nproc)" --target programs

sample_dir=${CORVALIN_SAMPLE_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/corvalin}
sample=$sample_dir/Sample.PDB
if [ ! -f "$sample" ]; then
  mkdir -p "$sample_dir"
  build/platform/sample/make_sample_database "$sample"
fi

rc=0
build/desktop/CorvalinDesktop "$sample" || rc=$?
if [ "$rc" -eq 3 ]; then
  echo "Running CorvalinDesktop on the offscreen platform instead:"
  QT_QPA_PLATFORM=offscreen build/desktop/CorvalinDesktop --describe-and-exit "$sample" 2> >(grep -v \
    -e "propagateSizeHints" -e "XDG_RUNTIME_DIR" >&2)
  exit 0
fi
exit "$rc"
