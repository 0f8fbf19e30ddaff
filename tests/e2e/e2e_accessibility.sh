#!/usr/bin/env bash
# Runs the real program on its own session bus and X display with the Qt
# accessibility bridge on, and lets e2e_accessibility.py read and press its
# controls through AT-SPI, as a screen reader or UI automation would.
set -euo pipefail
PROGRAM="$1"
HERE=$(cd "$(dirname "$0")" && pwd)

if [ "${2:-}" = "--inner" ]; then
    # The bridge registers only when asked, or when told to always be on.
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 QT_QPA_PLATFORM=xcb
    # Start the accessibility bus before the program asks for it, so a missing
    # launcher shows up here rather than as a program nobody can see.
    if ! timeout 10 dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
        org.a11y.Bus.GetAddress >/dev/null; then
        echo "FAIL: the accessibility bus (at-spi2-core) could not be started"
        echo "0 passed, 1 failed"
        exit 1
    fi
    "$PROGRAM" &
    pid=$!
    trap 'kill $pid 2>/dev/null || true' EXIT
    timeout 45 "$ATSPI_PYTHON" "$HERE/e2e_accessibility.py"
    exit $?
fi

# Debian's python carries the AT-SPI bindings; one earlier on PATH may not.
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

# An ended session, and the one net that Net Selector offers.
sqlite3 "$DATA/net.db" <<'SQL'
INSERT INTO sessions (session, date, stime, etime, control, netname) VALUES
    ('21850A9', '03/05/2024', '14:07', '14:52', 'John Q. Public', 'Weekly Sunday Net');
INSERT INTO nets (name, Sced, purp, controller) VALUES
    ('Weekly Sunday Net', 'Sundays 8 PM', 'Weekly check-in net', 'John Q. Public');
SQL

timeout 60 dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" "$PROGRAM" --inner
