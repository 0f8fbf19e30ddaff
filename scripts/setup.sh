#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing), then
# configures and builds into build/.
set -euo pipefail
cd "$(dirname "$0")/.."

PKGS=(qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libzip-dev libsqlite3-dev sqlite3
      cmake ninja-build g++ xvfb xauth xdotool fonts-liberation poppler-utils
      at-spi2-core python3-gi gir1.2-atspi-2.0 dbus-daemon pkg-config openssl e2fsprogs orca openbox
      librsvg2-bin dpkg-dev file lintian desktop-file-utils appstream man-db systemd
      postgresql postgresql-client libqt6sql6-psql clang-format)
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
