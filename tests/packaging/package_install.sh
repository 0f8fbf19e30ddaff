#!/usr/bin/env bash
# Builds the Debian package from the build folder (cpack on the programs
# already built), unpacks it into a scratch root and checks it as installed:
# the desktop entry, metainfo, icons, manual page and systemd units are valid,
# and the unpacked program answers --help and --version and, started headless
# on a scratch data folder, finds its templates and help pages in
# ../share/skedlog, or says which file it could not find. lintian must find
# no error in the package; its warnings are shown.
set -euo pipefail
BUILD="$1"
VERSION="$2"
APP_ID="$3"
FCC_FILES="$4" # a folder with an EN.dat and HD.dat to import

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
checks=0
pass() { checks=$((checks + 1)); echo "ok: $*"; }
fail() { echo "FAIL: $*"; exit 1; }
# has FILE TEXT: the file holds the text (a fixed string)
has() { grep -qF -- "$2" "$1" || { echo "--- $1:"; cat "$1"; fail "no \"$2\" in $1"; }; }

# The package, with the name Debian's tools expect.
ARCH=$(dpkg --print-architecture)
DEB="$WORK/pkg/skedlog_${VERSION}_${ARCH}.deb"
(cd "$BUILD" && cpack -G DEB -B "$WORK/pkg" >"$WORK/cpack.log" 2>&1) || { cat "$WORK/cpack.log"; fail "cpack"; }
[ -f "$DEB" ] || { ls "$WORK/pkg"; fail "no $(basename "$DEB")"; }
pass "cpack made $(basename "$DEB")"

dpkg-deb -f "$DEB" Depends Section Maintainer >"$WORK/control"
# Computed from the linked libraries, plus the SQL driver plugin, which is not linked.
for dep in "libqt6sql6-sqlite" "libqt6core6 (>=" "libqt6widgets6 (>=" "libsqlite3-0 (>=" "libzip4 (>=" "libc6 (>="; do
    has "$WORK/control" "$dep"
done
has "$WORK/control" "Section: hamradio"
grep -qE '^Maintainer: .+ <[^@ ]+@[^@ ]+>$' "$WORK/control" || fail "no maintainer address in the control file"
pass "dependencies, section and maintainer"

ROOT="$WORK/root"
dpkg-deb -x "$DEB" "$ROOT"
PROGRAM="$ROOT/usr/bin/skedlog"
SHARE="$ROOT/usr/share/skedlog"
for f in usr/bin/skedlog usr/share/skedlog/net.db1 usr/share/skedlog/fcc1.db usr/share/skedlog/help/index.html \
    usr/share/skedlog/clublog.sql usr/share/skedlog/clublog-upgrade-2.sql \
    usr/share/skedlog/clublog-upgrade-service.sql usr/share/skedlog/clublog-grants.sql \
    "usr/share/applications/$APP_ID.desktop" "usr/share/metainfo/$APP_ID.metainfo.xml" \
    "usr/share/icons/hicolor/scalable/apps/$APP_ID.svg" usr/share/man/man1/skedlog.1.gz \
    usr/lib/systemd/user/skedlog-fcc-import.service usr/lib/systemd/user/skedlog-fcc-import.timer \
    usr/share/doc/skedlog/copyright usr/share/doc/skedlog/changelog.gz; do
    [ -f "$ROOT/$f" ] || fail "the package lacks /$f"
done
for size in 16 24 32 48 64 128 256; do
    png="$ROOT/usr/share/icons/hicolor/${size}x${size}/apps/$APP_ID.png"
    [ -f "$png" ] || fail "no ${size}x${size} icon"
    file "$png" | grep -qF "PNG image data, $size x $size" || fail "$(file "$png")"
done
file "$PROGRAM" | grep -q "stripped" && ! file "$PROGRAM" | grep -q "not stripped" || fail "$(file "$PROGRAM")"
pass "installed layout"

