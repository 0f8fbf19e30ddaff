#!/usr/bin/env bash
# First start of the real program with the argument NEW on an empty data
# folder: the reset notice, then the Organization window; closing it without
# saving gives the warning and exit code 5, and leaves the three data files.
set -euo pipefail
PROGRAM="$1"

if [ "${2:-}" = "--inner" ]; then
    # Runs inside the virtual display.
    "$PROGRAM" NEW &
    pid=$!
    # Waits for the visible window with this exact title, then focuses it and
    # types the key until the window has gone (a key that arrives before the
    # window takes the focus is lost).
    press() {
        local w
        w=$(timeout 20 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1)
        [ -n "$w" ] || { echo "no window '$1'"; return 1; }
        echo "window '$1' shown: $w"
        for _ in $(seq 25); do
            xdotool windowfocus --sync "$w" 2>/dev/null || true
            xdotool key "$2"
            sleep 0.2
            xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
        done
        echo "window '$1' did not close"
        return 1
    }
    # The reset notice comes first, then the Organization window (Escape
    # closes it without saving), then the warning, which ends the program
    # whichever button is pressed.
    press Skedlog Return
    press Organization Escape
    press Warning Return
    rc=0
    wait "$pid" || rc=$?
    echo "exit code: $rc"
    [ "$rc" -eq 5 ]
    exit 0
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export LOCALAPPDATA="$WORK/local"
mkdir -p "$LOCALAPPDATA"
DATA="$LOCALAPPDATA/Skedlog"
timeout 90 xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" "$PROGRAM" --inner

for f in net.db fcc.db net.cfg; do
    [ -f "$DATA/$f" ] || { echo "missing $DATA/$f"; exit 1; }
done
[ "$(stat -c %s "$DATA/net.cfg")" -eq 2817 ] || { echo "net.cfg has the wrong size"; exit 1; }
[ "$(sqlite3 "$DATA/net.db" "SELECT count(*) FROM members")" = 0 ]
[ "$(sqlite3 "$DATA/fcc.db" "SELECT count(*) FROM EN")" = 0 ]
echo "1 passed, 0 failed"
