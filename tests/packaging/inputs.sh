# Sourced by the package and installer checks: a digest of what a check
# reads, so that a check whose inputs are unchanged since it last passed is
# not run again (as a build leaves an up-to-date object alone).

# The system's packages (the tools, libraries and data a check uses: dpkg's
# database names each one's version) and CMake.
system_inputs() {
    sha256sum </var/lib/dpkg/status
    command -v cmake
    cmake --version
}

# What `cmake --install` lays out from <build dir>, unstripped (stripping is a
# function of it), with modes and links; CPack's configuration and every file
# it names; the system's packages.
# usage: package_inputs <build dir> <scratch dir>
package_inputs() {
    local build=$1 stage=$2/stage
    DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
    (cd "$stage" && find . -printf '%P %y %m %l\n' | LC_ALL=C sort \
       && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum)
    rm -rf "$stage"
    grep -o '"/[^"]*"' "$build/CPackConfig.cmake" | tr -d '"' | tr ';' '\n' | LC_ALL=C sort -u \
        | while IFS= read -r f; do [ ! -f "$f" ] || sha256sum "$f"; done
    system_inputs
}

# The digest of standard input, and whether <record> holds it.
digest() { sha256sum | cut -d' ' -f1; }
passed_before() { [ -f "$1" ] && [ "$(cat "$1")" = "$2" ]; }
