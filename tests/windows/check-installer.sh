#!/usr/bin/env bash
# Generates the NSIS installer script with CPack and compiles it with
# makensis: its commands (veska.conf only when none exists and private, the
# program directory's rights) must be ones NSIS accepts. The programs packed are this
# machine's; only the script is checked, without the Linux-only /etc file
# (only the default component is installed; NSIS allows no absolute path).
# The files are packed uncompressed (makensis-stored.sh). The check is not run
# again while its inputs are unchanged since it last passed (the package's,
# ../packaging/inputs.sh).
# usage: check-installer.sh <build dir>
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
. "$here/../packaging/inputs.sh"
record=$build/windows-check/installer-passed
inputs=$( { package_inputs "$build" "$scratch"; sha256sum <"$0"; sha256sum <"$here/makensis-stored.sh"; } | digest)
if passed_before "$record" "$inputs"; then
    echo "check-installer: the installer script compiled (its inputs are unchanged since it last passed)"
    exit 0
fi
rm -f "$record"
if ! cpack --config "$build/CPackConfig.cmake" -G NSIS -B "$scratch/out" \
        -D CPACK_INSTALL_CMAKE_PROJECTS="$build;Veska;Unspecified;/" \
        -D CPACK_NSIS_EXECUTABLE="$here/makensis-stored.sh" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    find "$scratch/out" -name 'NSISOutput.log' -exec tail -40 {} \; >&2
    echo "check-installer: the installer script did not compile" >&2
    exit 1
fi
script=$(find "$scratch/out" -name project.nsi | head -1)
[ -n "$script" ] || { echo "check-installer: no project.nsi" >&2; exit 1; }
# veska.conf only when none exists; Users may change the program directory;
# veska.conf itself is for Administrators, SYSTEM and the group Veska Users
# only (inherited rights removed), and a failure to set that is said.
for line in 'IfFileExists "$INSTDIR\veska.conf"' \
            'icacls "$APPDATA\Veska" /grant *S-1-5-32-545:(OI)(CI)M' \
            'net localgroup "Veska Users" /add' \
            'icacls "$INSTDIR\veska.conf" /inheritance:r /grant:r *S-1-5-32-544:F *S-1-5-18:F "Veska Users:R"' \
            'StrCmp $0 0 veska_conf_private' 'veska.ico'; do
    grep -qF "$line" "$script" || { echo "check-installer: the script lacks $line" >&2; exit 1; }
done
mkdir -p "${record%/*}" && echo "$inputs" >"$record"
echo "check-installer: $(ls "$scratch"/out/*.exe | xargs -n1 basename) compiled"
