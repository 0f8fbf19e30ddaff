#!/usr/bin/env bash
# First start of the real program with the argument NEW on an empty data
# folder: the reset notice, then the Organization window; closing it without
# saving gives the warning and exit code 5, and leaves the three data files.
set -euo pipefail
PROGRAM="$1"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export LOCALAPPDATA="$WORK/local"
mkdir -p "$LOCALAPPDATA"
DATA="$LOCALAPPDATA/Skedlog"

run() {
    "$PROGRAM" NEW &
    local pid=$!
    # The reset notice comes first.
    xdotool search --sync --onlyvisible --name "^Skedlog$" windowfocus --sync key Return
    # Then the Organization window; Escape closes it without saving.
    local org
    org=$(timeout 20 xdotool search --sync --onlyvisible --name "^Organization$" | head -n 1)
    echo "organization window: $org"
    xdotool windowfocus --sync "$org" key Escape
    # The warning ends the program whichever button is pressed.
    xdotool search --sync --onlyvisible --name "^Warning$" windowfocus --sync key Return
    local rc=0
    wait "$pid" || rc=$?
    echo "exit code: $rc"
    [ "$rc" -eq 5 ]
}
export -f run
export PROGRAM
timeout 60 xvfb-run -a -s "-screen 0 1600x1000x24" bash -c run

for f in net.db fcc.db net.cfg; do
    [ -f "$DATA/$f" ] || { echo "missing $DATA/$f"; exit 1; }
done
[ "$(stat -c %s "$DATA/net.cfg")" -eq 2817 ] || { echo "net.cfg has the wrong size"; exit 1; }
sqlite3 "$DATA/net.db" "SELECT count(*) FROM members" | grep -qx 0
sqlite3 "$DATA/fcc.db" "SELECT count(*) FROM EN" | grep -qx 0
echo "1 passed, 0 failed"
