#!/usr/bin/env bash
# Counts what the real program tells assistive software while a net is
# logged: the program, a small window manager and an AT-SPI listener
# (e2e_a11y_events.py) on their own X display and session bus.
set -euo pipefail
PROGRAM="$1"
HERE=$(cd "$(dirname "$0")" && pwd)

if [ "${2:-}" = "--inner" ]; then
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 QT_QPA_PLATFORM=xcb
    if ! timeout 10 dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
        org.a11y.Bus.GetAddress >/dev/null; then
        echo "FAIL: the accessibility bus (at-spi2-core) could not be started"
        echo "0 passed, 1 failed"
        exit 1
    fi
    # Keys reach the window the window manager makes active.
    openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
    wm=$!
    "$PROGRAM" >"$WORK/program.log" 2>&1 &
    pid=$!
    trap 'kill $pid $wm 2>/dev/null || true' EXIT
    timeout 90 "$ATSPI_PYTHON" "$HERE/e2e_a11y_events.py"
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

source "$(dirname "$0")/data_folder.sh"
export XDG_RUNTIME_DIR="$WORK/run"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export WORK

# The net Net Selector offers, and five more stations for a burst of check-ins.
sqlite3 "$DATA/net.db" <<'SQL'
INSERT INTO nets (name, Sced, purp, controller) VALUES
    ('Weekly Sunday Net', 'Sundays 8 PM', 'Weekly check-in net', 'John Q. Public');
INSERT INTO members (callsign, Name, location, current) VALUES
    ('WRBA001', 'Ann One', 'Boise', 1), ('WRBB002', 'Bob Two', 'Boise', 1), ('WRBC003', 'Cy Three', 'Boise', 0),
    ('WRBD004', 'Di Four', 'Boise', 0), ('WRBE005', 'Ed Five', 'Boise', 1);
SQL

timeout 120 dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" "$PROGRAM" --inner
