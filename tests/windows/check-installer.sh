#!/usr/bin/env bash
# Generates the NSIS installer script with CPack and compiles it with
# makensis: its commands (veska.conf only when none exists, the program
# directory's rights) must be ones NSIS accepts. The programs packed are this
# machine's; only the script is checked, without the Linux-only /etc file
# (only the default component is installed; NSIS allows no absolute path).
# usage: check-installer.sh <build dir>
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if ! cpack --config "$build/CPackConfig.cmake" -G NSIS -B "$scratch/out" \
        -D CPACK_INSTALL_CMAKE_PROJECTS="$build;Veska;Unspecified;/" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    find "$scratch/out" -name 'NSISOutput.log' -exec tail -40 {} \; >&2
    echo "check-installer: the installer script did not compile" >&2
    exit 1
fi
script=$(find "$scratch/out" -name project.nsi | head -1)
[ -n "$script" ] || { echo "check-installer: no project.nsi" >&2; exit 1; }
for line in 'IfFileExists "$INSTDIR\veska.conf"' 'icacls' 'veska.ico'; do
    grep -qF "$line" "$script" || { echo "check-installer: the script lacks $line" >&2; exit 1; }
done
echo "check-installer: $(ls "$scratch"/out/*.exe | xargs -n1 basename) compiled"
