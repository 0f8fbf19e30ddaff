#!/bin/bash
# The club log on a server during a live net, against this computer's file,
# on a private PostgreSQL server (own folder and port, 127.0.0.1 only), each
# figure from the same run:
#   quick check-in, Enter to stored, through the tests' TCP proxy adding a
#     round trip of 10 ms and 50 ms: in round trips (time less the same
#     through the proxy without delay, over the round trip), against the
#     target of at most 2.5 round trips plus 10 ms;
#   the same on a session holding LARGE check-ins against one holding SMALL,
#     on this computer's file and on the server (target at most 1.2x), and
#     the server against the file;
#   propagation: a check-in stored by one copy until it shows in another
#     copy's check-in table (median, 95th percentile) at both session sizes;
#   ten copies entering 100 check-ins each into one session at once: all
#     stored once, time per check-in against a single copy.
#
#   N=50 REPEAT=3 BUILD_DIR=build-bench bench/run_bench_livenet.sh
set -eu

. "$(dirname "$0")/benchenv.sh"
[ -n "${NO_BUILD:-}" ] || build_release bench_livenet
N=${N:-50}                # check-ins timed per measurement
SLOW_N=${SLOW_N:-30}      # the same through the slowed proxy
PROP_N=${PROP_N:-60}      # check-ins whose propagation is timed
SMALL=${SMALL:-20}        # check-ins in the session before the timed ones
LARGE=${LARGE:-2000}
GAP=${GAP:-50}            # ms of events between two check-ins of one copy
PROP_GAP=${PROP_GAP:-150} # the same while another copy watches, so each shows alone
REPEAT=${REPEAT:-3}
COPIES=${COPIES:-10}
PER_COPY=${PER_COPY:-100}
PG_PORT=${PG_PORT:-25481}
# A folder the postgres account can reach (a build folder in a private home is not).
PG_DIR=${TMPDIR:-/tmp}/skedlog-bench-$(id -u)/pg-bench-live-$PG_PORT
PG="bash $ROOT/tests/support/pg_server.sh"
BENCH=$BUILD_DIR/bench/bench_livenet
WORK=$(mktemp -d)
proxy=
cleanup() {
    [ -z "$proxy" ] || kill "$proxy" 2>/dev/null || true
    $PG stop "$PG_DIR" >/dev/null 2>&1 || true
    rm -rf "$WORK"
}
trap cleanup EXIT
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

# The tests' proxy in front of the server: "delay MS" on its control port
# makes each way MS milliseconds long.
python3 "$ROOT/tests/support/tcpproxy.py" "$PG_PORT" "$WORK/proxy.ports" &
proxy=$!
for _ in $(seq 100); do [ -s "$WORK/proxy.ports" ] && break; sleep 0.1; done
read -r PROXY_PORT PROXY_CONTROL <"$WORK/proxy.ports"
exec 3<>"/dev/tcp/127.0.0.1/$PROXY_CONTROL"
line_delay() { # one-way ms
    echo "delay $1" >&3
    local ok
    read -r ok <&3
    [ "$ok" = ok ] || { echo "the proxy did not take delay $1"; exit 1; }
}

{
    echo "127.0.0.1:$PG_PORT:benchlive:benchlive:$ROLE_PW"
    echo "127.0.0.1:$PROXY_PORT:benchlive:benchlive:$ROLE_PW"
} >"$WORK/pgpass"
chmod 600 "$WORK/pgpass"
export PGPASSFILE=$WORK/pgpass

# A data folder: net.cfg, the templates, and where the logging data lives.
local_folder() { # name file|server [port]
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
        "$2" "${3:-$PG_PORT}" "$1" >"$d/skedlog.ini"
    echo "$WORK/$1"
}

ROSTER=$((COPIES * PER_COPY > N ? COPIES * PER_COPY : N))
[ "$ROSTER" -ge "$PROP_N" ] || ROSTER=$PROP_N
FILE=$(local_folder file file)
roster_sql=$(python3 -c "import sys; n=int(sys.argv[1]); print(','.join(f\"('W{i}','Op {i}','Reno',1)\" for i in range(n)))" "$ROSTER")
sqlite3 "$FILE/Skedlog/net.db" "INSERT INTO members (callsign, Name, location, current) VALUES $roster_sql;"
# The first copy on the server makes its tables; then the same roster there.
SERVER=$(local_folder server server)
"$BENCH" enter "$SERVER" --count 0 --open --end >/dev/null
sql "INSERT INTO members (callsign, name, location, current) VALUES $roster_sql"
# A copy that reaches the server through the proxy.
SLOW=$(local_folder slow server "$PROXY_PORT")
for i in $(seq "$COPIES"); do local_folder "copy$i" server >/dev/null; done
WATCH=$(local_folder watcher server)