# The menu entry and the software centres' description.
desktop-file-validate "$ROOT/usr/share/applications/$APP_ID.desktop" >"$WORK/desktop.log" 2>&1 ||
    { cat "$WORK/desktop.log"; fail "desktop-file-validate"; }
[ -s "$WORK/desktop.log" ] && { cat "$WORK/desktop.log"; fail "desktop-file-validate has remarks"; }
has "$ROOT/usr/share/applications/$APP_ID.desktop" "Icon=$APP_ID"
has "$ROOT/usr/share/applications/$APP_ID.desktop" "Exec=skedlog"
appstreamcli validate --no-net "$ROOT/usr/share/metainfo/$APP_ID.metainfo.xml" >"$WORK/metainfo.log" 2>&1 ||
    { cat "$WORK/metainfo.log"; fail "appstreamcli validate"; }
has "$ROOT/usr/share/metainfo/$APP_ID.metainfo.xml" "<launchable type=\"desktop-id\">$APP_ID.desktop</launchable>"
has "$ROOT/usr/share/metainfo/$APP_ID.metainfo.xml" "<release version=\"$VERSION\""
pass "desktop entry and metainfo validate"

# The weekly update: after Saturday's file, caught up after a week switched
# off, tried again while the program has the data open, and not enabled by
# installing.
SERVICE="$ROOT/usr/lib/systemd/user/skedlog-fcc-import.service"
TIMER="$ROOT/usr/lib/systemd/user/skedlog-fcc-import.timer"
has "$SERVICE" "ExecStart=/usr/bin/skedlog --fcc-import weekly"
has "$SERVICE" "Type=oneshot"
has "$SERVICE" "Restart=on-failure"
has "$TIMER" "OnCalendar=Sun "
has "$TIMER" "Persistent=true"
has "$TIMER" "WantedBy=timers.target"
if find "$ROOT" -path '*wants*' | grep -q .; then fail "a unit is enabled by the package"; fi
if command -v systemd-analyze >/dev/null; then
    # Checked against the unpacked program: the installed path is not on this machine.
    mkdir -p "$WORK/units" "$WORK/runtime"
    chmod 700 "$WORK/runtime"
    sed "s#^ExecStart=/usr/bin/skedlog#ExecStart=$PROGRAM#" "$SERVICE" >"$WORK/units/skedlog-fcc-import.service"
    cp "$TIMER" "$WORK/units/"
    XDG_RUNTIME_DIR="$WORK/runtime" systemd-analyze verify --man=no "$WORK/units/skedlog-fcc-import.service" \
        "$WORK/units/skedlog-fcc-import.timer" >"$WORK/units.log" 2>&1 || { cat "$WORK/units.log"; fail "systemd-analyze verify"; }
    [ -s "$WORK/units.log" ] && { cat "$WORK/units.log"; fail "systemd-analyze verify has remarks"; }
    pass "systemd units verify"
else
    echo "note: systemd-analyze missing, the units are checked by their text only"
fi

# The command line a packager expects.
[ "$("$PROGRAM" --version)" = "skedlog $VERSION" ] || fail "--version says \"$("$PROGRAM" --version)\""
"$PROGRAM" --help >"$WORK/help.txt" 2>&1 || fail "--help exits $?"
for text in "Usage: skedlog" "--fcc-import weekly|full" "--states" "--skip-download" "LOCALAPPDATA" "XDG_DATA_HOME" \
    "SKEDLOG_EXTRA_CA_FILE" "skedlog(1)"; do
    has "$WORK/help.txt" "$text"
done
rc=0
"$PROGRAM" --no-such-option >/dev/null 2>"$WORK/unknown.txt" || rc=$?
[ "$rc" -eq 2 ] || fail "an unknown option exits $rc"
has "$WORK/unknown.txt" 'unknown option "--no-such-option"'
pass "--help, --version and an unknown option"

# The manual page renders without complaint and covers the command line.
MANWIDTH=80 MANPAGER=cat PAGER=cat man --warnings -l "$ROOT/usr/share/man/man1/skedlog.1.gz" \
    >"$WORK/man.txt" 2>"$WORK/man.err" || { cat "$WORK/man.err"; fail "man -l"; }
