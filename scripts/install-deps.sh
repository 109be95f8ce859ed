#!/usr/bin/env bash
# Installs what Veska needs to build and test, from Debian's packages.
#   scripts/install-deps.sh               what the build and the tests need
#   scripts/install-deps.sh PACKAGE...    that, and these besides (the fuzz
#                                         script asks for clang 16 this way)
set -euo pipefail

packages=(
  cmake g++ pkg-config ninja-build
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-svg-dev qt6-tools-dev-tools
  libqt6svg6 libqt6serialport6
  libmodbus-dev libzip-dev libssl-dev libgl-dev
  libbenchmark-dev
  fonts-open-sans librsvg2-bin desktop-file-utils
  libmosquitto-dev liberfa-dev
  mbpoll socat openssl g++-mingw-w64-x86-64 mosquitto mosquitto-clients
)
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

if ! command -v apt-get >/dev/null; then
  echo "install-deps: this script installs Debian's packages; install these by other means:"
  echo "  ${missing[*]}"
  exit 1
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "install-deps: missing packages; run as root:"
    echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
    exit 1
  fi
  echo "install-deps: installing the missing packages with sudo:"
  echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}"
  as_root=(sudo)
fi

export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
