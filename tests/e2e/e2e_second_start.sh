#!/usr/bin/env bash
# Two starts of the real program on one data folder: the second says that the
# logging data is already open and ends without touching the files; once the
# first was killed, its left-over lock is taken over and the program starts.
set -euo pipefail
PROGRAM="$1"

if [ "${2:-}" = "--inner" ]; then
    source "$(dirname "$0")/data_folder.sh"
    before=$(cd "$DATA" && sha1sum net.db fcc.db net.cfg)

    "$PROGRAM" 2>"$WORK/first.err" &
    first=$!
    timeout 20 xdotool search --sync --onlyvisible --name '^Skedlog v1.4.5$' >/dev/null

    "$PROGRAM" 2>"$WORK/second.err" &
    second=$!
    w=$(timeout 20 xdotool search --sync --onlyvisible --name '^Error$' | head -n 1)
    [ -n "$w" ] || { echo "the second start showed no message"; exit 1; }
    grep -q "already open in another Skedlog window" "$WORK/second.err" || { cat "$WORK/second.err"; exit 1; }
    for _ in $(seq 25); do
        xdotool windowfocus --sync "$w" 2>/dev/null || true
        xdotool key Return
        sleep 0.2
        kill -0 "$second" 2>/dev/null || break
    done
    rc=0
    wait "$second" || rc=$?
    echo "second start ended with $rc"
    [ "$rc" -ne 0 ]
    after=$(cd "$DATA" && sha1sum net.db fcc.db net.cfg)
    [ "$before" = "$after" ] || { echo "the second start touched the files"; exit 1; }

    # A program killed outright leaves its lock behind; the next start takes it over.
    kill -9 "$first"
    wait "$first" 2>/dev/null || true
    [ -f "$DATA/skedlog.lock" ] || { echo "no lock was left to take over"; exit 1; }
    "$PROGRAM" &
    third=$!
    timeout 20 xdotool search --sync --onlyvisible --name '^Skedlog v1.4.5$' >/dev/null || {
        echo "the start after the kill did not show the main window"; exit 1; }
    kill "$third"
    wait "$third" 2>/dev/null || true
    echo "1 passed, 0 failed"
    exit 0
fi

timeout 100 xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" "$PROGRAM" --inner
