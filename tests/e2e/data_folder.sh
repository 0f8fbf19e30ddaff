# Sourced by the end-to-end scripts: a private data folder for the program
# in PROGRAM, with fresh copies of its template databases and a settings
# file that needs no Organization window. Sets WORK, LOCALAPPDATA and DATA;
# WORK is removed on exit.
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export LOCALAPPDATA="$WORK/local"
export DATA="$LOCALAPPDATA/Skedlog"
mkdir -p "$DATA"
TEMPLATES=$(dirname "$PROGRAM")
cp "$TEMPLATES/net.db1" "$DATA/net.db"
cp "$TEMPLATES/fcc1.db" "$DATA/fcc.db"

# Settings with a database folder: a 2817-byte record of length-prefixed texts.
head -c 2817 /dev/zero > "$DATA/net.cfg"
put() { # offset text
    printf "\\$(printf '%03o' ${#2})%s" "$2" | dd of="$DATA/net.cfg" bs=1 seek="$1" conv=notrunc status=none
}
put 0 "Test Club"
put 2048 "$DATA/"
put 2304 "$DATA/export/"
put 2561 "$DATA/download/"

# Two roster entries every script uses.
sqlite3 "$DATA/net.db" "INSERT INTO members (callsign, Name, location, current) VALUES
    ('WRAB123', 'John Smith', 'Austin', 1), ('WRXY456', 'Mary Jones', 'Reno', 0);"
