#!/bin/sh
# Builds the merge benchmark in Release and runs it on generated databases
# (made once under bench/data/merge).
#   BUILD_DIR=build-bench bench/run_bench_merge.sh [--runs 5]
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build-bench}
case $BUILD_DIR in /*) ;; *) BUILD_DIR=$ROOT/$BUILD_DIR ;; esac
DATA=$ROOT/bench/data

cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKEDLOG_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$BUILD_DIR" --target bench_merge

exec "$BUILD_DIR/bench/bench_merge" "$DATA" "$@"
