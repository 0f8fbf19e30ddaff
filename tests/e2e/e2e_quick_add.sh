#!/usr/bin/env bash
# Checks stations in through the real program's quick-search box: a roster
# entry found by typing part of its call sign, and a station known only from
# the license table. The rows are read back from net.db with sqlite3.
set -euo pipefail
PROGRAM="$1"

if [ "${2:-}" = "--inner" ]; then
    source "$(dirname "$0")/main_window.sh"
    # Part of a roster call sign: the box completes it, Enter checks it in.
    xdotool type --delay 50 "wrxy"
    xdotool key Return
    # A licensed station not on the roster: checked in and added, with a notice.
    xdotool key ctrl+a
    xdotool type --delay 50 "wrzz777"
    xdotool key Return
    n=$(timeout 20 xdotool search --sync --onlyvisible --name "^Skedlog\$" | head -n 1)
    xdotool windowfocus --sync "$n"
    xdotool key Return
    for _ in $(seq 50); do
        [ "$(sqlite3 "$DATA/net.db" "SELECT count(*) FROM checkin")" = 2 ] && break
        sleep 0.2
    done
    exit 0
fi

source "$(dirname "$0")/data_folder.sh"

sqlite3 "$DATA/net.db" <<'SQL'
INSERT INTO sessions (session, date, stime, control, netname) VALUES
    ('21850A9', '03/05/2024', '14:07', 'John Q. Public', 'Weekly Sunday Net');
SQL
sqlite3 "$DATA/fcc.db" "INSERT INTO EN (callsign, name, city) VALUES ('WRZZ777', 'SMITH, ALICE', 'BOISE');"

timeout 90 xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" "$PROGRAM" --inner

got=$(sqlite3 -separator '|' "$DATA/net.db" \
    "SELECT callsign, name, location, member, session, date FROM checkin ORDER BY seq, rowid")
want=$'WRXY456|Mary Jones|Reno|0|21850A9|03/05/2024\nWRZZ777|Smith, Alice|Boise|0|21850A9|03/05/2024'
if [ "$got" != "$want" ]; then
    printf 'check-ins:\n%s\nexpected:\n%s\n' "$got" "$want"
    exit 1
fi
[ "$(sqlite3 "$DATA/net.db" "SELECT Name FROM members WHERE callsign = 'WRZZ777'")" = "Smith, Alice" ]
echo "1 passed, 0 failed"
