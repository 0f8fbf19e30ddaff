#!/usr/bin/env bash
# A private PostgreSQL server for the tests: its own folder and port, listening
# on 127.0.0.1 only, started and stopped by the tests themselves.
#
#   pg_server.sh start DIR PORT   initialises DIR (once) and starts the server
#   pg_server.sh stop DIR         stops it (fast shutdown)
#   pg_server.sh kill DIR         stops it the hard way (immediate), as a crash would
#
# The superuser is "postgres" with the password in DIR/superuser.pw; logins over
# TCP need a password (scram-sha-256), the socket in DIR trusts the local user.
# Tests read DIR/env (PGHOST, PGPORT, SKEDLOG_TEST_PG_*) to reach it.
set -euo pipefail
cmd=${1:?start|stop|kill}
dir=$(realpath -m "${2:?folder}")
bin=${PG_BINDIR:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)}
[ -x "$bin/pg_ctl" ] || { echo "FAIL: PostgreSQL server programs not found (install postgresql)"; exit 1; }

# The server refuses to run as root: run it as the postgres account then.
as_owner() {
    if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

case $cmd in
start)
    port=${3:?port}
    # The folders above DIR are made open to be passed through (whatever the
    # umask), so that the postgres account can reach DIR.
    (umask 022 && mkdir -p "$dir")
    if [ "$(id -u)" = 0 ]; then
        chown postgres: "$dir"
        if ! runuser -u postgres -- test -w "$dir"; then
            echo "FAIL: the postgres account cannot reach $dir: choose a folder it may enter (SKEDLOG_TEST_TMP)"
            exit 1
        fi
    fi
    if [ ! -f "$dir/data/PG_VERSION" ]; then
        pw=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
        as_owner bash -c "umask 077; printf '%s\n' '$pw' > '$dir/superuser.pw'"
        as_owner "$bin/initdb" -D "$dir/data" -U postgres --pwfile="$dir/superuser.pw" \
            --auth-local=trust --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log"
    fi
    as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c fsync=off" start >/dev/null
    cat >"$dir/env" <<ENV
PGHOST=127.0.0.1
PGPORT=$port
SKEDLOG_TEST_PG_SOCKET=$dir
SKEDLOG_TEST_PG_SUPERUSER_PASSWORD=$(cat "$dir/superuser.pw")
ENV
    chmod 644 "$dir/env"
    echo "PostgreSQL test server on 127.0.0.1:$port ($dir)"
    ;;
stop)
    [ -f "$dir/data/postmaster.pid" ] || exit 0
    as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
    ;;
kill)
    [ -f "$dir/data/postmaster.pid" ] || exit 0
    as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null
    ;;
*)
    echo "usage: $0 start DIR PORT | stop DIR | kill DIR"; exit 2 ;;
esac
