#!/usr/bin/env bash
# Builds the Windows DLLs and the native build, then both packages into
# build/native/packages: zandrik-machines-VERSION-win32.zip and
# zandrik-machines-VERSION-linux-x86_64.tar.gz.
#   JOBS=N bash scripts/package.sh    N compile jobs (default: the processors)
set -euo pipefail
cd "$(dirname "$0")/.."
for preset in windows native; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "${JOBS:-$(nproc)}"
done
cmake --build --preset native --target packages
ls -l build/native/packages
