#!/usr/bin/env bash
# The main job: builds the native machines and runs every one of them over the
# built-in test signal, writing one WAV per showcase into the folder given
# (default: out/) and printing a summary line per machine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset native >/dev/null
cmake --build --preset native >/dev/null
build/native/bin/machine-host demo "${1:-out}"
