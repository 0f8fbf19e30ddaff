#!/usr/bin/env bash
# Starts the accessibility bus (at-spi2-core) of this session bus, then runs
# the command: the toolkit's bridge turns on only once the bus is there.
set -euo pipefail
if ! timeout 10 dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress >/dev/null; then
    echo "FAIL: the accessibility bus (at-spi2-core) could not be started"
    exit 1
fi
exec "$@"