[ -s "$WORK/man.err" ] && { cat "$WORK/man.err"; fail "man reports problems"; }
for text in "skedlog - log the check-ins" "--fcc-import" "--states" "--skip-download" "EXIT STATUS" "LOCALAPPDATA" \
    "XDG_DATA_HOME" "SKEDLOG_EXTRA_CA_FILE" "net.db" "fcc.db" "net.cfg" "/usr/share/skedlog/net.db1" \
    "systemctl --user enable --now skedlog-fcc-import.timer" "Skedlog $VERSION"; do
    has "$WORK/man.txt" "$text"
done
pass "man -l renders the manual page"

# A scratch data folder with settings (so no Organization window waits for
# an answer) and no databases yet: the program must make them from the
# installed templates.
export LOCALAPPDATA="$WORK/local"
DATA="$LOCALAPPDATA/Skedlog"
mkdir -p "$DATA/download"
head -c 2817 /dev/zero >"$DATA/net.cfg"
put() { # offset text: a length-prefixed text of the settings record
    printf "\\$(printf '%03o' ${#2})%s" "$2" | dd of="$DATA/net.cfg" bs=1 seek="$1" conv=notrunc status=none
}
put 0 "Test Club"
put 2048 "$DATA/"
put 2304 "$DATA/export/"
put 2561 "$DATA/download/"

rc=0
SKEDLOG_STARTUP_PROBE=help timeout 60 "$PROGRAM" >"$WORK/start.out" 2>&1 || rc=$?
[ "$rc" -eq 0 ] || { cat "$WORK/start.out"; fail "the unpacked program exits $rc"; }
has "$WORK/start.out" "skedlog: main window shown"
# F1 on the main window: its check-in page, from the installed help folder.
has "$WORK/start.out" "skedlog: help page $SHARE/help/checkins.html"
cmp -s "$DATA/net.db" "$SHARE/net.db1" || fail "net.db is not a copy of the installed template"
cmp -s "$DATA/fcc.db" "$SHARE/fcc1.db" || fail "fcc.db is not a copy of the installed template"
pass "started headless, found the templates and help pages in share/skedlog"

# The scheduled update's command: a full import starts from the installed
# empty license database.
cp "$FCC_FILES"/EN.dat "$FCC_FILES"/HD.dat "$DATA/download/"
rc=0
timeout 60 "$PROGRAM" --fcc-import full --skip-download >"$WORK/import.out" 2>&1 || rc=$?
[ "$rc" -eq 0 ] || { cat "$WORK/import.out"; fail "the import exits $rc"; }
has "$WORK/import.out" "Processed  3 records, out of 3 total"
pass "--fcc-import full from the installed layout"

# Without its template the program says which file it misses and where it looked.
rm "$SHARE/fcc1.db"
rc=0
timeout 60 "$PROGRAM" --fcc-import full --skip-download >"$WORK/missing.out" 2>&1 || rc=$?
[ "$rc" -eq 1 ] || { cat "$WORK/missing.out"; fail "the import without fcc1.db exits $rc"; }
has "$WORK/missing.out" "Cannot find the program's file fcc1.db"
has "$WORK/missing.out" "$ROOT/usr/bin/"
has "$WORK/missing.out" "$SHARE/"
pass "a missing template is named"

# Debian's own checks: an error fails, warnings and notes are shown.
if command -v lintian >/dev/null; then
    rc=0
    lintian --display-info --fail-on error "$DEB" >"$WORK/lintian.txt" 2>&1 || rc=$?
    grep -v "running with root privileges" "$WORK/lintian.txt" || true
    grep -q "^E: " "$WORK/lintian.txt" && fail "lintian reports errors"
    [ "$rc" -eq 0 ] || fail "lintian exits $rc"
    pass "lintian finds no error"
else
    fail "lintian missing (scripts/setup.sh installs it)"
fi

echo "$checks passed, 0 failed"
