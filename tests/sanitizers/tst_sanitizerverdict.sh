#!/usr/bin/env bash
# The sanitizer run fails when any preset fails, whichever it is.
set -u
source "$1/scripts/sanitizer-verdict.sh"
fail=0
check() { # preset tests count expected-status
    sanitizer_verdict "$1" "$2" "$3" 1 r t >/dev/null
    local got=$?
    if [ "$got" -ne "$4" ]; then
        echo "FAIL: $1 with tests status $2 and $3 reports gave $got, not $4"
        fail=1
    fi
}
check asan 0 0 0
check tsan 0 0 0
check asan 1 0 1
check asan 0 2 1
check tsan 1 0 1
check tsan 0 1 1
# The script itself takes the verdict's status.
grep -q 'sanitizer_verdict .*|| status=1' "$1/scripts/run-sanitizers.sh" || { echo "FAIL: run-sanitizers.sh ignores the verdict"; fail=1; }
exit $fail