figure() { sed -n "s/^$1=//p" "$2"; }

# Enter to stored: NAME FOLDER COUNT FILL GAP; leaves NAME.out and prints the median.
timed() {
    "$BENCH" enter "$2" --count "$3" --open --fill "$4" --gap "$5" --end >"$WORK/$1.out"
    figure enter_median_ms "$WORK/$1.out"
}

# Propagation at a session size: SIZE; prints "median p95 seen sent enter_median".
propagation() {
    local want=$(($1 + PROP_N))
    "$BENCH" watch "$WATCH" --count "$want" >"$WORK/watch.out" &
    local watcher=$!
    for _ in $(seq 300); do grep -q '^watch_ready=1' "$WORK/watch.out" 2>/dev/null && break; sleep 0.1; done
    "$BENCH" enter "$SERVER" --count "$PROP_N" --open --fill "$1" --gap "$PROP_GAP" --end >"$WORK/sent.out"
    wait "$watcher" ||
        echo "the watching copy saw $(grep -c '^seen ' "$WORK/watch.out") of $want check-ins:" \
            "$(grep '^seen ' "$WORK/watch.out" | cut -d' ' -f2 | sort | tr '\n' ' ')" >&2
    python3 - "$WORK/sent.out" "$WORK/watch.out" <<'EOF'
import sys
sent = {l.split()[1]: int(l.split()[2]) for l in open(sys.argv[1]) if l.startswith("sent ")}
seen = {l.split()[1]: int(l.split()[2]) for l in open(sys.argv[2]) if l.startswith("seen ")}
lat = sorted((seen[c] - sent[c]) / 1000.0 for c in sent if c in seen)
def pct(p):
    return lat[min(len(lat) - 1, max(0, int(round(p * len(lat) + 0.5)) - 1))] if lat else float("nan")
enter = [l.split("=")[1].strip() for l in open(sys.argv[1]) if l.startswith("enter_median_ms=")]
print(f"{pct(0.5):.1f} {pct(0.95):.1f} {len(lat)} {len(sent)} {enter[0] if enter else 'nan'}")
EOF
}

