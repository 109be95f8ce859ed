#!/usr/bin/env bash
# The fault soak: builds the default preset and runs soak_faults for MINUTES
# (the application offscreen at its production timings, torva-sim in TSB,
# faults injected at random through the simulator's control channel and the
# file system). It prints the faults as they come, then a table of the
# checks and one line "SOAK-JSON {...}"; the status is 0 only when every
# check holds. The data folder, the error logs and the JSON are kept in
# build/soak-last. Not part of the default test command.
#
#   scripts/run-soak.sh 30            half an hour, a seed of its choosing (printed)
#   scripts/run-soak.sh 3 424242      three minutes with that seed
set -u
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --test || exit 1
minutes=${1:-30}
seed=${2:-}

cmake --preset default >/dev/null || exit 1
nice cmake --build build -j"${JOBS:-3}" --target soak_faults || exit 1

build=$(pwd)/build
mkdir -p "$build/ptyparity"
# The simulator environment of the tests (tests/CMakeLists.txt).
export QT_QPA_PLATFORM=offscreen
export TORVA_SIM=$build/bin/torva-sim
export LD_PRELOAD=$build/lib/libptyparity.so
export PTYPARITY_DIR=$build/ptyparity

args=(--minutes "$minutes" --keep "$build/soak-last")
[ -n "$seed" ] && args+=(--seed "$seed")
start=$(date +%s)
# A program that hangs (its window's thread, or a worker it waits for at
# close) ends here instead of waiting for ever.
limit=$(awk -v m="$minutes" 'BEGIN { printf "%d", m * 60 + 300 }')
timeout --kill-after=30 "$limit" "$build/bin/soak_faults" "${args[@]}"
status=$?
[ $status -eq 124 ] || [ $status -eq 137 ] && echo "run-soak: FAILED: soak_faults did not end within $limit s (a hang)"
echo "run-soak: wall time $(( $(date +%s) - start )) s, status $status"
exit $status
