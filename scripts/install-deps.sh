#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev lld
  libpalm-perl
  libsqlite3-dev sqlite3
  qt6-base-dev
  unixodbc unixodbc-dev odbcinst python3-pyodbc libsqliteodbc
  libreoffice-core-nogui libreoffice-base-drivers python3-uno xvfb
  poppler-utils libreoffice-writer-nogui libreoffice-calc-nogui libxlsxwriter-dev
  ccache postgresql odbc-postgresql libxml2-utils
  librapidcheck-dev python3-hypothesis
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
