#!/usr/bin/env bash
# Runs lintian on the package check-package.sh left and fails on any error or
# warning (informational tags are listed, not counted).
# A package found clean is not checked again while it, lintian, its settings
# and the system's packages (lintian's data) stay the same: check-package.sh keeps
# the very package while the package's inputs are unchanged.
# usage: check-lintian.sh <folder with veska_*.deb>
set -euo pipefail
deb=$(ls "$1"/veska_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { echo "check-lintian: no package in $1" >&2; exit 1; }
. "$(dirname "$0")/inputs.sh"
# Lintian's own settings, where a site or user has them, choose its tags too.
inputs=$( { sha256sum <"$deb"; sha256sum <"$0"; system_inputs
            cat /etc/lintianrc "${XDG_CONFIG_HOME:-$HOME/.config}/lintian/lintianrc" "$HOME/.lintianrc" 2>/dev/null || true
            env | grep '^LINTIAN_' || true; } | digest)
if passed_before "$1/lintian-clean" "$inputs"; then
    echo "check-lintian: $(basename "$deb") clean (unchanged since lintian last found it so)"
    exit 0
fi
rm -f "$1/lintian-clean"
out=$(lintian --info --display-info --no-tag-display-limit "$deb" 2>&1 || true)
printf '%s\n' "$out"
if printf '%s\n' "$out" | grep -qE '^(E|W): '; then
    echo "check-lintian: $(basename "$deb") has errors or warnings" >&2
    exit 1
fi
echo "$inputs" >"$1/lintian-clean"
echo "check-lintian: $(basename "$deb") clean"
