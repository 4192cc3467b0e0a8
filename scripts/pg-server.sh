# A throw-away server of Debian's postgresql package for the PostgreSQL tests and the benchmark: initdb in a
# temporary directory, listening on 127.0.0.1 only, on a free port, with two roles, the owner of the account set
# (vornix, a superuser: loads the demo account set and the tests' fixtures) and a reader that may only read the
# account set's tables (what fetch and calc connect as).
# Sourced by bash scripts that run under `set -euo pipefail`:
#   . scripts/pg-server.sh
#   pg_server_installed || ...        # false when no server is installed (sets bindir)
#   trap pg_server_stop EXIT
#   pg_server_start                   # exits the script when the server cannot be set up
# pg_server_start sets bindir, as_server (the command prefix that runs as the server's user), tmp, port, owner,
# reader, database, owner_url and reader_url.

# shellcheck shell=bash disable=SC2034  # the variables that pg_server_start sets are the sourcing script's
pg_server_installed() {
  bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
  [ -n "$bindir" ] && [ -x "$bindir/initdb" ]
}

pg_server_stop() {
  [ -n "${tmp:-}" ] || return 0
  "${as_server[@]}" "$bindir/pg_ctl" -D "$tmp/data" -m immediate -w stop >/dev/null 2>&1 || true
  rm -rf "$tmp"
}

pg_server_start() {
  pg_server_installed || { echo "pg-server: the PostgreSQL server is not installed" >&2; exit 1; }
  # The server refuses to run as root: then it runs as the package's own user.
  as_server=()
  if [ "$(id -u)" -eq 0 ]; then
    id postgres >/dev/null 2>&1 || { echo "pg-server: running as root, but there is no user postgres" >&2; exit 1; }
    as_server=(runuser -u postgres --)
  fi

  tmp=$(mktemp -d /tmp/vornix-pg-XXXXXX)
  chmod 700 "$tmp"
  [ ${#as_server[@]} -eq 0 ] || chown postgres "$tmp"

  # A free loopback port: one that nothing answers on.
  port=
  for _ in $(seq 1 50); do
    candidate=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
      port=$candidate
      break
    fi
  done
  [ -n "$port" ] || { echo "pg-server: no free port found" >&2; exit 1; }

  owner=vornix reader=vornix_reader database=vornix_demo
  # No password at all: the server trusts connections, and it listens on 127.0.0.1 and in $tmp only.
  "${as_server[@]}" "$bindir/initdb" -D "$tmp/data" -U "$owner" -A trust -E UTF8 --locale=C --no-instructions \
    >"$tmp/initdb.log" 2>&1 || { cat "$tmp/initdb.log" >&2; exit 1; }
  "${as_server[@]}" "$bindir/pg_ctl" -D "$tmp/data" -l "$tmp/server.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -p $port -k $tmp -c fsync=off" start >/dev/null ||
    { cat "$tmp/server.log" >&2; exit 1; }
  owner_url="postgresql://$owner@127.0.0.1:$port/$database"
  reader_url="postgresql://$reader@127.0.0.1:$port/$database"
  local psql=("$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" -U "$owner")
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
}
