#!/usr/bin/env bash
# Runs a whole net by keyboard alone with the Orca screen reader listening:
# the program, Orca and a small window manager (openbox) on their own X
# display and session bus; e2e_screen_reader.py presses the keys and reads
# what Orca says from its debug log.
set -euo pipefail
PROGRAM="$1"
HERE=$(cd "$(dirname "$0")" && pwd)

if [ "${2:-}" = "--inner" ]; then
    export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
    wm=$!
    if ! timeout 10 dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
        org.a11y.Bus.GetAddress >/dev/null; then
        echo "FAIL: the accessibility bus (at-spi2-core) could not be started"
        echo "0 passed, 1 failed"
        exit 1
    fi
    /usr/bin/python3 "$HERE/run_orca.py" "$WORK/orca.log" "$WORK/orca-prefs" >"$WORK/orca.out" 2>&1 &
    orca=$!
    trap 'kill $orca $wm 2>/dev/null; wait $orca 2>/dev/null; true' EXIT
    for _ in $(seq 150); do
        grep -q "SPEECH OUTPUT: 'Screen reader on" "$WORK/orca.log" 2>/dev/null && break
        if ! kill -0 $orca 2>/dev/null; then
            echo "FAIL: Orca did not start:"
            cat "$WORK/orca.out"
            echo "0 passed, 1 failed"
            exit 1
        fi
        sleep 0.2
    done
    "$PROGRAM" >"$WORK/program.log" 2>&1 &
    program=$!
    # Orca is waited for: the next run refuses to start beside it.
    trap 'kill $program $wm 2>/dev/null; kill $orca 2>/dev/null; wait $orca 2>/dev/null; true' EXIT
    timeout 150 python3 "$HERE/e2e_screen_reader.py" "$WORK/orca.log" "$DATA/net.db" "$WORK/attendance.pdf"
    exit $?
fi

# Orca refuses to start beside another Orca of the same user; say so plainly.
if pgrep -u "$(id -u)" -x orca >/dev/null; then
    echo "FAIL: another Orca is running for this user; the screen-reader run needs its own"
    echo "0 passed, 1 failed"
    exit 1
fi

source "$(dirname "$0")/data_folder.sh"
export XDG_RUNTIME_DIR="$WORK/run"
mkdir -p "$XDG_RUNTIME_DIR" "$WORK/orca-prefs"
chmod 700 "$XDG_RUNTIME_DIR"
export WORK DATA

# Two nets to pick from by ear, and a station known only from its license.
sqlite3 "$DATA/net.db" <<'SQL'
INSERT INTO nets (name, Sced, purp, controller) VALUES
    ('Tuesday Emergency Net', 'Tuesdays 7 PM', 'Drills', 'Ann Lee'),
    ('Weekly Sunday Net', 'Sundays 8 PM', 'Weekly check-in net', 'John Q. Public');
SQL
# Five more roster stations, checked in back to back.
sqlite3 "$DATA/net.db" "INSERT INTO members (callsign, Name, location, current) VALUES
    ('WRBA001', 'Ann One', 'Boise', 1), ('WRBB002', 'Bob Two', 'Boise', 1), ('WRBC003', 'Cy Three', 'Boise', 0),
    ('WRBD004', 'Di Four', 'Boise', 0), ('WRBE005', 'Ed Five', 'Boise', 1);"
sqlite3 "$DATA/fcc.db" "INSERT INTO EN (callsign, name, city, state, frn, status, code)
    VALUES ('WRZZ777', 'SMITH, ALICE', 'BOISE', 'ID', '0012345678', 'A', 'ZA');"

timeout 170 dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" "$PROGRAM" --inner
