#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz, clang 16) and runs each on its
# seed corpus, several at once on the free cores, nice'd. New inputs go to
# build-fuzz/corpus/<target>, findings to build-fuzz/findings/<target>; the
# summary gives per target the executions summed over its workers, their
# rate, the crashes and the corpus size. Not part of the default test command.
#
#   scripts/run-fuzzers.sh 300                     every target, 5 minutes each
#   scripts/run-fuzzers.sh 60 fuzz_manifest        one target
#   RUNS=10000000 WORKERS=4 scripts/run-fuzzers.sh 0 fuzz_registers
#                    four processes on one corpus until they have run 10 M
#                    inputs between them (a SECONDS above 0 also bounds the time)
#   scripts/run-fuzzers.sh merge [targets]         minimise build-fuzz/corpus/<target>
#                    into the seed corpus tests/fuzz/corpus/<target>
#
# PARALLEL targets run at once (default 3), each with WORKERS processes
# (default 1). Installs what is missing first, clang 16 and its fuzzer
# runtime among it.
# The whole script is read before it runs ({ ... }): an edit made while a
# long run goes on cannot change what the running script does.
{
set -u
cd "$(dirname "$0")/.."
./scripts/install-deps.sh clang-16 libclang-rt-16-dev || exit 1
root=$(pwd)
seconds=${1:-60}
shift || true
parallel=${PARALLEL:-3}
workers=${WORKERS:-1}
runs=${RUNS:-}

cmake --preset fuzz >/dev/null || exit 1
nice cmake --build --preset fuzz --target fuzzers -j"${JOBS:-3}" || exit 1

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for f in tests/fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

out=$root/build-fuzz

# Longest input per target. Without a bound libFuzzer grows inputs to 4 kB;
# where the code under test stops caring long before that, a bound keeps
# every input about as cheap as a useful one.
max_len() {
    case $1 in
    fuzz_bootloaderreply) echo 64 ;;   # a reply is a header and one byte
    fuzz_solar) echo 64 ;;             # a flag byte and seven doubles
    fuzz_registers) echo 512 ;;        # a block is at most 181 bytes, the rest one write's text
    fuzz_graphreader) echo 512 ;;      # a date, a header and a dozen rows, read in up to 32 pieces
    fuzz_simframer | fuzz_datarebuild | fuzz_settingsfiles | fuzz_settingsline | fuzz_zipnames)
        echo 1024 ;;                   # frames of up to 256 bytes, a score of rows, a file of settings
    *) echo 2048 ;;                    # a manifest with more note lines than allowed
    esac
}

if [ "$seconds" = merge ]; then
    for t in "${targets[@]}"; do
        mkdir -p "$out/corpus/$t"
        before=$(ls "$root/tests/fuzz/corpus/$t" | wc -l)
        nice "$out/bin/$t" -merge=1 -max_len="$(max_len "$t")" -timeout=10 -rss_limit_mb=2048 \
            "$root/tests/fuzz/corpus/$t" "$out/corpus/$t" >"$out/findings/$t.merge.log" 2>&1 || {
            echo "$t: merge failed, see $out/findings/$t.merge.log"
            exit 1
        }
        printf '%-24s %6s -> %6s files, %s\n' "$t" "$before" "$(ls "$root/tests/fuzz/corpus/$t" | wc -l)" \
            "$(du -sh "$root/tests/fuzz/corpus/$t" | cut -f1)"
    done
    exit 0
fi

run_one() {
    local t=$1 w limits=()
    mkdir -p "$out/corpus/$t" "$out/findings/$t"
    rm -f "$out/findings/$t".w*.log
    [ "$seconds" -gt 0 ] && limits+=(-max_total_time="$seconds")
    [ -n "$runs" ] && limits+=(-runs=$(((runs + workers - 1) / workers)))
    local start=$SECONDS
    for ((w = 1; w <= workers; w++)); do
        nice "$out/bin/$t" "${limits[@]}" -max_len="$(max_len "$t")" -print_final_stats=1 -timeout=10 \
            -rss_limit_mb=2048 -artifact_prefix="$out/findings/$t/" "$out/corpus/$t" "$root/tests/fuzz/corpus/$t" \
            >"$out/findings/$t.w$w.log" 2>&1 &
    done
    local rc=0
    for ((w = 1; w <= workers; w++)); do
        wait -n || rc=$?
    done
    echo $rc >"$out/findings/$t.rc"
    echo $((SECONDS - start)) >"$out/findings/$t.seconds"
}

if [ "$seconds" -le 0 ] && [ -z "$runs" ]; then
    echo "run-fuzzers: give SECONDS above 0, or RUNS" >&2
    exit 2
fi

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
printf '%-24s %7s %14s %10s %8s %14s\n' target workers executions 'per s' crashes corpus
for t in "${targets[@]}"; do
    execs=0
    for log in "$out/findings/$t".w*.log; do
        n=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
        execs=$((execs + ${n:-0}))
    done
    crashes=$(find "$out/findings/$t" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
    rc=$(cat "$out/findings/$t.rc")
    took=$(cat "$out/findings/$t.seconds")
    { [ "$crashes" -gt 0 ] || [ "$rc" -ne 0 ]; } && status=1
    corpus="$(ls "$out/corpus/$t" | wc -l) files"
    printf '%-24s %7s %14s %10s %8s %14s\n' "$t" "$workers" "$execs" "$((execs / (took > 0 ? took : 1)))" "$crashes" "$corpus"
done
exit $status
}
