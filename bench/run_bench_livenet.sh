#!/bin/bash
# The club log on a server during a live net, against this computer's file,
# on a private PostgreSQL server (own folder and port, 127.0.0.1 only):
#   quick check-in (Enter to stored): server against file, same run;
#   propagation: a check-in stored by one copy until it shows in another
#     copy's check-in table (median, 95th percentile; target under 1 s);
#   ten copies entering 100 check-ins each into one session at once: all
#     stored once, time per check-in against a single copy.
#
#   N=200 REPEAT=3 BUILD_DIR=build-bench bench/run_bench_livenet.sh
set -eu

. "$(dirname "$0")/benchenv.sh"
[ -n "${NO_BUILD:-}" ] || build_release bench_livenet
N=${N:-200}
REPEAT=${REPEAT:-3}
COPIES=${COPIES:-10}
PER_COPY=${PER_COPY:-100}
PG_PORT=${PG_PORT:-25481}
# A folder the postgres account can reach (a build folder in a private home is not).
PG_DIR=${TMPDIR:-/tmp}/skedlog-bench-$(id -u)/pg-bench-live
PG="bash $ROOT/tests/support/pg_server.sh"
BENCH=$BUILD_DIR/bench/bench_livenet
WORK=$(mktemp -d)
trap '$PG stop "$PG_DIR" >/dev/null 2>&1 || true; rm -rf "$WORK"' EXIT
export XDG_RUNTIME_DIR=$WORK/run
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

$PG start "$PG_DIR" "$PG_PORT" >/dev/null
# The superuser's password for psql alone: the copies find theirs in PGPASSFILE.
SUPER_PW=$(cat "$PG_DIR/superuser.pw")
sql() {
    PGPASSWORD=$SUPER_PW psql -X -q -At -h 127.0.0.1 -p "$PG_PORT" -U postgres -v ON_ERROR_STOP=1 \
        -d "${DB:-benchlive}" -c "$1"
}
ROLE_PW=bench-$(head -c 9 /dev/urandom | od -An -tx1 | tr -d ' \n')
DB=postgres sql "DROP DATABASE IF EXISTS benchlive"
DB=postgres sql "DROP ROLE IF EXISTS benchlive"
DB=postgres sql "CREATE ROLE benchlive LOGIN PASSWORD '$ROLE_PW'"
DB=postgres sql "CREATE DATABASE benchlive OWNER benchlive"
echo "127.0.0.1:$PG_PORT:benchlive:benchlive:$ROLE_PW" >"$WORK/pgpass"
chmod 600 "$WORK/pgpass"
export PGPASSFILE=$WORK/pgpass

# A data folder: net.cfg, the templates, and where the logging data lives.
local_folder() { # name file|server
    local d=$WORK/$1/Skedlog
    mkdir -p "$d"
    cp "$BUILD_DIR/net.db1" "$d/net.db"
    cp "$BUILD_DIR/fcc1.db" "$d/fcc.db"
    head -c 2817 /dev/zero >"$d/net.cfg"
    put() { printf "\\$(printf '%03o' ${#2})%s" "$2" | dd of="$d/net.cfg" bs=1 seek="$1" conv=notrunc status=none; }
    put 0 "Bench Club"
    put 2048 "$d/"
    put 2304 "$d/export/"
    put 2561 "$d/download/"
    printf '[LoggingDatabase]\nlocation=%s\nhost=127.0.0.1\nport=%s\ndatabase=benchlive\nuser=benchlive\ntls=off\noperator=%s\n' \
        "$2" "$PG_PORT" "$1" >"$d/skedlog.ini"
    echo "$WORK/$1"
}

ROSTER=$((COPIES * PER_COPY > N ? COPIES * PER_COPY : N))
FILE=$(local_folder file file)
roster_sql=$(python3 -c "import sys; n=int(sys.argv[1]); print(','.join(f\"('W{i}','Op {i}','Reno',1)\" for i in range(n)))" "$ROSTER")
sqlite3 "$FILE/Skedlog/net.db" "INSERT INTO members (callsign, Name, location, current) VALUES $roster_sql;"
# The first copy on the server makes its tables; then the same roster there.
SERVER=$(local_folder server server)
"$BENCH" enter "$SERVER" --count 0 --open >/dev/null
sql "INSERT INTO members (callsign, name, location, current) VALUES $roster_sql"
for i in $(seq "$COPIES"); do local_folder "copy$i" server >/dev/null; done
WATCH=$(local_folder watcher server)

