#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz, clang 16) and runs each for
# SECONDS on its seed corpus, several at once on the free cores, nice'd.
# New inputs go to build-fuzz/corpus/<target>, findings to
# build-fuzz/findings/<target>; the summary gives executions and crashes per
# target. Not part of the default test command.
#
#   scripts/run-fuzzers.sh 300                 every target, 5 minutes each
#   scripts/run-fuzzers.sh 60 fuzz_manifest    one target
#
# Installs what is missing first, clang 16 and its fuzzer runtime among it.
set -u
cd "$(dirname "$0")/.."
./scripts/install-deps.sh clang-16 libclang-rt-16-dev || exit 1
root=$(pwd)
seconds=${1:-60}
shift || true
parallel=${PARALLEL:-3}

cmake --preset fuzz >/dev/null || exit 1
nice cmake --build --preset fuzz --target fuzzers -j"${JOBS:-3}" || exit 1

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for f in tests/fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

out=$root/build-fuzz
run_one() {
    local t=$1
    mkdir -p "$out/corpus/$t" "$out/findings/$t"
    nice "$out/bin/$t" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$out/findings/$t/" "$out/corpus/$t" "$root/tests/fuzz/corpus/$t" \
        >"$out/findings/$t.log" 2>&1
    echo $? >"$out/findings/$t.rc"
}

running=0
for t in "${targets[@]}"; do
    run_one "$t" &
    running=$((running + 1))
    if [ $running -ge "$parallel" ]; then
        wait -n
        running=$((running - 1))
    fi
done
wait

status=0
printf '%-24s %14s %8s\n' target executions crashes
for t in "${targets[@]}"; do
    execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$out/findings/$t.log" | grep -o '[0-9]*$' | tail -1)
    crashes=$(find "$out/findings/$t" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
    rc=$(cat "$out/findings/$t.rc")
    [ "$crashes" -gt 0 ] || [ "$rc" -ne 0 ] && status=1
    printf '%-24s %14s %8s\n' "$t" "${execs:-?}" "$crashes"
done
exit $status
