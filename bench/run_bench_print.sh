#!/bin/sh
# Builds the print benchmark in Release and runs it on a roster of ROSTER
# members (default 5000), in a data folder under bench/data:
#   ROSTER=5000 BUILD_DIR=build-bench bench/run_bench_print.sh [--runs N]
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
ROSTER=${ROSTER:-5000}
BUILD_DIR=${BUILD_DIR:-$ROOT/build-bench}
case $BUILD_DIR in /*) ;; *) BUILD_DIR=$ROOT/$BUILD_DIR ;; esac

cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKEDLOG_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$BUILD_DIR" --target bench_print

if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR=$(mktemp -d)
    export XDG_RUNTIME_DIR
    trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi
mkdir -p "$ROOT/bench/data"
QT_QPA_PLATFORM=offscreen exec "$BUILD_DIR/bench/bench_print" "$ROOT/bench/data" --roster "$ROSTER" "$@"
