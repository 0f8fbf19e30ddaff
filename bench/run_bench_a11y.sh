#!/bin/sh
# New Session, a quick add and the first opening of the People tab with a
# large club's data (50,000 roster rows, 200,000 check-ins), run in turn with
# an accessibility client attached (the AT-SPI registry running, a listener
# that behaves like a screen reader, the program's bridge forced on with
# QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1) and without one, in the same run.
#
#   RUNS=3 BUILD_DIR=build-bench bench/run_bench_a11y.sh [bench_a11y options]
set -eu

. "$(dirname "$0")/benchenv.sh"
RUNS=${RUNS:-3}
DATA=$ROOT/bench/data/a11y
mkdir -p "$DATA"

build_release bench_a11y

PYTHON=/usr/bin/python3
RUNTIME=$(mktemp -d)
trap 'rm -rf "$RUNTIME"' EXIT
chmod 700 "$RUNTIME"

without() {
    XDG_RUNTIME_DIR=$RUNTIME DBUS_SESSION_BUS_ADDRESS=disabled: QT_QPA_PLATFORM=xcb \
        xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" "$BUILD_DIR/bench/bench_a11y" "$DATA" "$@"
}

with_client() {
    XDG_RUNTIME_DIR=$RUNTIME PYTHON=$PYTHON BENCH="$BUILD_DIR/bench/bench_a11y" CLIENT="$ROOT/bench/a11y_client.py" \
        DATA="$DATA" dbus-run-session -- sh -c '
        dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null
        READY_FILE=$XDG_RUNTIME_DIR/client.ready
        rm -f "$READY_FILE"
        READY_FILE=$READY_FILE "$PYTHON" "$CLIENT" &
        client=$!
        for _ in $(seq 100); do [ -f "$READY_FILE" ] && break; sleep 0.1; done
        QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb \
            xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" "$BENCH" "$DATA" "$@"
        rc=$?
        kill $client 2>/dev/null
        exit $rc' sh "$@" 2>&1 | grep -v "^dbus-daemon\|SpiRegistry\|Activating service\|Successfully activated"
}

i=1
while [ "$i" -le "$RUNS" ]; do
    echo "== run $i: accessibility client attached"
    with_client "$@"
    echo "== run $i: no accessibility client"
    without "$@"
    i=$((i + 1))
done
