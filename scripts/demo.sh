#!/usr/bin/env bash
# The main job: builds the native machines and machine-host, runs every machine
# over the built-in test signal, writing one WAV per showcase into the folder
# given (default: out/), and prints a summary line per machine.
#   JOBS=N bash scripts/demo.sh [FOLDER]    N compile jobs (default: the processors)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
folder=${1:-out}

echo "== checking the packages the build needs (scripts/setup.sh)"
bash scripts/setup.sh
echo "== configuring the native build in build/native"
cmake --preset native >/dev/null
echo "== building the seven machines and machine-host, $jobs jobs at a time"
cmake --build --preset native -j "$jobs" --target machine-host zandrik_deliverables
echo "== running every machine over the built-in test signal into $folder/"
build/native/bin/machine-host demo "$folder"

echo
echo "The files, one per showcase:"
files=("$folder"/*.wav)
printf '  %s\n' "${files[@]}"
example=${files[0]}
player=""
for candidate in ffplay mpv play aplay; do
  if command -v "$candidate" >/dev/null; then player=$candidate; break; fi
done
case "$player" in
  ffplay) echo "Listen: ffplay -nodisp -autoexit $example" ;;
  mpv) echo "Listen: mpv $example" ;;
  play) echo "Listen: play $example" ;;
  aplay) echo "Listen: aplay $example" ;;
  *) echo "Listen in any player that plays WAV (ffplay, mpv, sox's play, aplay, a desktop's player): $example" ;;
esac
echo "The build takes $(du -sh build/native | cut -f1) in build/native."
