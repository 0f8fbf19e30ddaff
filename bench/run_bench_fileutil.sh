#!/bin/sh
# Builds the file-utility benchmark in Release and runs it on generated data.
#   BUILD_DIR=build-bench bench/run_bench_fileutil.sh [--mb 200] [--runs 5]
set -eu

. "$(dirname "$0")/benchenv.sh"
DATA=$ROOT/bench/data
build_release bench_fileutil

exec "$BUILD_DIR/bench/bench_fileutil" "$DATA" "$@"
