#!/usr/bin/env bash
# Runs lintian on the package check-package.sh left and fails on any error or
# warning (informational tags are listed, not counted).
# usage: check-lintian.sh <folder with veska_*.deb>
set -euo pipefail
deb=$(ls "$1"/veska_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { echo "check-lintian: no package in $1" >&2; exit 1; }
out=$(lintian --info --display-info --no-tag-display-limit "$deb" 2>&1 || true)
printf '%s\n' "$out"
if printf '%s\n' "$out" | grep -qE '^(E|W): '; then
    echo "check-lintian: $(basename "$deb") has errors or warnings" >&2
    exit 1
fi
echo "check-lintian: $(basename "$deb") clean"
