#!/usr/bin/env bash
# Builds the suite under AddressSanitizer with UndefinedBehaviorSanitizer
# (preset asan) and under ThreadSanitizer (preset tsan) and runs every test
# under each. A sanitizer report fails its test; the last lines say which
# presets passed. Not part of the default test command.
#
#   scripts/run-sanitizers.sh            both
#   scripts/run-sanitizers.sh asan       one of them
set -u
cd "$(dirname "$0")/.."
./scripts/install-deps.sh || exit 1
root=$(pwd)
jobs=${JOBS:-3}
presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(asan tsan)

export QT_QPA_PLATFORM=offscreen
# Reports go to stderr, where ctest's output on failure shows them, and
# end the process with a failing status.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The harness forks torva-sim and mbpoll: TSan must not end the child.
export TSAN_OPTIONS="die_after_fork=0:halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp"

status=0
summary=()
for preset in "${presets[@]}"; do
    echo "== $preset: configure and build"
    if ! cmake --preset "$preset" >/dev/null || ! nice cmake --build --preset "$preset" -j"$jobs"; then
        summary+=("$preset: build failed")
        status=1
        continue
    fi
    echo "== $preset: tests"
    if nice ctest --preset "$preset" -j"$jobs"; then
        summary+=("$preset: passed")
    else
        summary+=("$preset: failed (see the reports above)")
        status=1
    fi
done
printf '%s\n' "${summary[@]}"
exit $status
