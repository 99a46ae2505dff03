#!/usr/bin/env bash
# Both builds draw the graph window from the same settings: machine-host
# natively (the stand-in desktop, libgdiplus) and machine-host.exe under Wine,
# in a fresh prefix made ready by cmake/wine-display.sh as every test's is. The
# pictures must show the same curve, fill and text (graph-picture-compare), for
# both equalisers, at the default client size and a resized one.
# Arguments: the native machine-host, graph-picture-compare, the Windows build's
# bin folder.
set -euo pipefail
native_host=$(realpath "$1")
compare=$(realpath "$2")
windows_bin=$(realpath "$3")
wine_display="$(cd "$(dirname "$0")/../../cmake" && pwd)/wine-display.sh"
if [ ! -x "$windows_bin/machine-host.exe" ]; then
  echo "no Windows build at $windows_bin: build the windows preset first" >&2
  exit 1
fi
work=$(mktemp -d)
server=""
# GRAPH_PICTURES=FOLDER keeps the pictures there.
cleanup() {
  [ -z "${GRAPH_PICTURES:-}" ] || cp "$work"/*.png "$GRAPH_PICTURES/" 2>/dev/null || true
  WINEPREFIX="$work/wineprefix" wineserver -k 2>/dev/null || true
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# One display for all runs: Wine's desktop process stays bound to the display
# it started on.
export WINEDEBUG=-all WINEPREFIX="$work/wineprefix"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
server=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"
cd "$work"

# Shelves, peaks, a dip and a low-pass: a curve that rises, falls and crosses
# 0 dB, steep in places, so the fill lies on both sides of the 0 dB line.
bands=(--tracks 5 --set 0.Freq=#20000 --set 0.Gain=#220 --set 1.Freq=#45000 --set "1.Filter Type=3"
       --set 2.Gain=#40 --set 2.Freq=#30000 --set 3.Freq=#60000 --set 4.Freq=#49517 --set 4.Gain=#180)
# A high-pass, a cut and a high shelf: most of the plot below 0 dB.
other=(--tracks 4 --set "0.Filter Type=4" --set 0.Freq=#12000 --set 1.Freq=#36000 --set 1.Gain=#60
       --set "2.Filter Type=2" --set 2.Freq=#52000 --set 2.Gain=#170)

status=0
check() {  # NAME MACHINE SETTINGS...
  local name="$1" machine="$2"
  shift 2
  if ! "$native_host" graph "$machine" "$@" -o "$name-native.png" 2>"$name.err" ||
     ! bash "$wine_display" "$windows_bin/machine-host.exe" graph "$machine" "$@" -o "$name-wine.png" \
       >/dev/null 2>>"$name.err"; then
    echo "$name: no picture: $(tr -d '\r' <"$name.err")" >&2
    status=1
    return
  fi
  if "$compare" "$name-native.png" "$name-wine.png" >"$name.txt" 2>&1; then
    sed "s/^/$name: /" "$name.txt"
  else
    sed "s/^/$name: /" "$name.txt" >&2
    status=1
  fi
}
# The first run meets the prefix fresh, and leaves it complete.
check parameqlin-default "Zandrik ParamEQLin"
if [ ! -e "$WINEPREFIX/.update-timestamp" ] ||
   { [ -e /usr/share/wine/fonts/tahoma.ttf ] && [ ! -e "$WINEPREFIX/drive_c/windows/Fonts/tahoma.ttf" ]; }; then
  echo "the fresh prefix was not made ready (booted, Tahoma in its Fonts folder)" >&2
  status=1
fi
check parameq "Zandrik ParamEQ" "${bands[@]}"
check parameqlin "Zandrik ParamEQLin" "${bands[@]}"
check parameq-resized "Zandrik ParamEQ" "${other[@]}" --size 560x360
check parameqlin-resized "Zandrik ParamEQLin" "${other[@]}" --size 292x176
exit $status
