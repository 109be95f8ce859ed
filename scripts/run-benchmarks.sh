#!/usr/bin/env bash
# Builds and runs every benchmark target and prints their figures. A
# benchmark that fails is reported and the others still run; the status is 1
# when any failed. Each runs in a session of its own, ended afterwards, so a
# benchmark that dies leaves no simulator behind.
#   scripts/run-benchmarks.sh [benchmark arguments]
set -uo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --test || exit 1
[ -f build/build.ninja ] || cmake --preset default >/dev/null || exit 1
cmake --build --preset default >/dev/null || { echo "run-benchmarks: the build failed" >&2; exit 1; }
export TORVA_SIM=$PWD/build/bin/torva-sim
export PTYPARITY_DIR=$(mktemp -d)
# Benchmarks of screens draw offscreen when there is no display.
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || export QT_QPA_PLATFORM=offscreen
session=
end_session() { [ -n "$session" ] && kill -TERM -- "-$session" 2>/dev/null; sleep 0.2; [ -n "$session" ] && kill -KILL -- "-$session" 2>/dev/null; session=; }
trap 'end_session; rm -rf "$PTYPARITY_DIR"' EXIT
trap 'exit 130' INT TERM

failed=()
benches=(build/bin/bench_*)
[ -e "${benches[0]}" ] || { echo "run-benchmarks: no bench_* built (libbenchmark-dev missing?)" >&2; exit 1; }
for b in "${benches[@]}"; do
    name=$(basename "$b")
    echo "== $name"
    setsid "$b" "$@" &
    session=$!
    wait "$session"
    rc=$?
    end_session
    if [ $rc -ne 0 ]; then
        echo "== $name FAILED (status $rc)"
        failed+=("$name")
    fi
done
echo "== ${#benches[@]} benchmarks, ${#failed[@]} failed${failed:+: ${failed[*]}}"
[ ${#failed[@]} -eq 0 ]
