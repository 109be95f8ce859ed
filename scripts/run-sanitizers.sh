#!/usr/bin/env bash
# Builds the suite under AddressSanitizer with UndefinedBehaviorSanitizer
# (preset asan) and under ThreadSanitizer (preset tsan) and runs every test
# under each. An asan report fails its test; tsan reports are gathered from
# every process and sorted after the tests (see TSAN_OPTIONS below). The last
# lines say which presets passed. Not part of the default test command.
#
#   scripts/run-sanitizers.sh            both
#   scripts/run-sanitizers.sh asan       one of them
set -u
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --test || exit 1
root=$(pwd)
jobs=${JOBS:-3}
presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(asan tsan)

export QT_QPA_PLATFORM=offscreen
# A report ends the process with a failing status. AddressSanitizer and
# its LeakSanitizer write theirs into the preset's report folder, one file
# per process, so that the report of a child whose exit no test reads is not
# lost; the folder is listed below. UndefinedBehaviorSanitizer, a library of
# its own beside g++'s AddressSanitizer, cannot follow log_path and writes to
# stderr: the test's, or torva-sim's, which its harness shows, failing the
# test when the simulator did not end with status 0.
# LeakSanitizer is on: the suite leaks nothing, Qt's one-time allocations
# included (they stay reachable), so no leak is suppressed.
asan_options="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1"
ubsan_options="print_stacktrace=1:halt_on_error=1"
# The harness forks torva-sim and mbpoll: TSan must not end the child.
# Every process of the run (tests, the simulators and veska-cli they start)
# writes its reports to a file of its own in build-tsan/tsan-reports, so a
# child's report is not lost in a pipe; after the tests the reports are sorted
# (tests/sanitizers/tsan-reports.awk) and any with a side in our code fails
# the run. The processes go on after a report so that one run shows them all.
tsan_reports=$root/build-tsan/tsan-reports
export TSAN_OPTIONS="die_after_fork=0:halt_on_error=0:exitcode=0:history_size=7:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp:log_path=$tsan_reports/tsan:log_exe_name=1"

# The verdict of one preset: its summary line, and a failing status when its
# tests failed or it left reports (tsan's own failures included).
source "$root/scripts/sanitizer-verdict.sh"

status=0
summary=()
for preset in "${presets[@]}"; do
    echo "== $preset: configure and build"
    if ! cmake --preset "$preset" >/dev/null || ! nice cmake --build --preset "$preset" -j"$jobs"; then
        summary+=("$preset: build failed")
        status=1
        continue
    fi
    reports=$root/build-$preset/sanitizer-reports
    rm -rf "$reports" && mkdir -p "$reports"
    export ASAN_OPTIONS="$asan_options:log_path=$reports/asan:log_exe_name=1"
    export UBSAN_OPTIONS="$ubsan_options"
    echo "== $preset: tests"
    # A test that waits for a whole other program of ours (shots_mainwindow)
    # stretches that deadline by this much. Under ThreadSanitizer the grabber
    # takes eight to ten minutes instead of a few seconds: each PNG it saves
    # reads rows Qt's raster threads filled, and TSan weighs every such access
    # (races inside Qt, sorted below); Qt Test's per-function limit and
    # CTest's per-test limit follow.
    ctest_limit=()
    if [ "$preset" = tsan ]; then
        export VESKA_TEST_TIME_SCALE=20
        export QTEST_FUNCTION_TIMEOUT=1800000
        ctest_limit=(--timeout 3600)
    else
        export VESKA_TEST_TIME_SCALE=2
    fi
    if [ "$preset" = tsan ]; then
        rm -rf "$tsan_reports"
        mkdir -p "$tsan_reports"
    fi
    started=$SECONDS
    nice ctest --preset "$preset" -j"$jobs" "${ctest_limit[@]}"
    tests=$?
    found=$(find "$reports" -type f | sort)
    for file in $found; do
        echo "== report $file"
        cat "$file"
    done
    count=$(printf '%s' "$found" | grep -c . || true)
    if [ "$preset" = tsan ]; then
        echo "== tsan: reports ($(ls "$tsan_reports" | wc -l) file(s) in $tsan_reports)"
        shopt -s nullglob
        if ! awk -v root="$root" -f tests/sanitizers/tsan-reports.awk /dev/null "$tsan_reports"/*; then
            tests=1
        fi
    fi
    line=$(sanitizer_verdict "$preset" "$tests" "$count" "$((SECONDS - started))" "$reports" "$tsan_reports") || status=1
    summary+=("$line")
done
printf '%s\n' "${summary[@]}"
exit $status
