#!/usr/bin/env bash
# Builds everything and runs every test: the Windows DLLs and tests under Wine,
# the native tests (including the bit-for-bit comparison of both builds), and
# the native tests again under the address and undefined-behaviour sanitizers,
# and the threaded tests under the thread sanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"

export WINEDEBUG=-all WINEPREFIX="$PWD/build/wineprefix"
wineboot --init >/dev/null 2>&1 || true
wineserver -w || true

status=0
ctest --preset windows || status=1
ctest --preset native || status=1
ctest --preset sanitize || status=1
ctest --preset tsan || status=1
wineserver -k 2>/dev/null || true
exit $status
