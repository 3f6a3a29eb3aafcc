# Sourced by the tests that start one of the programs: a scratch folder of the test's own, $work (the
# caller removes it in its exit trap), holding the program's home, settings, registry store, device root,
# socket folder and temporary folder, so that neither a developer's running programs nor another test
# run at the same time ever meet the one under test.
work=$(mktemp -d)
mkdir -m 700 "$work/run" "$work/tmp"
export HOME=$work XDG_CONFIG_HOME=$work XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache \
       XDG_RUNTIME_DIR=$work/run TMPDIR=$work/tmp CORVALIN_REGISTRY=$work/registry \
       CORVALIN_SETTINGS_DIR=$work/settings CORVALIN_DEVICE_ROOT=$work/device CORVALIN_SAMPLE_DIR=$work/samples
unset CVLSYNC_DEVICE

# A display address no X server answers on this machine: the first display number from 97 up that has
# neither a socket nor a lock file. Tests that check the "no display" path use it, so a machine that runs
# an X server on some display never makes them wait for a window.
unreachable_display() {
  local n=97
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  echo ":$n"
}
