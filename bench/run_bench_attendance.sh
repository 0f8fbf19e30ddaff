#!/bin/sh
# Builds the attendance benchmark in Release and runs it (under Xvfb where it
# is installed) in a data folder under
# bench/data, once on a database made from the current template and once with
# the check-in index by call sign dropped (a database from an older template):
#   BUILD_DIR=build-bench bench/run_bench_attendance.sh [--runs N] [--checkins N] ...
set -eu

. "$(dirname "$0")/benchenv.sh"
build_release bench_attendance
private_runtime_dir
mkdir -p "$ROOT/bench/data"
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    DBUS_SESSION_BUS_ADDRESS=disabled:
    export DBUS_SESSION_BUS_ADDRESS
fi
# Under X where Xvfb is installed, so the window is painted as on a desktop.
run() {
    if command -v xvfb-run >/dev/null 2>&1; then
        QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" "$@"
    else
        QT_QPA_PLATFORM=offscreen "$@"
    fi
}
run "$BUILD_DIR/bench/bench_attendance" "$ROOT/bench/data" "$@"
echo "--- without the check-in index by call sign"
run "$BUILD_DIR/bench/bench_attendance" "$ROOT/bench/data" --without-index "$@"
