#!/usr/bin/env bash
# Renders the showcases with the native build and, under Wine, with the Windows
# build, and requires the two outputs to be identical bit for bit.
set -euo pipefail
native="$1"
windows_bin="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ ! -x "$windows_bin/render-showcases.exe" ]; then
  echo "no Windows build at $windows_bin: build the windows preset first" >&2
  exit 1
fi
"$native" "$work/native.raw" >/dev/null
export WINEDEBUG=-all WINEPREFIX="${WINEPREFIX:-$work/wineprefix}"
wine "$windows_bin/render-showcases.exe" "$work/windows.raw" >/dev/null
size=$(stat -c %s "$work/native.raw")
[ "$size" -gt 0 ] || { echo "nothing rendered" >&2; exit 1; }
if cmp "$work/native.raw" "$work/windows.raw"; then
  echo "native and Windows outputs identical ($size bytes)"
else
  exit 1
fi
