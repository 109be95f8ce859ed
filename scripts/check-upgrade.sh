#!/usr/bin/env bash
# The package's upgrade and purge, in a throwaway Debian root that this script
# makes with debootstrap (never the machine's own /usr). Needs root and a
# Debian mirror. It builds two packages from the build tree: the current one
# and a "newer build" (the same build, version + .1), then in the root:
#   install the current package, edit /etc/veska/veska.conf as a site would,
#   install the newer one: the edit is kept, the mode stays 0640 root:veska;
#   a user's program directory gets the newer template's style sheet, and
#   keeps its settings; purge: /etc/veska goes, the user's data stays.
# The programs themselves are not run there, so their libraries are not
# installed (dpkg --force-depends).
#   scripts/check-upgrade.sh [ROOT]     ROOT: where to make the throwaway root
#                                       (default /tmp/veska-upgrade-root, removed after)
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
[ "$(id -u)" -eq 0 ] || { echo "check-upgrade: run as root (debootstrap and chroot need it)" >&2; exit 1; }
./scripts/install-deps.sh --test debootstrap >/dev/null
root=${1:-/tmp/veska-upgrade-root}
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

step "two packages from the build tree"
[ -f build/build.ninja ] || cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
version=$(sed -n 's/^project(Veska VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
cpack --config build/CPackConfig.cmake -G DEB -B "$work/old" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
# The newer build: a changed style sheet and a higher version.
cp -r build/bin/Style "$work/Style.orig"
echo "/* newer build */" >>build/bin/Style/popup.stylesheet
cpack --config build/CPackConfig.cmake -G DEB -B "$work/new" -D CPACK_PACKAGE_VERSION="$version.1" \
    >"$work/cpack.log" 2>&1 || { cp "$work/Style.orig"/* build/bin/Style/; cat "$work/cpack.log"; fail "cpack (newer)"; }
cp "$work/Style.orig"/* build/bin/Style/
old=$(ls "$work"/old/veska_*.deb) new=$(ls "$work"/new/veska_*.deb)
echo "$(basename "$old") -> $(basename "$new")"

step "a throwaway Debian root in $root"
rm -rf "$root"
debootstrap --variant=minbase --include=adduser bookworm "$root" http://deb.debian.org/debian >"$work/debootstrap.log" 2>&1 \
    || { tail -20 "$work/debootstrap.log"; fail "debootstrap"; }
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }
cp "$old" "$new" "$root/tmp/"
# Owners by the root's own user and group names.
mode_of() { in_root stat -c '%a %U %G' "$1"; }

step "install $(basename "$old")"
in_root dpkg -i --force-depends "/tmp/$(basename "$old")" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "install"; }
conf=$root/etc/veska/veska.conf
[ "$(mode_of /etc/veska/veska.conf)" = "640 root veska" ] || fail "veska.conf is $(mode_of /etc/veska/veska.conf)"
in_root getent group veska >/dev/null || fail "no veska group"

step "a site's edit of /etc/veska/veska.conf, and a user's program directory"
sed -i 's/^appKey=$/appKey=site-key-1234/' "$conf"
grep -qx 'appKey=site-key-1234' "$conf" || fail "the edit did not take"
in_root adduser --quiet --disabled-password --gecos '' ana >/dev/null
home=$root/home/ana/.local/share/Veska
# What the first start makes (prepareProgramDirectory): the template and its stamp.
mkdir -p "$home/Settings" "$home/Data/TX-7RXArvo_1234"
cp -r "$root/usr/lib/veska/template/." "$home/"
echo "instrumentList = TX-7RXArvo" >"$home/Settings/settings.txt"
echo "rows" >"$home/Data/TX-7RXArvo_1234/graphFile.txt"

step "install the newer build $(basename "$new")"
in_root dpkg -i --force-depends "/tmp/$(basename "$new")" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "upgrade"; }
grep -q "^Version: $version.1$" <(in_root dpkg -s veska) || fail "the newer version is not installed"
grep -qx 'appKey=site-key-1234' "$conf" || fail "the site's edit of veska.conf was lost"
[ "$(mode_of /etc/veska/veska.conf)" = "640 root veska" ] || fail "after the upgrade veska.conf is $(mode_of /etc/veska/veska.conf)"
grep -q 'newer build' "$root/usr/lib/veska/template/Style/popup.stylesheet" || fail "the newer template is not installed"
cmp -s "$root/usr/lib/veska/template/template.stamp" "$home/template.stamp" && fail "the template stamp did not change"
echo "kept: $(grep '^appKey=' "$conf"), $(mode_of /etc/veska/veska.conf); template stamp changed"

step "purge"
in_root dpkg --purge veska >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "purge"; }
[ ! -e "$conf" ] || fail "purge left $conf"
[ ! -e "$root/usr/lib/veska" ] || fail "purge left /usr/lib/veska"
[ -f "$home/Settings/settings.txt" ] && [ -f "$home/Data/TX-7RXArvo_1234/graphFile.txt" ] || fail "purge took the user's data"
in_root dpkg-statoverride --list /etc/veska/veska.conf >/dev/null && fail "purge left the stat override"
echo "check-upgrade: passed (upgrade keeps the site's veska.conf and its mode; purge keeps user data)"
