#!/usr/bin/env bash
# Fails, naming the files, when a C++ source of the project is not laid out as
# .clang-format says. `scripts/check_format.sh --fix` rewrites them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
    clang-format -i "${files[@]}"
    exit 0
fi
bad=$(clang-format --dry-run "${files[@]}" 2>&1 | grep -oE '^[^:]+:[0-9]+:[0-9]+: warning' | cut -d: -f1 | sort -u || true)
if [ -n "$bad" ]; then
    echo "FAIL: not formatted as .clang-format says (run scripts/check_format.sh --fix):"
    echo "$bad"
    exit 1
fi
echo "format check: ${#files[@]} files as .clang-format says"
