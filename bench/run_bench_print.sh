#!/bin/sh
# Builds the print benchmark in Release and runs it on a roster of ROSTER
# members (default 5000), in a data folder under bench/data:
#   ROSTER=5000 BUILD_DIR=build-bench bench/run_bench_print.sh [--runs N]
set -eu

. "$(dirname "$0")/benchenv.sh"
ROSTER=${ROSTER:-5000}
build_release bench_print
private_runtime_dir
mkdir -p "$ROOT/bench/data"
QT_QPA_PLATFORM=offscreen exec "$BUILD_DIR/bench/bench_print" "$ROOT/bench/data" --roster "$ROSTER" "$@"
