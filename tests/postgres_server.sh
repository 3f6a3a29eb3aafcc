#!/usr/bin/env bash
# A PostgreSQL server of the test suite's own: "start FOLDER" makes a cluster in FOLDER (which must not
# exist yet, or is removed first) and starts it with its Unix socket in FOLDER, no TCP, fsync off and
# password authentication; "stop FOLDER" stops the server by its pid file and removes FOLDER. The
# superuser is "corvalin" with the password in FOLDER/password (tests read the folder from
# CORVALIN_PG_FOLDER). initdb refuses to run as root, so under root the cluster belongs to the
# unprivileged account "postgres" (else "nobody") and the server runs as that account.
set -euo pipefail
action=$1
folder=$2
port=${CORVALIN_PG_PORT:-5432}
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -x "$bindir/initdb" ] || { echo "postgres_server.sh: no PostgreSQL server installed (initdb)" >&2; exit 1; }

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    local account=postgres
    getent passwd postgres >/dev/null || account=nobody
    /usr/sbin/runuser -u "$account" -- "$@"
  else
    "$@"
  fi
}

# True while the process runs (a zombie that waits for its parent to reap it does not).
running() {
  [ -r "/proc/$1/stat" ] || return 1
  local state
  state=$(sed 's/^.*) //' "/proc/$1/stat" | cut -d' ' -f1)
  [ "$state" != "Z" ] && [ "$state" != "X" ]
}

stop_server() {
  if [ -f "$folder/data/postmaster.pid" ]; then
    local pid
    pid=$(head -1 "$folder/data/postmaster.pid")
    as_owner "$bindir/pg_ctl" stop -D "$folder/data" -m fast -w -t 30 >/dev/null 2>&1 ||
      as_owner "$bindir/pg_ctl" stop -D "$folder/data" -m immediate -w -t 30 >/dev/null 2>&1 || true
    # pg_ctl returns once the pid file is gone; the process itself ends right after.
    for _ in $(seq 1 100); do
      [ -n "$pid" ] && running "$pid" || break
      sleep 0.1
    done
    if [ -n "$pid" ] && running "$pid"; then
      kill -KILL "$pid" 2>/dev/null || true
      echo "postgres_server.sh: the server $pid of $folder did not stop; killed" >&2
      return 1
    fi
  fi
}

case "$action" in
  start)
    if [ -d "$folder" ]; then
      stop_server
      rm -rf "$folder"
    fi
    mkdir -p "$folder"
    chmod 0755 "$folder"
    printf 'corvalin-scratch-%s\n' "$RANDOM$RANDOM" >"$folder/password"
    if [ "$(id -u)" -eq 0 ]; then
      account=postgres
      getent passwd postgres >/dev/null || account=nobody
      chown "$account" "$folder"
      chown "$account" "$folder/password"
    fi
    chmod 0644 "$folder/password"
    as_owner "$bindir/initdb" -D "$folder/data" -U corvalin --pwfile="$folder/password" \
      --auth-local=scram-sha-256 --auth-host=reject -E UTF8 --locale=C.UTF-8 -N >"$folder/initdb.log" 2>&1 ||
      { cat "$folder/initdb.log" >&2; exit 1; }
    as_owner "$bindir/pg_ctl" start -D "$folder/data" -w -t 60 -l "$folder/server.log" \
      -o "-c listen_addresses='' -c unix_socket_directories='$folder' -p $port -c fsync=off \
          -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" >/dev/null ||
      { cat "$folder/server.log" >&2; exit 1; }
    ;;
  stop)
    stop_server
    rm -rf "$folder"
    ;;
  *)
    echo "usage: postgres_server.sh start|stop FOLDER" >&2
    exit 2
    ;;
esac
