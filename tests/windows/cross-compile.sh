#!/usr/bin/env bash
# Compiles, for Windows, every source file of src/ and tools/ that has a
# Windows branch (Q_OS_WIN or _WIN32), with the build's warnings, as errors.
# The headers of Qt, libmodbus and OpenSSL are this machine's, searched after
# MinGW's own.
# usage: cross-compile.sh <x86_64-w64-mingw32-g++> <source dir> <build dir>
set -euo pipefail
cxx=$1 src=$2 build=$3
qt=$(dirname "$(find /usr/include -maxdepth 3 -type d -name QtCore -path '*qt6*' | head -1)")
[ -d "$qt" ] || { echo "cross-compile: no Qt 6 headers" >&2; exit 1; }
mapfile -t files < <(cd "$src" && { grep -rlE '^\s*#\s*if(def)?.*(Q_OS_WIN|_WIN32)' src tools --include='*.cpp'
                                      find src tools -name '*_win.cpp'; } | sort -u)
[ ${#files[@]} -gt 0 ] || { echo "cross-compile: no file with a Windows branch found" >&2; exit 1; }
flags=(-std=c++20 -fsyntax-only -Wall -Wextra -Wshadow -pedantic -Wold-style-cast -Wnon-virtual-dtor
       -Woverloaded-virtual -Wcast-qual -Werror -DQT_NO_CAST_FROM_ASCII -DQT_NO_CAST_TO_ASCII
       -I"$src/src" -I"$build/generated" -I"$src/tools/veska-cli" -I"$src/tools/torva-sim")
for m in QtCore QtGui QtWidgets QtNetwork QtSerialPort QtSvg; do flags+=(-idirafter "$qt/$m"); done
flags+=(-idirafter "$qt" -idirafter /usr/include/modbus -idirafter /usr/include -idirafter /usr/include/x86_64-linux-gnu)
status=0
for f in "${files[@]}"; do
    if "$cxx" "${flags[@]}" "$src/$f" 2>"$build/cross-compile.err"; then
        echo "ok      $f"
    else
        echo "FAILED  $f"
        cat "$build/cross-compile.err"
        status=1
    fi
done
exit $status
