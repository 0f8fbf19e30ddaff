#!/bin/sh
# Builds the merge benchmark in Release and runs it on generated databases
# (made once under bench/data/merge).
#   BUILD_DIR=build-bench bench/run_bench_merge.sh [--runs 5]
set -eu

. "$(dirname "$0")/benchenv.sh"
DATA=$ROOT/bench/data
build_release bench_merge

exec "$BUILD_DIR/bench/bench_merge" "$DATA" "$@"
