#!/usr/bin/env bash
# Builds and runs every benchmark target; prints their figures.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
export TORVA_SIM=$PWD/build/bin/torva-sim
export PTYPARITY_DIR=$(mktemp -d)
trap 'rm -rf "$PTYPARITY_DIR"' EXIT
for b in build/bin/bench_*; do
  echo "== $(basename "$b")"
  "$b" "$@"
done
