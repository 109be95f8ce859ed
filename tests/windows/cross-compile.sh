#!/usr/bin/env bash
# Compiles, for Windows, every source file of src/ and tools/ that has a
# Windows branch (Q_OS_WIN or _WIN32), with the build's warnings, as errors.
# The headers of Qt, libmodbus and OpenSSL are this machine's, searched after
# MinGW's own.
# The compiles are a small Ninja build of their own in <build dir>/windows-check:
# a file is compiled again only when it, a header it includes (MinGW's and
# Qt's too), the compiler or the flags changed since it last compiled clean,
# so an unchanged tree is checked in a moment and a changed one as a build
# would be. A file that fails is compiled again at the next run.
# usage: cross-compile.sh <x86_64-w64-mingw32-g++> <source dir> <build dir>
set -euo pipefail
cxx=$1 src=$2 build=$3
qt=$(dirname "$(find /usr/include -maxdepth 3 -type d -name QtCore -path '*qt6*' | head -1)")
[ -d "$qt" ] || { echo "cross-compile: no Qt 6 headers" >&2; exit 1; }
command -v ninja >/dev/null || { echo "cross-compile: no ninja" >&2; exit 1; }
mapfile -t files < <(cd "$src" && { grep -rlE '^\s*#\s*if(def)?.*(Q_OS_WIN|_WIN32)' src tools --include='*.cpp'
                                      find src tools -name '*_win.cpp'; } | sort -u)
[ ${#files[@]} -gt 0 ] || { echo "cross-compile: no file with a Windows branch found" >&2; exit 1; }
flags=(-std=c++20 -fsyntax-only -Wall -Wextra -Wshadow -pedantic -Wold-style-cast -Wnon-virtual-dtor
       -Woverloaded-virtual -Wcast-qual -Werror -DQT_NO_CAST_FROM_ASCII -DQT_NO_CAST_TO_ASCII
       -I"$src/src" -I"$build/generated" -I"$src/tools/veska-cli" -I"$src/tools/torva-sim")
for m in QtCore QtGui QtWidgets QtNetwork QtSerialPort QtSvg; do flags+=(-idirafter "$qt/$m"); done
flags+=(-idirafter "$qt" -idirafter /usr/include/modbus -idirafter /usr/include -idirafter /usr/include/x86_64-linux-gnu)

work=$build/windows-check
mkdir -p "$work"
# Ninja's own quoting: a space, a colon and a dollar are escaped with a dollar.
esc() { local s=${1//\$/\$\$}; s=${s// /\$ }; printf '%s' "${s//:/\$:}"; }
quoted=$(printf '%q ' "${flags[@]}")
{
    echo "rule cross"
    # The stamp goes first so that a file that fails now is not taken for checked.
    echo "  command = rm -f \$out && $(printf '%q' "$cxx") ${quoted//\$/\$\$}-MD -MF \$out.d -MT \$out \$in && touch \$out"
    echo "  depfile = \$out.d"
    echo "  deps = gcc"
    echo "  description = $cxx \$in"
    for f in "${files[@]}"; do
        echo "build $(esc "$f.ok"): cross $(esc "$src/$f") | $(esc "$(command -v "$cxx")")"
    done
} >"$work/build.ninja.new"
mv "$work/build.ninja.new" "$work/build.ninja"

jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 4 ] || jobs=4
status=0
ninja -C "$work" -k 0 -j "$jobs" >"$work/ninja.log" 2>&1 || status=1
for f in "${files[@]}"; do
    if [ -f "$work/$f.ok" ]; then echo "ok      $f"; else echo "FAILED  $f"; fi
done
# What ninja compiled, and the compiler's words on each file that failed.
grep -v '^ninja: ' "$work/ninja.log" || true
exit $status
