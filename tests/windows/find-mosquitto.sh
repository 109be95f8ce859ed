#!/usr/bin/env bash
# The publishing library's libmosquitto is found for a Windows build, where
# there is no pkg-config: configures a small project with the MinGW cross
# compiler and src/publish/mosquitto.cmake against two made-up prefixes,
#   vcpkg:  share/unofficial-mosquitto/ (the CMake package vcpkg's port installs)
#   plain:  include/mosquitto.h, lib/libmosquitto.dll.a and bin/mosquitto.dll only,
# and links a program that calls libmosquitto through what was found. The
# library is a stub DLL built here; Debian's mosquitto.h is the header.
# Not run again while its inputs (the lookup, the header, the compilers and
# CMake, this script) are unchanged since it last passed.
# usage: find-mosquitto.sh <x86_64-w64-mingw32-g++> <source dir> <build dir>
set -euo pipefail
cxx=$1 src=$2 record=$3/windows-check/find-mosquitto-passed
cc=${cxx%g++}gcc
[ -f /usr/include/mosquitto.h ] || { echo "find-mosquitto: no mosquitto.h (libmosquitto-dev)" >&2; exit 1; }
. "$(dirname "$0")/../packaging/inputs.sh"
inputs=$( { sha256sum <"$src/src/publish/mosquitto.cmake"; sha256sum </usr/include/mosquitto.h; sha256sum <"$0"
            command -v "$cxx" "$cc"; system_inputs; } | digest)
if passed_before "$record" "$inputs"; then
    echo "ok      vcpkg and plain prefixes (the inputs are unchanged since they last passed)"
    exit 0
fi
rm -f "$record"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The stub library and the two prefixes.
cat >"$scratch/stub.c" <<'C'
#include <mosquitto.h>
int mosquitto_lib_version(int *major, int *minor, int *revision)
{ *major = 2; *minor = 0; *revision = 0; return 2000000; }
C
mkdir -p "$scratch/include"
cp /usr/include/mosquitto.h "$scratch/include/"
"$cc" -shared -Dmosquitto_EXPORTS -I"$scratch/include" "$scratch/stub.c" -o "$scratch/mosquitto.dll" \
    -Wl,--out-implib,"$scratch/libmosquitto.dll.a"
for p in vcpkg plain; do
    mkdir -p "$scratch/$p/include" "$scratch/$p/lib" "$scratch/$p/bin"
    cp /usr/include/mosquitto.h "$scratch/$p/include/"
    cp "$scratch/libmosquitto.dll.a" "$scratch/$p/lib/"
    cp "$scratch/mosquitto.dll" "$scratch/$p/bin/"
done
mkdir -p "$scratch/vcpkg/share/unofficial-mosquitto"
cat >"$scratch/vcpkg/share/unofficial-mosquitto/unofficial-mosquitto-config.cmake" <<'CMAKE'
get_filename_component(_prefix "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
add_library(unofficial::mosquitto::mosquitto SHARED IMPORTED)
set_target_properties(unofficial::mosquitto::mosquitto PROPERTIES
  IMPORTED_LOCATION "${_prefix}/bin/mosquitto.dll"
  IMPORTED_IMPLIB "${_prefix}/lib/libmosquitto.dll.a"
  INTERFACE_INCLUDE_DIRECTORIES "${_prefix}/include")
CMAKE
# The plain prefix has no package: only the header and the library.

# The project: the publishing library's lookup, and a program using it.
mkdir -p "$scratch/project"
cat >"$scratch/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(FindMosquitto LANGUAGES C CXX)
include("$src/src/publish/mosquitto.cmake")
file(WRITE "\${CMAKE_BINARY_DIR}/found-by.txt" "\${VESKA_MOSQUITTO_FOUND_BY}")
add_executable(uses_mosquitto main.cpp)
target_link_libraries(uses_mosquitto PRIVATE veska_mosquitto)
CMAKE
cat >"$scratch/project/main.cpp" <<'CPP'
#include <mosquitto.h>
int main() { int a = 0, b = 0, c = 0; return mosquitto_lib_version(&a, &b, &c) == 2000000 ? 0 : 1; }
CPP

status=0
for p in vcpkg plain; do
    build=$scratch/build-$p
    # Windows as a MinGW build sees it: no pkg-config, only the prefix's files.
    if ! cmake -S "$scratch/project" -B "$build" -G Ninja --no-warn-unused-cli \
            -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
            -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON \
            -DCMAKE_FIND_ROOT_PATH="$scratch/$p" -DCMAKE_PREFIX_PATH=/ \
            -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY \
            -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY \
            >"$scratch/$p.log" 2>&1 \
       || ! cmake --build "$build" >>"$scratch/$p.log" 2>&1; then
        echo "FAILED  $p prefix"
        cat "$scratch/$p.log"
        status=1
        continue
    fi
    found=$(cat "$build/found-by.txt")
    case $p in
        vcpkg) want="CMake package unofficial-mosquitto" ;;
        plain) want="$scratch/plain/lib/libmosquitto.dll.a" ;;
    esac
    if [ "$found" = "$want" ]; then
        echo "ok      $p prefix: $found"
    else
        echo "FAILED  $p prefix: found by \"$found\", expected \"$want\""
        status=1
    fi
done
[ $status -ne 0 ] || { mkdir -p "${record%/*}" && echo "$inputs" >"$record"; }
exit $status
