#!/bin/sh
# Builds the program and the application benchmarks in Release, prepares the
# data they share (a synthetic ULS set and its loaded license database, made
# once and kept under bench/data) and runs them:
#   bench_startup   start-up of the real program under Xvfb, full data folder
#                   against empty template databases; quick-search rebuild
#   bench_quickadd  quick add (roster and license paths), name search through
#                   the trigram index against the plain scan, call-sign look-up
#
#   LICENSES=1000000 BUILD_DIR=build-bench bench/run_bench_app.sh
# STARTUP_ARGS and QUICKADD_ARGS pass options to each program (e.g.
# STARTUP_ARGS="--runs 15").
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
LICENSES=${LICENSES:-1000000}
BUILD_DIR=${BUILD_DIR:-$ROOT/build-bench}
case $BUILD_DIR in /*) ;; *) BUILD_DIR=$ROOT/$BUILD_DIR ;; esac
GEN_ULS=${GEN_ULS:-$ROOT/../shared/bench/gen_uls.py}
DATA=$ROOT/bench/data/uls_$LICENSES
FCC=$DATA/full/Skedlog/fcc.db

if [ ! -s "$DATA/EN.dat" ] || [ ! -s "$DATA/HD.dat" ]; then
    echo "generating $LICENSES licenses into $DATA"
    python3 "$GEN_ULS" "$DATA" --licenses "$LICENSES"
fi

# Tests are not needed here, and a test being written elsewhere must not stop
# the benchmarks from building.
cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKEDLOG_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$BUILD_DIR" --target skedlog bench_mkdata bench_startup bench_quickadd

# The loaded license database is made again only when the ULS files are newer
# or its schema is no longer the template's (an index added, say).
same_schema() {
    python3 - "$1" "$2" <<'EOF'
import sqlite3, sys
def schema(path):
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    try:
        return sorted((r[0] or "") for r in db.execute("SELECT sql FROM sqlite_master"))
    finally:
        db.close()
sys.exit(0 if schema(sys.argv[1]) == schema(sys.argv[2]) else 1)
EOF
}
if [ ! -s "$FCC" ] || [ "$DATA/EN.dat" -nt "$FCC" ] || [ "$DATA/HD.dat" -nt "$FCC" ] ||
    ! same_schema "$FCC" "$BUILD_DIR/fcc1.db"; then
    echo "loading $DATA/EN.dat into $FCC"
    mkdir -p "$(dirname "$FCC")"
    "$BUILD_DIR/bench/bench_mkdata" fcc "$BUILD_DIR/fcc1.db" "$DATA/EN.dat" "$DATA/HD.dat" "$FCC"
fi

# Qt wants a private runtime folder; without one it says so on every start.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR=$(mktemp -d)
    export XDG_RUNTIME_DIR
    trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi

# Without a session bus Qt tries to launch one (a fork in the middle of
# start-up, which a desktop never sees); tell it there is none.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    DBUS_SESSION_BUS_ADDRESS=disabled:
    export DBUS_SESSION_BUS_ADDRESS
fi

echo "== start-up and quick-search rebuild"
# shellcheck disable=SC2086
if command -v xvfb-run >/dev/null 2>&1; then
    xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" \
        "$BUILD_DIR/bench/bench_startup" "$DATA" --program "$BUILD_DIR/skedlog" ${STARTUP_ARGS:-}
else
    "$BUILD_DIR/bench/bench_startup" "$DATA" --program "$BUILD_DIR/skedlog" ${STARTUP_ARGS:-}
fi

echo "== quick add, name search and call-sign look-up"
# shellcheck disable=SC2086
QT_QPA_PLATFORM=offscreen "$BUILD_DIR/bench/bench_quickadd" "$DATA" --templates "$BUILD_DIR" ${QUICKADD_ARGS:-}
