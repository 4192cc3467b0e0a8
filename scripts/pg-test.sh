#!/usr/bin/env bash
# The vornix command line on PostgreSQL: starts a throw-away server of Debian's postgresql package with two
# roles, the owner of the account set and a reader that may only read its tables (scripts/pg-server.sh), runs
# the PostgreSQL tests of cli_test against it (they compare every answer with SQLite's and show that each
# containment of a formula's statement holds on its own), then the one that stops the server in the middle of a
# calculation, and stops it again.
# Usage: scripts/pg-test.sh BUILD_DIR    (the tree that holds bin/cli_test, bin/vornix and bin/vornix-test)
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR}
build=$(cd "$build" && pwd)
[ -x "$build/bin/cli_test" ] || { echo "pg-test: $build/bin/cli_test is not built" >&2; exit 1; }

# shellcheck source-path=SCRIPTDIR source=pg-server.sh
. "$(dirname "${BASH_SOURCE[0]}")/pg-server.sh"
if ! pg_server_installed; then
  echo "pg-test: the PostgreSQL server is not installed (Debian package postgresql; scripts/deps.sh installs it)" >&2
  exit 1
fi
trap pg_server_stop EXIT
pg_server_start
"$build/bin/vornix" demo --db "$owner_url" >/dev/null

echo "pg-test: PostgreSQL $("$bindir/postgres" --version | awk '{print $3}') on 127.0.0.1:$port"
export VORNIX_PG_URL="$reader_url" VORNIX_PG_OWNER_URL="$owner_url" VORNIX_PG_READER_ROLE="$reader"
timeout 300 "$build/bin/cli_test" --gtest_filter='Postgres*.*-PostgresFault.*' --gtest_brief=1
# Last, as it stops the server: a calculation that loses its PostgreSQL account set half-way, cell by cell and
# planned (the server is started again between the two). It loads the demo account set through VORNIX_PG_URL,
# so it is given the owner's address.
VORNIX_PG_URL="$owner_url" \
  VORNIX_PG_STOP="${as_server[*]} $bindir/pg_ctl -D $tmp/data -m fast -w stop >/dev/null" \
  VORNIX_PG_START="${as_server[*]} $bindir/pg_ctl -D $tmp/data -l $tmp/server.log -w -t 60 \
    -o '-c listen_addresses=127.0.0.1 -p $port -k $tmp -c fsync=off' start >/dev/null" \
  timeout 300 "$build/bin/cli_test" --gtest_filter='PostgresFault.*' --gtest_brief=1
