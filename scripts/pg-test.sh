#!/usr/bin/env bash
# The vornix command line on PostgreSQL: starts a throw-away server of Debian's postgresql package (initdb in a
# temporary directory, listening on 127.0.0.1 only, on a free port) with two roles, the owner of the account
# set (vornix, a superuser: loads the demo account set and the tests' fixtures) and a reader that may only read
# the account set's tables (what fetch and calc connect as), runs the PostgreSQL tests of cli_test against it
# (they compare every answer with SQLite's and show that each containment of a formula's statement holds on its
# own), then the one that stops the server in the middle of a calculation, and stops it again.
# Usage: scripts/pg-test.sh BUILD_DIR    (the tree that holds bin/cli_test, bin/vornix and bin/vornix-test)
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

owner=vornix reader=vornix_reader database=vornix_demo
# No password at all: the server trusts connections, and it listens on 127.0.0.1 and in $tmp only.
"${as_server[@]}" "$bindir/initdb" -D "$tmp/data" -U "$owner" -A trust -E UTF8 --locale=C --no-instructions \
  >"$tmp/initdb.log" 2>&1 || { cat "$tmp/initdb.log" >&2; exit 1; }
"${as_server[@]}" "$bindir/pg_ctl" -D "$tmp/data" -l "$tmp/server.log" -w -t 60 \
  -o "-c listen_addresses=127.0.0.1 -p $port -k $tmp -c fsync=off" start >/dev/null ||
  { cat "$tmp/server.log" >&2; exit 1; }
owner_url="postgresql://$owner@127.0.0.1:$port/$database"
reader_url="postgresql://$reader@127.0.0.1:$port/$database"
psql=("$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" -U "$owner")
"${psql[@]}" -d postgres -c "create database $database" >/dev/null

# The reader: a login and nothing else. PUBLIC keeps nothing the reader does not need (no other database, no
# schema to create in, no temporary tables, no large objects to make), and the reader is granted what it does
# need by name: the account set's database, its schema and, through the trigger below, its tables.
"${psql[@]}" -d postgres >/dev/null <<SQL
create role $reader login nosuperuser nocreatedb nocreaterole noreplication nobypassrls;
revoke connect, temporary on database postgres, template1, $database from public;
grant connect on database $database to $reader;
SQL
"${psql[@]}" -d "$database" >/dev/null <<SQL
revoke create on schema public from public;
grant usage on schema public to $reader;
do \$body\$
declare f regprocedure;
begin
  for f in select p.oid::regprocedure from pg_proc p
           where p.pronamespace = 'pg_catalog'::regnamespace
             and p.proname in ('lo_from_bytea', 'lo_create', 'lo_creat', 'lo_import', 'lo_export', 'lo_open',
                               'lowrite', 'lo_put', 'lo_truncate', 'lo_truncate64', 'lo_unlink') loop
    execute format('revoke execute on function %s from public', f);
  end loop;
end
\$body\$;
-- The account set's tables by their names, whenever the owner creates them (the demo loader and the tests
-- replace them): a table of any other name stays the owner's alone.
create function grant_account_set_tables() returns event_trigger language plpgsql as \$body\$
declare t record;
begin
  for t in select * from pg_event_trigger_ddl_commands() loop
    if t.object_type = 'table' and t.schema_name = 'public' and
       split_part(t.object_identity, '.', 2) ~ '^(mm(ye|fl)[0-9]{6}|psmmpz|psmmcbpz|hzdwzd|lsconf)\$' then
      execute format('grant select on table %s to $reader', t.object_identity);
    end if;
  end loop;
end
\$body\$;
create event trigger grant_account_set_tables on ddl_command_end when tag in ('CREATE TABLE')
  execute function grant_account_set_tables();
SQL
"$build/bin/vornix" demo --db "$owner_url" >/dev/null

echo "pg-test: PostgreSQL $("$bindir/postgres" --version | awk '{print $3}') on 127.0.0.1:$port"
export VORNIX_PG_URL="$reader_url" VORNIX_PG_OWNER_URL="$owner_url" VORNIX_PG_READER_ROLE="$reader"
timeout 300 "$build/bin/cli_test" --gtest_filter='Postgres*.*-PostgresFault.*' --gtest_brief=1
# Last, as it stops the server: a calculation that loses its PostgreSQL account set half-way. It loads the demo
# account set through VORNIX_PG_URL, so it is given the owner's address.
VORNIX_PG_URL="$owner_url" \
  VORNIX_PG_STOP="${as_server[*]} $bindir/pg_ctl -D $tmp/data -m fast -w stop >/dev/null" timeout 300 \
  "$build/bin/cli_test" --gtest_filter='PostgresFault.*' --gtest_brief=1
