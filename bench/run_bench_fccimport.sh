#!/bin/sh
# Generates a synthetic national ULS data set and a week of daily updates
# (once), builds the FCC import benchmark in Release and runs it: the
# national and state imports against sqlite3's .import, and the weekly
# update against the national import. Extra arguments go to bench_fccimport.
#   LICENSES=1000000 DAILY=5000 BUILD_DIR=build-bench bench/run_bench_fccimport.sh [--runs 5]
set -eu

. "$(dirname "$0")/benchenv.sh"
uls_data
uls_weekly
build_release bench_fccimport

exec "$BUILD_DIR/bench/bench_fccimport" "$DATA" --weekly "$WEEKLY" "$@"
