#!/bin/bash
# The include check itself: over a small tree with one offence of each kind
# (and clean files beside them) it must fail and name exactly those lines.
set -u
here=$(cd "$(dirname "$0")" && pwd)
fixture=$here/../fixtures/layout
out=$(bash "$here/layout_includes.sh" "$fixture/src")
rc=$?
if [ $rc -ne 1 ]; then
    echo "the check exited $rc over the offending tree, not 1"
    exit 1
fi
diff -u "$fixture/expected.txt" <(printf '%s\n' "$out") || exit 1
echo "the check names every offence and nothing else"
