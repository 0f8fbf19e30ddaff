#!/bin/sh
# Builds the attendance benchmark in Release and runs it in a data folder under
# bench/data, once on a database made from the current template and once with
# the check-in index by call sign dropped (a database from an older template):
#   BUILD_DIR=build-bench bench/run_bench_attendance.sh [--runs N] [--checkins N] ...
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build-bench}
case $BUILD_DIR in /*) ;; *) BUILD_DIR=$ROOT/$BUILD_DIR ;; esac

cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKEDLOG_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$BUILD_DIR" --target bench_attendance

if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR=$(mktemp -d)
    export XDG_RUNTIME_DIR
    trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi
mkdir -p "$ROOT/bench/data"
export QT_QPA_PLATFORM=offscreen
"$BUILD_DIR/bench/bench_attendance" "$ROOT/bench/data" "$@"
echo "--- without the check-in index by call sign"
"$BUILD_DIR/bench/bench_attendance" "$ROOT/bench/data" --without-index "$@"
