#!/usr/bin/env bash
# The package's installation, upgrade and purge, in a throwaway Debian root
# that this script makes with debootstrap (never the machine's own /usr).
# Needs root and a Debian mirror. It builds two packages from the build tree,
# the current one and a "newer build" (the same build, version + .1), and a
# stand-in for an earlier build that kept its settings in /usr/lib/veska.
# In the root, each installed with apt-get, which fetches the dependencies
# the package names:
#   the earlier layout untouched: the current package's placeholders replace it;
#   the earlier layout with a site's edit of /usr/lib/veska/veska.conf;
#   the current package: the edit moves to /etc/veska/veska.conf, 0640
#   root:veska; the programs start; a user in the veska group starts the
#   window, which makes the user's program directory from the template;
#   a site's edit of /etc/veska/veska.conf; the newer build: the edits are
#   kept, the mode stays; the user's next start brings the newer template's
#   style sheet and keeps the user's settings and data;
#   purge: /etc/veska goes, the user's data stays.
#   scripts/check-upgrade.sh [ROOT]     ROOT: where to make the throwaway root
#                                       (default /tmp/veska-upgrade-root, removed after)
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
[ "$(id -u)" -eq 0 ] || { echo "check-upgrade: run as root (debootstrap and chroot need it)" >&2; exit 1; }
./scripts/install-deps.sh --test debootstrap >/dev/null
root=${1:-/tmp/veska-upgrade-root}
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
work=$(mktemp -d)
cleanup() {
    [ -d "$work/Style.orig" ] && cp "$work/Style.orig"/* "$src/build/bin/Style/"
    for m in proc dev; do umount -l "$root/$m" 2>/dev/null || true; done
    [ -n "${KEEP:-}" ] || rm -rf "$root"
    rm -rf "$work"
}
trap cleanup EXIT
step() { echo "== $*"; }
fail() { echo "check-upgrade: FAILED: $*" >&2; exit 1; }

step "packages from the build tree"
[ -f build/build.ninja ] || cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
version=$(sed -n 's/^project(Veska VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
cpack --config build/CPackConfig.cmake -G DEB -B "$work/current" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
# The newer build: a changed style sheet and a higher version.
cp -r build/bin/Style "$work/Style.orig"
echo "/* newer build */" >>build/bin/Style/popup.stylesheet
cpack --config build/CPackConfig.cmake -G DEB -B "$work/newer" -D CPACK_PACKAGE_VERSION="$version.1" \
    >"$work/cpack.log" 2>&1 || { cp "$work/Style.orig"/* build/bin/Style/; cat "$work/cpack.log"; fail "cpack (newer)"; }
cp "$work/Style.orig"/* build/bin/Style/
# The earlier layout: veska.conf a plain file of the package in /usr/lib/veska.
earlier=$work/earlier
mkdir -p "$earlier/DEBIAN" "$earlier/usr/lib/veska"
cp build/packaging/veska.conf "$earlier/usr/lib/veska/veska.conf"
(cd "$earlier" && md5sum usr/lib/veska/veska.conf >DEBIAN/md5sums)
cat >"$earlier/DEBIAN/control" <<CONTROL
Package: veska
Version: 0.9
Architecture: $(dpkg --print-architecture)
Maintainer: Veska support <support@example.invalid>
Description: earlier layout of Veska's installation settings (check-upgrade)
CONTROL
dpkg-deb --root-owner-group --build "$earlier" "$work/veska_0.9.deb" >/dev/null
cur=$(ls "$work"/current/veska_*.deb) new=$(ls "$work"/newer/veska_*.deb)
echo "veska_0.9.deb (earlier layout) -> $(basename "$cur") -> $(basename "$new")"

step "a throwaway Debian root in $root"
rm -rf "$root"
debootstrap --variant=minbase --include=adduser bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 \
    || { tail -20 "$work/debootstrap.log"; fail "debootstrap"; }
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }
apt_in_root() {
    in_root DEBIAN_FRONTEND=noninteractive apt-get -y -q --no-install-recommends "$@" </dev/null >"$work/apt.log" 2>&1 \
        || { tail -40 "$work/apt.log"; return 1; }
}
cp "$work/veska_0.9.deb" "$cur" "$new" "$root/tmp/"
apt_in_root update || fail "apt-get update in the root"
# Owners by the root's own user and group names.
mode_of() { in_root stat -c '%a %U %G' "$1"; }
conf=$root/etc/veska/veska.conf
home=$root/home/ana/.local/share/Veska
# The window as user ana, offscreen, for a few seconds: long enough for the
# start-up's program directory work, which is done before the window shows.
start_window() {
    in_root runuser -u ana -- /usr/bin/env HOME=/home/ana QT_QPA_PLATFORM=offscreen \
        timeout -s KILL 8 veska >"$work/veska.log" 2>&1 || true
}

step "the earlier layout, untouched: the current package's own settings replace it"
apt_in_root install /tmp/veska_0.9.deb || fail "install the earlier layout"
apt_in_root install "/tmp/$(basename "$cur")" || fail "install over the earlier layout"
cmp -s build/packaging/veska.conf "$conf" || fail "an untouched earlier veska.conf was moved to /etc"
[ ! -e "$conf.dpkg-migrate" ] || fail "an untouched earlier veska.conf was kept aside"
apt_in_root purge veska || fail "purge"

step "the earlier layout, and a site's edit of /usr/lib/veska/veska.conf"
apt_in_root install /tmp/veska_0.9.deb || fail "install the earlier layout"
sed -i 's/^appKey=$/appKey=site-key-1234/' "$root/usr/lib/veska/veska.conf"

step "install $(basename "$cur") with its dependencies"
apt_in_root install "/tmp/$(basename "$cur")" || fail "install"
grep -q "^Version: $version$" <(in_root dpkg -s veska) || fail "$version is not installed"
[ ! -e "$root/usr/lib/veska/veska.conf" ] || fail "the old /usr/lib/veska/veska.conf is still there"
grep -qx 'appKey=site-key-1234' "$conf" || fail "the site's settings did not move to /etc/veska/veska.conf"
[ "$(mode_of /etc/veska/veska.conf)" = "640 root veska" ] || fail "veska.conf is $(mode_of /etc/veska/veska.conf)"
in_root getent group veska >/dev/null || fail "no veska group"
in_root veska --version | grep -q "^veska $version$" || fail "veska does not start"
in_root veska-cli --version >/dev/null || fail "veska-cli does not start"
echo "moved: $(grep '^appKey=' "$conf"), $(mode_of /etc/veska/veska.conf); veska and veska-cli start"

step "a user in the veska group starts the window: the program directory"
in_root adduser --quiet --disabled-password --gecos '' ana >/dev/null
in_root adduser --quiet ana veska
start_window
[ -f "$home/template.stamp" ] && [ -f "$home/Style/popup.stylesheet" ] && [ -d "$home/Data" ] \
    || { cat "$work/veska.log"; fail "the first start made no program directory in ~ana"; }
cmp -s "$root/usr/lib/veska/template/template.stamp" "$home/template.stamp" || fail "the user's template stamp is not the installed one"
grep -q 'cannot be read' "$work/veska.log" && { cat "$work/veska.log"; fail "the window could not read veska.conf"; }
# The user's own settings and data, which no upgrade may touch.
echo "instrumentList = TX-7RXArvo" >>"$home/Settings/settings.txt"
cp "$home/Settings/settings.txt" "$work/settings.before"
mkdir -p "$home/Data/TX-7RXArvo_1234"
echo "rows" >"$home/Data/TX-7RXArvo_1234/graphFile.txt"

step "a site's edit of /etc/veska/veska.conf, then the newer build $(basename "$new")"
sed -i 's/^appSecret=$/appSecret=site-secret-5678/' "$conf"
grep -qx 'appSecret=site-secret-5678' "$conf" || fail "the edit did not take"
apt_in_root install "/tmp/$(basename "$new")" || fail "upgrade"
grep -q "^Version: $version.1$" <(in_root dpkg -s veska) || fail "the newer version is not installed"
grep -qx 'appKey=site-key-1234' "$conf" && grep -qx 'appSecret=site-secret-5678' "$conf" \
    || fail "the site's edits of veska.conf were lost"
[ ! -e "$conf.dpkg-new" ] && [ ! -e "$conf.dpkg-dist" ] || fail "dpkg left a second veska.conf beside the site's"
[ "$(mode_of /etc/veska/veska.conf)" = "640 root veska" ] || fail "after the upgrade veska.conf is $(mode_of /etc/veska/veska.conf)"
grep -q 'newer build' "$root/usr/lib/veska/template/Style/popup.stylesheet" || fail "the newer template is not installed"
cmp -s "$root/usr/lib/veska/template/template.stamp" "$home/template.stamp" && fail "the template stamp did not change"

step "the user's next start brings the newer template"
start_window
cmp -s "$root/usr/lib/veska/template/template.stamp" "$home/template.stamp" \
    || { cat "$work/veska.log"; fail "the user's stamp is not the newer template's"; }
grep -q 'newer build' "$home/Style/popup.stylesheet" || fail "the user's style sheet is not the newer one"
cmp -s "$work/settings.before" "$home/Settings/settings.txt" || fail "the start changed the user's settings"
[ -f "$home/Data/TX-7RXArvo_1234/graphFile.txt" ] || fail "the start took the user's data"
echo "kept: appKey, appSecret, $(mode_of /etc/veska/veska.conf); the user's style sheet is the newer one, the settings the user's"

step "purge"
apt_in_root purge veska || fail "purge"
[ ! -e "$conf" ] || fail "purge left $conf"
[ ! -e "$root/usr/lib/veska" ] || fail "purge left /usr/lib/veska"
[ -f "$home/Settings/settings.txt" ] && [ -f "$home/Data/TX-7RXArvo_1234/graphFile.txt" ] || fail "purge took the user's data"
in_root dpkg-statoverride --list /etc/veska/veska.conf >/dev/null && fail "purge left the stat override"
echo "check-upgrade: passed (the earlier layout's settings move to /etc; upgrade keeps the site's veska.conf and its mode; the user's template follows; purge keeps user data)"
