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
# The server speaks TLS too, with a certificate for 127.0.0.1 and localhost
# signed by the CA in DIR/ca.crt.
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
    if [ ! -f "$dir/server.crt" ]; then
        # A small CA of the test's own and the server's certificate for
        # 127.0.0.1 and localhost, so that TLS modes can be tried for real.
        as_owner bash -c "cd '$dir' && umask 077 &&
            openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj '/CN=Skedlog test CA' \
                -keyout ca.key -out ca.crt 2>/dev/null &&
            openssl req -newkey rsa:2048 -nodes -subj '/CN=localhost' -keyout server.key -out server.csr \
                2>/dev/null &&
            printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' > san.ext &&
            openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 3650 \
                -extfile san.ext -out server.crt 2>/dev/null && chmod 644 ca.crt"
    fi
    as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c fsync=off -c ssl=on \
            -c ssl_cert_file=$dir/server.crt -c ssl_key_file=$dir/server.key" start >/dev/null
    cat >"$dir/env" <<ENV
PGHOST=127.0.0.1
PGPORT=$port
SKEDLOG_TEST_PG_SOCKET=$dir
SKEDLOG_TEST_PG_SUPERUSER_PASSWORD=$(cat "$dir/superuser.pw")
SKEDLOG_TEST_PG_CA=$dir/ca.crt
ENV
    chmod 644 "$dir/env"
    echo "PostgreSQL test server on 127.0.0.1:$port ($dir)"
    ;;
stop)
    [ -f "$dir/data/postmaster.pid" ] || exit 0
    # A server that died left its pid file behind: nothing to stop.
    as_owner "$bin/pg_ctl" -D "$dir/data" status >/dev/null || exit 0
    as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
    ;;
kill)
    [ -f "$dir/data/postmaster.pid" ] || exit 0
    as_owner "$bin/pg_ctl" -D "$dir/data" status >/dev/null || exit 0
    as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null
    ;;
*)
    echo "usage: $0 start DIR PORT | stop DIR | kill DIR"; exit 2 ;;
esac
