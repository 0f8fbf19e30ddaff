#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing), then
# configures and builds into build/.
#
#   scripts/setup.sh           what building and running the program needs
#   scripts/setup.sh --tests   that, and what the test suite needs besides
set -euo pipefail
cd "$(dirname "$0")/.."

# The compiler, the libraries and their headers, the tools of the build, and
# what the program needs at run time (its fonts).
BUILD_PKGS=(qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libzip-dev libsqlite3-dev libpq-dev
            cmake ninja-build g++ pkg-config librsvg2-bin fonts-liberation)
# The tests: a headless X server and the tools that drive it, the
# accessibility bus and the Orca screen reader, a private PostgreSQL server
# (and Qt's driver for the tests' own admin connections), openssl for the
# test servers' certificates, the package checks, sqlite3 and the layout check.
TEST_PKGS=(sqlite3 xvfb xauth xdotool poppler-utils at-spi2-core python3-gi gir1.2-atspi-2.0 dbus-daemon
           openssl e2fsprogs orca openbox dpkg-dev file lintian desktop-file-utils appstream man-db systemd
           postgresql postgresql-client libqt6sql6-psql clang-format procps)
PKGS=("${BUILD_PKGS[@]}")
if [ "${1:-}" = "--tests" ]; then
    PKGS+=("${TEST_PKGS[@]}")
fi
missing=()
for p in "${PKGS[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" -DSKEDLOG_WERROR="${SKEDLOG_WERROR:-OFF}"
cmake --build build --parallel "$(nproc)"
