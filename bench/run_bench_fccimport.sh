#!/bin/sh
# Generates a synthetic national ULS data set, a week of daily updates and an
# update of the same 30,000 licenses (once), builds the FCC import benchmark
# in Release and runs it: the national and state imports against sqlite3's
# .import, the weekly update against the national import, and ten weekly
# updates in a row. Extra arguments go to bench_fccimport.
#   LICENSES=1000000 DAILY=5000 SERIES_LICENSES=30000 BUILD_DIR=build-bench \
#       bench/run_bench_fccimport.sh [--runs 5] [--series-length 10]
# SERVICE=amateur LICENSES=1500000 bench/run_bench_fccimport.sh: the national
# and state imports of the amateur service (EN.dat, HD.dat and AM.dat)
# against sqlite3's .import of its EN.dat alone.
set -eu

. "$(dirname "$0")/benchenv.sh"
uls_data
if [ "${SERVICE:-gmrs}" = amateur ]; then
    build_release bench_fccimport
    exec "$BUILD_DIR/bench/bench_fccimport" "$DATA" "$@"
fi
uls_weekly
uls_series
build_release bench_fccimport

exec "$BUILD_DIR/bench/bench_fccimport" "$DATA" --weekly "$WEEKLY" --series "$SERIES" "$@"
