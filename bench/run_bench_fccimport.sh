#!/bin/sh
# Generates a synthetic national ULS data set (once), builds the FCC import
# benchmark in Release and runs it. Extra arguments go to bench_fccimport.
#   LICENSES=1000000 BUILD_DIR=build-bench bench/run_bench_fccimport.sh [--runs 5]
set -eu

. "$(dirname "$0")/benchenv.sh"
uls_data
build_release bench_fccimport

exec "$BUILD_DIR/bench/bench_fccimport" "$DATA" "$@"