RESULTS=$WORK/results
: >"$RESULTS"
for run in $(seq "$REPEAT"); do
    # Through the proxy: no delay (the baseline), then a 10 ms and a 50 ms round trip.
    slow=""
    for oneway in 0 5 25; do
        line_delay "$oneway"
        ms=$(timed "slow$oneway" "$SLOW" "$SLOW_N" "$SMALL" "$GAP")
        slow="$slow $ms $(figure enter_statements "$WORK/slow$oneway.out")"
    done
    line_delay 0

    # Session size on both engines, straight to the server; small and large in turn.
    file_small=$(timed file_small "$FILE" "$N" "$SMALL" "$GAP")
    file_large=$(timed file_large "$FILE" "$N" "$LARGE" "$GAP")
    server_small=$(timed server_small "$SERVER" "$N" "$SMALL" "$GAP")
    server_large=$(timed server_large "$SERVER" "$N" "$LARGE" "$GAP")
    cpu="$(figure enter_cpu_ms "$WORK/file_small.out") $(figure enter_cpu_ms "$WORK/file_large.out")"
    cpu="$cpu $(figure enter_cpu_ms "$WORK/server_small.out") $(figure enter_cpu_ms "$WORK/server_large.out")"
    rows_small=$(figure session_rows "$WORK/server_small.out")
    rows_large=$(figure session_rows "$WORK/server_large.out")
    file_rows_large=$(figure session_rows "$WORK/file_large.out")

    # Propagation to another copy at both sizes.
    prop_small=$(propagation "$SMALL")
    prop_large=$(propagation "$LARGE")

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
    single_ms=$(timed single "$SERVER" "$PER_COPY" 0 0)
    sid=${session%%|*}
    sdate=${session#*|}
    stored=$(sql "SELECT count(*) || ' ' || count(DISTINCT callsign) FROM checkin WHERE session = '$sid' AND date = '$sdate'")

    python3 - "$RESULTS" "$run" "$slow" "$file_small" "$file_large" "$server_small" "$server_large" \
        "$rows_small $rows_large $file_rows_large" "$prop_small" "$prop_large" "$many" "$single_ms" "$stored" \
        "$COPIES" "$PER_COPY" "$SMALL" "$LARGE" "$(figure enter_statements "$WORK/server_small.out")" "$cpu" <<'EOF'
import json, sys
(results, run, slow, fs, fl, ss, sl, rows, ps, pl, many, single, stored, copies, per, small, large,
 stmts, cpu) = sys.argv[1:20]
cfs, cfl, css, csl = map(float, cpu.split())
s = [float(x) for x in slow.split()]
base, base_st, t10, st10, t50, st50 = s
fs, fl, ss, sl, many, single = map(float, (fs, fl, ss, sl, many, single))
rs, rl, frl = rows.split()
ps, pl = ps.split(), pl.split()
rows_stored, distinct = stored.split()
want = int(copies) * int(per)
r = {}
print(f"run {run}: Enter to stored through the proxy: {base:.2f} ms without delay ({base_st} statements)")
for rtt, t in ((10, t10), (50, t50)):
    trips = (t - base) / rtt
    limit = 2.5 * rtt + 10
    r[f"trips{rtt}"] = trips
    print(f"run {run}:   round trip {rtt} ms: {t:.2f} ms = {trips:.2f} round trips over the baseline; "
          f"target at most {limit:.0f} ms (2.5 round trips + 10 ms): {'ok' if t <= limit else 'OVER'} "
          f"({t / limit:.2f} of it)")
r["file"] = fl / fs
r["server"] = sl / ss
print(f"run {run}: session of {large} against {small} check-ins, Enter to stored: file {fl / fs:.2f}x "
      f"({fl:.2f} against {fs:.2f} ms), server {sl / ss:.2f}x ({sl:.2f} against {ss:.2f} ms; "
      f"{stmts} statements per check-in); target at most 1.2x: "
      f"{'ok' if fl / fs <= 1.2 and sl / ss <= 1.2 else 'OVER'} (tables held {frl} and {rl} against {rs} rows)")
print(f"run {run}:   of which the copy's own processor time: file {cfl:.2f} against {cfs:.2f} ms, "
      f"server {csl:.2f} against {css:.2f} ms (on the file the engine works in the copy; on the server the rest is waiting for it)")
r["server_file"] = ss / fs
print(f"run {run}: quick check-in server/file = {ss / fs:.2f} (median {ss:.2f} ms against {fs:.2f} ms)")
for size, p in ((small, ps), (large, pl)):
    print(f"run {run}: propagation at {size} check-ins: median {p[0]} ms, 95th percentile {p[1]} ms "
          f"({p[2]} of {p[3]} seen; Enter to stored meanwhile {float(p[4]):.2f} ms)")
r["prop_median"] = float(pl[0]) / float(ps[0])
r["prop_p95"] = float(pl[1]) / float(ps[1])
r["prop"] = (ps[0], ps[1], pl[0], pl[1])
print(f"run {run}: propagation {large} against {small}: median {r['prop_median']:.2f}x, "
      f"95th percentile {r['prop_p95']:.2f}x")
r["many"] = many / single
print(f"run {run}: {copies} copies x {per}: {rows_stored} rows, {distinct} stations (want {want} once each: "
      f"{'ok' if int(rows_stored) == want and int(distinct) == want else 'WRONG'}); per check-in "
      f"{many / single:.2f} x a single copy (median {many:.2f} ms against {single:.2f} ms)")
with open(results, "a") as f:
    f.write(json.dumps(r) + "\n")
EOF
done

python3 - "$RESULTS" "$SMALL" "$LARGE" <<'EOF'
import json, sys
runs = [json.loads(l) for l in open(sys.argv[1])]
small, large = sys.argv[2:4]
def row(name, key, fmt="{:.2f}"):
    print(f"{name}: " + ", ".join(fmt.format(r[key]) for r in runs))
print(f"over {len(runs)} runs:")
row("round trips per check-in at 10 ms", "trips10")
row("round trips per check-in at 50 ms", "trips50")
row(f"file, {large} against {small} check-ins", "file", "{:.2f}x")
row(f"server, {large} against {small} check-ins", "server", "{:.2f}x")
row("server against file", "server_file", "{:.2f}x")
print("propagation median/p95 ms at " + small + " | " + large + ": " +
      ", ".join(f"{a}/{b} | {c}/{d}" for a, b, c, d in (r["prop"] for r in runs)))
row(f"propagation median, {large} against {small}", "prop_median", "{:.2f}x")
row(f"propagation 95th percentile, {large} against {small}", "prop_p95", "{:.2f}x")
row("ten copies against one, per check-in", "many", "{:.2f}x")
EOF
