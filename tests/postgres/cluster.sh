#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests: `start DIR` makes one with
# initdb and starts it, `stop DIR` stops it and removes everything it made.
# CTest runs both as the fixture of the PostgreSQL tests. `halt DIR` and
# `resume DIR` stop and start the server of a cluster that stays, for tests
# of a server going away. `standby DIR PRIMARY` makes a streaming standby of
# the cluster recorded in PRIMARY (pg_basebackup -R) on a socket of its own,
# and starts it; `promote DIR` makes a standby the primary, and `crash DIR`
# stops a server at once, as a power cut would (pg_ctl stop -m immediate).
#
# Usage: cluster.sh start|stop|halt|resume|promote|crash DIR [durable]
#        cluster.sh standby DIR PRIMARY
#        cluster.sh sweep PARENT
#   durable  keep fsync on (the benchmark); the tests turn it off.
#   sweep    stops every cluster whose DIR is a folder in PARENT and removes
#            those folders: the clusters of tests that ended before they
#            could stop their own.
#
# The cluster listens on a Unix socket in a private folder only (no TCP).
# Data folder and socket live in a short temporary folder, as a socket path
# may not be longer than 107 bytes; DIR (in the build tree) records where:
#   DIR/base   the temporary folder (data/ and the socket)
#   DIR/uri    the connection URI of the cluster's superuser "webshop_admin"
# Local connections are trusted, except for the role "webshop_password",
# which must give its password ("webshop-secret"), so that the tests can
# try a wrong one.
#
# Run as root, the cluster runs as the "postgres" system user, which owns
# its folder; run as anyone else, as that same user.
set -euo pipefail
export LC_ALL=C

usage() {
  echo "usage: $0 start|stop|halt|resume|promote|crash DIR [durable] | standby DIR PRIMARY" \
    "| sweep PARENT" >&2
  exit 2
}
(($# == 2 || $# == 3)) || usage
action=$1
dir=$(realpath -m "$2")
durable=
primary=
if [[ "$action" == standby ]]; then
  (($# == 3)) || usage
  primary=$(realpath -m "$3")
else
  durable=${3:-}
  [[ -z "$durable" || "$durable" == durable ]] || usage
fi
# The server's user may not enter the caller's folder.
cd /

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[[ -x "$bindir/initdb" && -x "$bindir/pg_ctl" ]] || {
  echo "$0: no PostgreSQL server found in /usr/lib/postgresql/*/bin (install postgresql)" >&2
  exit 1
}

as_owner=()
if ((EUID == 0)); then
  as_owner=(setpriv --reuid=postgres --regid=postgres --init-groups --)
fi

# Stops the cluster recorded in DIR, if any, and removes its folders.
stop() {
  [[ -f "$dir/base" ]] || return 0
  local base
  base=$(cat "$dir/base")
  if [[ -f "$base/data/postmaster.pid" ]]; then
    "${as_owner[@]}" "$bindir/pg_ctl" stop -D "$base/data" -m immediate -w -t 30 >/dev/null 2>&1 || true
  fi
  rm -rf "$base"
  rm -f "$dir/base" "$dir/uri"
}

# A new short temporary folder for the cluster recorded in DIR, in $base.
make_base() {
  mkdir -p "$dir"
  local parent=${TMPDIR:-/tmp}
  # The socket's path is $base/.s.PGSQL.5432: keep $base well short of the limit.
  ((${#parent} <= 60)) || parent=/tmp
  base=$(mktemp -d "$parent/webshop-pg.XXXXXX")
  echo "$base" >"$dir/base"
  if ((EUID == 0)); then
    chown postgres:postgres "$base"
  fi
  chmod 700 "$base"
}

start() {
  # A cluster left behind by an interrupted run goes first.
  stop
  local base
  make_base

  "${as_owner[@]}" "$bindir/initdb" -D "$base/data" -U webshop_admin -E UTF8 --locale=C \
    --auth=trust --no-sync >"$base/initdb.log" 2>&1 || {
    cat "$base/initdb.log" >&2
    exit 1
  }
  {
    echo "local all webshop_password scram-sha-256"
    echo "local all all trust"
    echo "local replication all trust"
  } >"$base/data/pg_hba.conf"
  {
    echo "listen_addresses = ''"
    echo "unix_socket_directories = '$base'"
    echo "unix_socket_permissions = 0777"
    [[ -n "$durable" ]] || echo "fsync = off"
    echo "max_connections = 100"
  } >>"$base/data/postgresql.conf"
  "${as_owner[@]}" "$bindir/pg_ctl" start -D "$base/data" -l "$base/server.log" -w -t 60 >/dev/null || {
    cat "$base/server.log" >&2
    exit 1
  }
  local uri="postgresql://webshop_admin@/postgres?host=$base"
  "$bindir/psql" -X -q -v ON_ERROR_STOP=1 "$uri" \
    -c "CREATE ROLE webshop_password LOGIN PASSWORD 'webshop-secret'" >/dev/null
  echo "$uri" >"$dir/uri"
}

# The server of the cluster recorded in DIR.
halt() {
  "${as_owner[@]}" "$bindir/pg_ctl" stop -D "$(cat "$dir/base")/data" -m fast -w -t 60 >/dev/null
}
resume() {
  local base
  base=$(cat "$dir/base")
  "${as_owner[@]}" "$bindir/pg_ctl" start -D "$base/data" -l "$base/server.log" -w -t 60 >/dev/null
}

standby() {
  stop
  [[ -f "$primary/uri" ]] || {
    echo "$0: no cluster recorded in $primary" >&2
    exit 1
  }
  local base
  make_base
  local from
  from=$(cat "$primary/uri")
  # -R: the copy starts as a standby that streams from the primary.
  "${as_owner[@]}" "$bindir/pg_basebackup" -D "$base/data" -d "$from" -R --no-sync \
    --checkpoint=fast >"$base/basebackup.log" 2>&1 || {
    cat "$base/basebackup.log" >&2
    exit 1
  }
  # The primary's own socket folder came with the copy of its settings.
  echo "unix_socket_directories = '$base'" >>"$base/data/postgresql.conf"
  "${as_owner[@]}" "$bindir/pg_ctl" start -D "$base/data" -l "$base/server.log" -w -t 60 >/dev/null || {
    cat "$base/server.log" >&2
    exit 1
  }
  echo "postgresql://webshop_admin@/postgres?host=$base" >"$dir/uri"
}

promote() {
  "${as_owner[@]}" "$bindir/pg_ctl" promote -D "$(cat "$dir/base")/data" -w -t 60 >/dev/null
}
crash() {
  "${as_owner[@]}" "$bindir/pg_ctl" stop -D "$(cat "$dir/base")/data" -m immediate -w -t 60 >/dev/null
}

sweep() {
  local parent=$dir
  [[ -d "$parent" ]] || return 0
  for dir in "$parent"/*/; do
    [[ -d "$dir" ]] || continue
    dir=${dir%/}
    stop
    rm -rf "$dir"
  done
}

case "$action" in
  start) start ;;
  stop) stop ;;
  sweep) sweep ;;
  halt) halt ;;
  resume) resume ;;
  standby) standby ;;
  promote) promote ;;
  crash) crash ;;
  *) usage ;;
esac
