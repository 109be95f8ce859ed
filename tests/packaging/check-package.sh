#!/usr/bin/env bash
# Builds the .deb from the build tree, unpacks it into a scratch root and
# checks what an installed program needs: its files, the links, the
# installation settings (a private conffile, no secrets), the maintainer
# scripts, the documentation and the desktop entry. The package is left in
# <build dir>/package for the lintian check.
# A package is made and checked again only when one of its inputs changed
# since it last passed: what the build installs, CPack's configuration and
# every file it names, the system's packages (dpkg-shlibdeps reads their
# versions), CMake and this script. rm -rf <build dir>/package forces it.
# usage: check-package.sh <build dir>
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "check-package: $*" >&2; exit 1; }

. "$(dirname "$0")/inputs.sh"
inputs=$( { package_inputs "$build" "$scratch"; sha256sum <"$0"; } | digest)
last=$(ls "$build"/package/veska_*.deb 2>/dev/null | head -1 || true)
if [ -n "$last" ] && passed_before "$build/package/checked" "$inputs"; then
  echo "check-package: $(basename "$last") ok (its inputs are unchanged since it last passed)"
  exit 0
fi

rm -rf "$build/package"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 \
  || { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$scratch"/out/veska_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "no veska_*.deb made"
mkdir -p "$build/package" && cp "$deb" "$build/package/"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
dpkg-deb -f "$deb" Package Depends >"$scratch/control"
grep -q '^Package: veska$' "$scratch/control" || fail "package name"
for dep in libqt6widgets6 libqt6serialport6 libmodbus5 libzip4 libssl3 fonts-open-sans; do
  grep -q "$dep" "$scratch/control" || fail "Depends lacks $dep"
done

for f in usr/lib/veska/veska usr/lib/veska/veska-cli etc/veska/veska.conf usr/lib/veska/template/template.stamp \
         usr/share/doc/veska/copyright usr/share/doc/veska/changelog.gz usr/share/doc/veska/examples/veska-log.service \
         usr/share/man/man1/veska.1.gz usr/share/man/man1/veska-cli.1.gz usr/share/bash-completion/completions/veska-cli \
         usr/lib/veska/template/Style/mainwindow.stylesheet usr/lib/veska/template/Style/popup.stylesheet \
         usr/lib/veska/template/Settings/default.txt usr/lib/veska/template/Images/veskaToolbarIcon.png \
         usr/share/applications/veska.desktop usr/share/icons/hicolor/scalable/apps/veska.svg; do
  [ -f "$root/$f" ] || fail "missing /$f"
done
for p in veska veska-cli; do
  [ -L "$root/usr/bin/$p" ] || fail "/usr/bin/$p is not a link"
  [ "$(readlink -f "$root/usr/bin/$p")" = "$(readlink -f "$root/usr/lib/veska/$p")" ] || fail "/usr/bin/$p points elsewhere"
done
[ -x "$root/usr/lib/veska/veska" ] || fail "veska is not executable"
# No user data in the package: settings.txt and Data/ are made per user.
[ ! -e "$root/usr/lib/veska/template/Settings/settings.txt" ] || fail "the package carries preferences"
[ ! -e "$root/usr/lib/veska/template/Data" ] || fail "the package carries a Data folder"

# The installation settings: no longer beside the programs, a conffile kept
# across upgrades, readable by root and the veska group only.
[ ! -e "$root/usr/lib/veska/veska.conf" ] || fail "veska.conf beside the programs"
dpkg-deb -e "$deb" "$scratch/control.d"
grep -qx /etc/veska/veska.conf "$scratch/control.d/conffiles" || fail "veska.conf is not a conffile"
# Shipped with placeholders; the override of postinst makes it 0640 root:veska.
[ "$(dpkg-deb -c "$deb" | awk '$6 == "./etc/veska/veska.conf" { print $2 }')" = "root/root" ] \
  || fail "veska.conf is not root's in the package"
grep -q 'addgroup --system --quiet veska' "$scratch/control.d/postinst" || fail "postinst makes no veska group"
grep -q 'dpkg-statoverride --update --add root veska 0640 "$conf"' "$scratch/control.d/postinst" \
  || fail "postinst sets no owner and mode for veska.conf"
grep -qE '^[^ ]+ [0-9a-f]{64}$' "$root/usr/lib/veska/template/template.stamp" || fail "template.stamp: $(cat "$root/usr/lib/veska/template/template.stamp")"
zcat "$root/usr/share/man/man1/veska-cli.1.gz" | grep -q 'autodetect' || fail "veska-cli's manual page lacks its commands"

# The example service names the packaged program and is one systemd accepts.
service=$root/usr/share/doc/veska/examples/veska-log.service
grep -q '^ExecStart=/usr/bin/veska-cli log ' "$service" || fail "the service's ExecStart"
if command -v systemd-analyze >/dev/null; then
  mkdir -p "$scratch/units"
  sed 's/^BindsTo=.*//; s/^After=dev-.*//' "$service" >"$scratch/units/veska-log.service"
  # The packaged path must exist for systemd; the unpacked program stands in.
  sed -i "s|^ExecStart=/usr/bin/veska-cli|ExecStart=$root/usr/lib/veska/veska-cli|" "$scratch/units/veska-log.service"
  SYSTEMD_LOG_LEVEL=warning systemd-analyze verify --man=no "$scratch/units/veska-log.service" >"$scratch/verify" 2>&1 \
    || { cat "$scratch/verify" >&2; fail "systemd-analyze verify rejects veska-log.service"; }
  if grep -v 'Failed to\|Unit .*not found\|dbus' "$scratch/verify" | grep -qi 'veska-log'; then
    cat "$scratch/verify" >&2; fail "systemd-analyze verify warns about veska-log.service"
  fi
fi

conf=$root/etc/veska/veska.conf
grep -qx 'programDirectory=~/.local/share/Veska' "$conf" || fail "veska.conf: programDirectory"
grep -qx 'templateDirectory=template' "$conf" || fail "veska.conf: templateDirectory"
for key in appKey appSecret refreshToken; do
  grep -qx "$key=" "$conf" || fail "veska.conf: $key must be an empty placeholder"
done
for key in publisherThumbprint ed25519PublicKey; do
  grep -q "^$key=" "$conf" || fail "veska.conf: no $key"
done

desktop=$root/usr/share/applications/veska.desktop
for line in 'Type=Application' 'Name=Veska' 'Exec=veska' 'Icon=veska' 'Terminal=false'; do
  grep -qx "$line" "$desktop" || fail "desktop entry lacks $line"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop entry does not validate"
fi

# The unpacked command-line program runs from its own folder.
"$root/usr/lib/veska/veska-cli" --help >"$scratch/help" || fail "veska-cli --help failed"
grep -q '^usage: veska-cli' "$scratch/help" || fail "veska-cli --help prints no usage"

echo "$inputs" >"$build/package/checked"
echo "check-package: $(basename "$deb") ok ($(dpkg-deb -c "$deb" | wc -l) entries)"
