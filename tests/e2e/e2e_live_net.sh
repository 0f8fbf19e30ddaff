#!/usr/bin/env bash
# Copies of the real program (separate data folders) on one club log on a
# private PostgreSQL server, run under Xvfb on their own session bus and
# driven by e2e_live_net.py: keys through xdotool (each copy typed into on
# an X display of its own, with openbox), what each copy shows through
# AT-SPI, what was stored through psql. A second server (another club's) is
# brought up at the same address for a while.
#
#   e2e_live_net.sh PROGRAM [CHECKINS]
set -euo pipefail
PROGRAM=$(realpath "$1")
HERE=$(cd "$(dirname "$0")" && pwd)
export CHECKINS=${2:-${CHECKINS:-500}}

if [ "${3:-}" = "--inner" ]; then
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 QT_QPA_PLATFORM=xcb
    if ! timeout 10 dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
        org.a11y.Bus.GetAddress >/dev/null; then
        echo "FAIL: the accessibility bus (at-spi2-core) could not be started"
        echo "0 passed, 1 failed"
        exit 1
    fi
    "$ATSPI_PYTHON" "$HERE/e2e_live_net.py" "$PROGRAM"
    exit $?
fi

ATSPI_PYTHON=""
for candidate in python3 /usr/bin/python3; do
    if command -v "$candidate" >/dev/null &&
        "$candidate" -c 'import gi; gi.require_version("Atspi", "2.0"); from gi.repository import Atspi' \
            2>/dev/null; then
        ATSPI_PYTHON=$(command -v "$candidate")
        break
    fi
done
if [ -z "$ATSPI_PYTHON" ]; then
    echo "FAIL: no python3 with the AT-SPI bindings (python3-gi, gir1.2-atspi-2.0)"
    echo "0 passed, 1 failed"
    exit 1
fi
export ATSPI_PYTHON

WORK=$(mktemp -d)
# The server runs as the postgres account: its folder lies in the build's test
# folder in /tmp (a build folder in a private home would be closed to it).
export PG_DIR="${SKEDLOG_TEST_TMP:-/tmp/skedlog-tests-$(id -u)}/pg-e2e-live"
export PG_DIR2="$PG_DIR-other"
# The club's server listens here; the other club's is prepared two ports up.
export PG_PORT=${PG_PORT:-$((${SKEDLOG_TEST_PORT_BASE:-25400} + 63))}
export PG_SCRIPT="$HERE/../support/pg_server.sh"
trap 'for d in "$PG_DIR" "$PG_DIR2"; do bash "$PG_SCRIPT" stop "$d" >/dev/null 2>&1 || true; done; rm -rf "$WORK"' EXIT
export WORK
export XDG_RUNTIME_DIR="$WORK/run"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

timeout 900 dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" "$PROGRAM" "$CHECKINS" --inner
