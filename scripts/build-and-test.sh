#!/usr/bin/env bash
# The README's test command: installs what is missing, configures, builds and
# runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --test
cmake --preset default
cmake --build --preset default
ctest --preset default
