#!/bin/sh
# Generates a synthetic national ULS data set, a week of daily updates and an
# update of the same 30,000 licenses (once), builds the FCC import benchmark
# in Release and runs it: the national and state imports against sqlite3's
# .import, the weekly update against the national import, and ten weekly
# updates in a row. Extra arguments go to bench_fccimport.
#   LICENSES=1000000 DAILY=5000 SERIES_LICENSES=30000 BUILD_DIR=build-bench \
#       bench/run_bench_fccimport.sh [--runs 5] [--series-length 10]
set -eu

. "$(dirname "$0")/benchenv.sh"
uls_data
uls_weekly
uls_series
build_release bench_fccimport

exec "$BUILD_DIR/bench/bench_fccimport" "$DATA" --weekly "$WEEKLY" --series "$SERIES" "$@"
