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
./scripts/install-deps.sh || exit 1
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
"$build/bin/soak_faults" "${args[@]}"
status=$?
echo "run-soak: wall time $(( $(date +%s) - start )) s, status $status"
exit $status
