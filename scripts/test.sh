#!/usr/bin/env bash
# Builds everything and runs every test: the Windows DLLs and tests under Wine,
# the native tests (including the bit-for-bit comparison of both builds), and
# the native tests again under the address and undefined-behaviour sanitizers,
# and the threaded tests under the thread sanitizer; then the space the builds take.
#   JOBS=N bash scripts/test.sh    N compile jobs (default: the processors), and N
#                                  tests at a time (default: the presets' count)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=${JOBS:-$(nproc)}
testJobs=()
if [ -n "${JOBS:-}" ]; then testJobs=(-j "$JOBS"); fi

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
# The two packages (the Windows DLLs for Buzz, the Linux build) and what they hold.
cmake --build --preset native --target packages
unzip -l build/native/packages/zandrik-machines-*-win32.zip
tar tzf build/native/packages/zandrik-machines-*-linux-*.tar.gz
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"

export WINEDEBUG=-all WINEPREFIX="$PWD/build/wineprefix"
# One virtual display for every Windows test (the graph windows need one).
# -noreset: when its last client leaves, Xvfb resets and drops the clients
# still connecting, whose first write then dies of SIGPIPE.
if [ -z "${DISPLAY:-}" ]; then
  displayFile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$displayFile" 2>/dev/null &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null; rm -f "$displayFile"' EXIT
  for _ in $(seq 100); do [ -s "$displayFile" ] && break; sleep 0.05; done
  export DISPLAY=":$(head -n1 "$displayFile")"
fi
# The prefix complete before the first test: Tahoma in its Fonts folder (GDI+'s
# generic sans-serif family), then booted with it.
mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
cp /usr/share/wine/fonts/tahoma.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
wineboot --init >/dev/null 2>&1 || true
wineserver -w || true

status=0
# Every source as the committed .clang-format lays it out.
if ! git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror; then
  echo "sources differ from .clang-format: run clang-format -i on the files named above" >&2
  status=1
fi
ctest --preset windows "${testJobs[@]}" || status=1
# Natively, without the shared display: the Wine window test makes its own.
env -u DISPLAY ctest --preset native "${testJobs[@]}" || status=1
ctest --preset sanitize "${testJobs[@]}" || status=1
ctest --preset tsan "${testJobs[@]}" || status=1
wineserver -k 2>/dev/null || true
echo "space the builds take:"
du -shc build/windows build/native build/sanitize build/tsan build/wineprefix || true
exit $status
