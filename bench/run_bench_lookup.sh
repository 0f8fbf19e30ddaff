#!/bin/sh
# Generates a synthetic national ULS data set (once), builds the look-up
# benchmark in Release and runs it: name and call-sign look-ups in the real
# windows against a plain LIKE scan of every name, under Xvfb where it is
# installed (else off screen). The license database is made by the
# program's full import once and kept under bench/data.
#   LICENSES=1000000 BUILD_DIR=build-bench bench/run_bench_lookup.sh [--runs 5] [--rebuild]
# AMATEUR=1500000 LICENSES=600000 bench/run_bench_lookup.sh: on a table of
# both services, that many amateur licenses beside the GMRS ones.
set -eu

. "$(dirname "$0")/benchenv.sh"
if [ -n "${AMATEUR:-}" ]; then
    GMRS_LICENSES=${LICENSES:-1000000}
    SERVICE=amateur LICENSES=$AMATEUR uls_data
    set -- --also "$DATA" "$@"
    SERVICE=gmrs LICENSES=$GMRS_LICENSES uls_data
else
    uls_data
fi
build_release bench_lookup
private_runtime_dir
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    DBUS_SESSION_BUS_ADDRESS=disabled:
    export DBUS_SESSION_BUS_ADDRESS
fi
if command -v xvfb-run >/dev/null 2>&1; then
    QT_QPA_PLATFORM=xcb exec xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" \
        "$BUILD_DIR/bench/bench_lookup" "$DATA" --templates "$BUILD_DIR" "$@"
fi
QT_QPA_PLATFORM=offscreen exec "$BUILD_DIR/bench/bench_lookup" "$DATA" --templates "$BUILD_DIR" "$@"
