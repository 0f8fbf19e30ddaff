#!/bin/sh
# Builds the attendance benchmark in Release and runs it in a data folder under
# bench/data, once on a database made from the current template and once with
# the check-in index by call sign dropped (a database from an older template):
#   BUILD_DIR=build-bench bench/run_bench_attendance.sh [--runs N] [--checkins N] ...
set -eu

. "$(dirname "$0")/benchenv.sh"
build_release bench_attendance
private_runtime_dir
mkdir -p "$ROOT/bench/data"
export QT_QPA_PLATFORM=offscreen
"$BUILD_DIR/bench/bench_attendance" "$ROOT/bench/data" "$@"
echo "--- without the check-in index by call sign"
"$BUILD_DIR/bench/bench_attendance" "$ROOT/bench/data" --without-index "$@"
