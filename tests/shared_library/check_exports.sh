#!/bin/sh
# Checks a shared library built with corvalin_add_shared_library: its dynamic symbol table defines
# exactly the names of its exports file, the library loads and its entry point works, and every
# engine name in the engine's static library was compiled hidden.
#   check_exports.sh LIBRARY EXPORTS_FILE ENGINE_ARCHIVE PYTHON
set -eu
lib=$1 exports=$2 archive=$3 python=$4
fail=0

want=$(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$exports" | grep -v '^$' | sort)
have=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort)
if [ "$want" != "$have" ]; then
  echo "FAIL: $lib exports other names than $exports"
  echo "--- listed"; echo "$want"; echo "--- exported"; echo "$have"
  fail=1
fi

# The library loads into another program and its entry point runs.
got=$("$python" -c 'import ctypes, sys; print(ctypes.CDLL(sys.argv[1]).corvalin_probe_build(3))' "$lib")
if [ "$got" != 3 ]; then
  echo "FAIL: corvalin_probe_build(3) gave '$got'"
  fail=1
fi

# Engine names (namespace corvalin) defined in the archive's objects are all hidden.
visible=$(readelf -sW "$archive" | awk '$5 != "LOCAL" && $6 == "DEFAULT" && $7 != "UND" {print $8}' \
  | c++filt | grep '^corvalin::' | sort -u || true)
if [ -n "$visible" ]; then
  echo "FAIL: engine names with default visibility in $archive:"
  echo "$visible" | head -20
  fail=1
fi

[ "$fail" = 0 ] && echo "1 passed, 0 failed"
exit "$fail"
