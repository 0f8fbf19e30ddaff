#!/bin/sh
# Generates a synthetic national ULS data set (once), builds the FCC import
# benchmark in Release and runs it. Extra arguments go to bench_fccimport.
#   LICENSES=1000000 BUILD_DIR=build-bench bench/run_bench_fccimport.sh [--runs 5]
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
LICENSES=${LICENSES:-1000000}
BUILD_DIR=${BUILD_DIR:-$ROOT/build-bench}
case $BUILD_DIR in /*) ;; *) BUILD_DIR=$ROOT/$BUILD_DIR ;; esac
GEN_ULS=${GEN_ULS:-$ROOT/../shared/bench/gen_uls.py}
DATA=$ROOT/bench/data/uls_$LICENSES

if [ ! -s "$DATA/EN.dat" ] || [ ! -s "$DATA/HD.dat" ]; then
    echo "generating $LICENSES licenses into $DATA"
    python3 "$GEN_ULS" "$DATA" --licenses "$LICENSES"
fi

cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKEDLOG_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$BUILD_DIR" --target bench_fccimport

exec "$BUILD_DIR/bench/bench_fccimport" "$DATA" "$@"
