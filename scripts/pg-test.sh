#!/usr/bin/env bash
# The vornix command line on PostgreSQL: starts a throw-away server of Debian's postgresql package (initdb in a
# temporary directory, listening on 127.0.0.1 only, on a free port), runs the PostgreSQL tests of cli_test
# against it (they load the demo account set and compare every answer with SQLite's), then the one that stops
# the server in the middle of a calculation, and stops it again.
# Usage: scripts/pg-test.sh BUILD_DIR    (the tree that holds bin/cli_test and bin/vornix)
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR}
build=$(cd "$build" && pwd)
[ -x "$build/bin/cli_test" ] || { echo "pg-test: $build/bin/cli_test is not built" >&2; exit 1; }

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ]; then
  echo "pg-test: the PostgreSQL server is not installed (Debian package postgresql; scripts/deps.sh installs it)" >&2
  exit 1
fi

# The server refuses to run as root: then it runs as the package's own user.
as_server=()
if [ "$(id -u)" -eq 0 ]; then
  id postgres >/dev/null 2>&1 || { echo "pg-test: running as root, but there is no user postgres" >&2; exit 1; }
  as_server=(runuser -u postgres --)
fi

tmp=$(mktemp -d /tmp/vornix-pg-XXXXXX)
chmod 700 "$tmp"
[ ${#as_server[@]} -eq 0 ] || chown postgres "$tmp"
stop() {
  "${as_server[@]}" "$bindir/pg_ctl" -D "$tmp/data" -m immediate -w stop >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap stop EXIT

# A free loopback port: one that nothing answers on.
port=
for _ in $(seq 1 50); do
  candidate=$((20000 + RANDOM % 40000))
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
    port=$candidate
    break
  fi
done
[ -n "$port" ] || { echo "pg-test: no free port found" >&2; exit 1; }

# No password at all: the server trusts connections, and it listens on 127.0.0.1 and in $tmp only.
"${as_server[@]}" "$bindir/initdb" -D "$tmp/data" -U vornix -A trust -E UTF8 --locale=C --no-instructions \
  >"$tmp/initdb.log" 2>&1 || { cat "$tmp/initdb.log" >&2; exit 1; }
"${as_server[@]}" "$bindir/pg_ctl" -D "$tmp/data" -l "$tmp/server.log" -w -t 60 \
  -o "-c listen_addresses=127.0.0.1 -p $port -k $tmp -c fsync=off" start >/dev/null ||
  { cat "$tmp/server.log" >&2; exit 1; }
"$bindir/psql" -X -q -h 127.0.0.1 -p "$port" -U vornix -d postgres -c 'create database vornix_demo' >/dev/null

echo "pg-test: PostgreSQL $("$bindir/postgres" --version | awk '{print $3}') on 127.0.0.1:$port"
VORNIX_PG_URL="postgresql://vornix@127.0.0.1:$port/vornix_demo" timeout 300 \
  "$build/bin/cli_test" --gtest_filter='Postgres.*' --gtest_brief=1
# Last, as it stops the server: a calculation that loses its PostgreSQL account set half-way.
VORNIX_PG_URL="postgresql://vornix@127.0.0.1:$port/vornix_demo" \
  VORNIX_PG_STOP="${as_server[*]} $bindir/pg_ctl -D $tmp/data -m fast -w stop >/dev/null" timeout 300 \
  "$build/bin/cli_test" --gtest_filter='PostgresFault.*' --gtest_brief=1
