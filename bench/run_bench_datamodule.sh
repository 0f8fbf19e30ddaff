#!/bin/sh
# Generates a synthetic ULS data set (once), builds the data-module benchmark
# in Release and runs it. Extra arguments go to bench_datamodule.
#   LICENSES=1000000 BUILD_DIR=build-bench bench/run_bench_datamodule.sh [--runs 9]
set -eu

. "$(dirname "$0")/benchenv.sh"
uls_data
build_release bench_datamodule

exec "$BUILD_DIR/bench/bench_datamodule" "$DATA" "$@"
