#!/usr/bin/env bash
# An amateur net in the real program: a station found in the amateur license
# data is checked in and added to the roster in one stroke, whatever letter
# its call sign begins with; a GMRS licensee is not checked in there. The rows
# are read back from net.db with sqlite3.
set -euo pipefail
PROGRAM="$1"

if [ "${2:-}" = "--inner" ]; then
    source "$(dirname "$0")/main_window.sh"
    # Dismisses the notice the program shows next, and waits until it is gone.
    dismiss() {
        n=$(timeout 20 xdotool search --sync --onlyvisible --name "^Skedlog\$" | head -n 1)
        xdotool windowfocus --sync "$n"
        xdotool key Return
        for _ in $(seq 50); do
            xdotool search --onlyvisible --name "^Skedlog\$" >/dev/null || break
            sleep 0.1
        done
        xdotool windowfocus --sync "$w"
    }
    # An amateur licensee not on the roster: checked in and added.
    xdotool type --delay 50 "kd2xyz"
    xdotool key Return
    dismiss
    for _ in $(seq 50); do
        [ "$(sqlite3 "$DATA/net.db" "SELECT count(*) FROM checkin")" = 1 ] && break
        sleep 0.2
    done
    # A GMRS licensee on the amateur net: said so, not checked in.
    xdotool key ctrl+a
    xdotool type --delay 50 "wrzz777"
    xdotool key Return
    dismiss
    # Then one more amateur station, so that a late write of the GMRS one
    # would show.
    xdotool key ctrl+a
    xdotool type --delay 50 "n0qrp"
    xdotool key Return
    dismiss
    for _ in $(seq 50); do
        [ "$(sqlite3 "$DATA/net.db" "SELECT count(*) FROM checkin")" = 2 ] && break
        sleep 0.2
    done
    exit 0
fi

source "$(dirname "$0")/data_folder.sh"

sqlite3 "$DATA/net.db" <<'SQL'
INSERT INTO nets (name, Sced, purp, controller, service) VALUES
    ('Field Day Net', 'Saturdays', 'Field day', 'John Q. Public', 'Amateur');
INSERT INTO sessions (session, date, stime, control, netname) VALUES
    ('21850B1', '06/22/2024', '14:07', 'John Q. Public', 'Field Day Net');
SQL
sqlite3 "$DATA/fcc.db" <<'SQL'
INSERT INTO EN (callsign, name, city, status, code, class) VALUES
    ('KD2XYZ', 'RIVERA, ANA', 'ITHACA', 'A', 'HA', 'G'),
    ('N0QRP', 'OLSEN, ERIK', 'FARGO', 'A', 'HA', 'E'),
    ('WRZZ777', 'SMITH, ALICE', 'BOISE', 'A', 'ZA', NULL);
SQL

timeout 120 xvfb-run -a -s "-screen 0 1600x1000x24" bash "$0" "$PROGRAM" --inner

got=$(sqlite3 -separator '|' "$DATA/net.db" \
    "SELECT callsign, name, location, session, date FROM checkin ORDER BY seq, rowid")
want=$'KD2XYZ|Rivera, Ana|Ithaca|21850B1|06/22/2024\nN0QRP|Olsen, Erik|Fargo|21850B1|06/22/2024'
if [ "$got" != "$want" ]; then
    printf 'check-ins:\n%s\nexpected:\n%s\n' "$got" "$want"
    exit 1
fi
roster=$(sqlite3 -separator '|' "$DATA/net.db" "SELECT callsign, Name FROM members WHERE callsign IN ('KD2XYZ', 'N0QRP', 'WRZZ777') ORDER BY callsign")
if [ "$roster" != $'KD2XYZ|Rivera, Ana\nN0QRP|Olsen, Erik' ]; then
    printf 'roster:\n%s\n' "$roster"
    exit 1
fi
echo "1 passed, 0 failed"