figure() { sed -n "s/^$1=//p" "$2"; }

for run in $(seq "$REPEAT"); do
    # Quick check-in, Enter to stored: this computer's file, then the server.
    "$BENCH" enter "$FILE" --count "$N" --open >"$WORK/file.out"
    "$BENCH" enter "$SERVER" --count "$N" --open >"$WORK/server.out"
    file_ms=$(figure enter_median_ms "$WORK/file.out")
    server_ms=$(figure enter_median_ms "$WORK/server.out")

    # Propagation: one copy enters, the other watches.
    "$BENCH" watch "$WATCH" --count "$N" >"$WORK/watch.out" &
    watcher=$!
    for _ in $(seq 100); do grep -q '^watch_ready=1' "$WORK/watch.out" 2>/dev/null && break; sleep 0.1; done
    "$BENCH" enter "$SERVER" --count "$N" --open >"$WORK/sent.out"
    wait "$watcher" || echo "the watching copy did not see every check-in"
    prop=$(python3 - "$WORK/sent.out" "$WORK/watch.out" <<'EOF'
import sys
sent = {l.split()[1]: int(l.split()[2]) for l in open(sys.argv[1]) if l.startswith("sent ")}
seen = {l.split()[1]: int(l.split()[2]) for l in open(sys.argv[2]) if l.startswith("seen ")}
lat = sorted(seen[c] - sent[c] for c in sent if c in seen)
def pct(p):
    return lat[min(len(lat) - 1, max(0, int(round(p * len(lat) + 0.5)) - 1))] if lat else float("nan")
print(f"{pct(0.5)} {pct(0.95)} {len(lat)} {len(sent)}")
EOF
)
    read -r prop_median prop_p95 prop_seen prop_sent <<<"$prop"

    # Ten copies into one session at once.
    "$BENCH" enter "$SERVER" --count 0 --open >/dev/null
    session=$(sql "SELECT session || '|' || date FROM sessions ORDER BY rowid DESC LIMIT 1")
    pids=()
    for i in $(seq "$COPIES"); do
        "$BENCH" enter "$WORK/copy$i" --from $(((i - 1) * PER_COPY)) --count "$PER_COPY" >"$WORK/copy$i.out" &
        pids+=($!)
    done
    for p in "${pids[@]}"; do wait "$p" || true; done
    many=$(cat "$WORK"/copy*.out | python3 -c "
import sys, statistics
vals = []
for l in sys.stdin:
    if l.startswith('enter_median_ms='):
        vals.append(float(l.split('=')[1]))
print(statistics.median(vals) if vals else float('nan'))")
    "$BENCH" enter "$SERVER" --count "$PER_COPY" --from 0 --open >"$WORK/single.out"
    single_ms=$(figure enter_median_ms "$WORK/single.out")
    sid=${session%%|*}
    sdate=${session#*|}
    stored=$(sql "SELECT count(*) || ' ' || count(DISTINCT callsign) FROM checkin WHERE session = '$sid' AND date = '$sdate'")

    python3 - "$run" "$file_ms" "$server_ms" "$prop_median" "$prop_p95" "$prop_seen" "$prop_sent" "$many" "$single_ms" "$stored" "$COPIES" "$PER_COPY" <<'EOF'
import sys
run, file_ms, server_ms, pm, p95, seen, sent, many, single, stored, copies, per = sys.argv[1:13]
rows, distinct = stored.split()
want = int(copies) * int(per)
print(f"run {run}: quick check-in server/file = {float(server_ms) / float(file_ms):.2f} "
      f"(median {float(server_ms):.2f} ms against {float(file_ms):.2f} ms)")
print(f"run {run}: propagation median {pm} ms, 95th percentile {p95} ms ({seen} of {sent} seen; "
      f"target under 1000 ms: {'ok' if float(p95) < 1000 else 'OVER'})")
print(f"run {run}: {copies} copies x {per}: {rows} rows, {distinct} stations (want {want} once each: "
      f"{'ok' if int(rows) == want and int(distinct) == want else 'WRONG'}); per check-in "
      f"{float(many) / float(single):.2f} x a single copy (median {float(many):.2f} ms against {float(single):.2f} ms)")
EOF
done
