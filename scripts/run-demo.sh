#!/usr/bin/env bash
# Builds Veska, starts a simulated control unit on a pseudo-terminal and
# watches it live. Stop with Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [ ! -f build/build.ninja ]; then
  cmake --preset default >/dev/null
fi
cmake --build --preset default --target torva-sim ptyparity veska-cli >/dev/null

bin=$root/build/bin
shim=$(ls "$root"/build/lib/libptyparity.so 2>/dev/null || true)
run=$(mktemp -d "${TMPDIR:-/tmp}/veska-demo.XXXXXX")
mkdir -p "$run/parity"
port=$run/torva-A

PTYPARITY_DIR=$run/parity "$bin/torva-sim" --link "$port" --model A >"$run/sim.out" 2>&1 &
sim=$!
trap 'kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null; rm -rf "$run"' EXIT INT TERM
for _ in $(seq 50); do [ -e "$port" ] && break; sleep 0.1; done

echo "Simulated TX-7RX Arvo on $port (factory settings: node 1, 19200, even, 1)"
PTYPARITY_DIR=$run/parity LD_PRELOAD=$shim "$bin/veska-cli" poll --port "$port" --model A --watch 1
