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

. "$(dirname "$0")/benchenv.sh"
uls_data
FCC=$DATA/full/Skedlog/fcc.db
build_release skedlog bench_mkdata bench_startup bench_quickadd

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

private_runtime_dir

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
