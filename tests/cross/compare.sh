#!/usr/bin/env bash
# Renders the showcases, value texts, design tables and FFT transforms with the native build and,
# under Wine, with the Windows build, over one input file, with the host process
# in its usual floating-point environment and in perturbed ones (x87 precision of
# 24 and 64 bits, flush-to-zero with denormals-are-zero); every output must be
# identical bit for bit to the native one. Each build also runs on every vector
# path the processor offers (ZANDRIK_SIMD caps the choice).
set -euo pipefail
native="$1"
windows_bin="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ ! -x "$windows_bin/render-showcases.exe" ]; then
  echo "no Windows build at $windows_bin: build the windows preset first" >&2
  exit 1
fi
"$native" "$work/native.raw" --write-input "$work/input.raw" >/dev/null
size=$(stat -c %s "$work/native.raw")
[ "$size" -gt 0 ] || { echo "nothing rendered" >&2; exit 1; }
export WINEDEBUG=-all WINEPREFIX="${WINEPREFIX:-$work/wineprefix}"

status=0
check() {
  local label="$1"; shift
  if "$@" >/dev/null && cmp "$work/native.raw" "$work/out.raw"; then
    echo "$label: identical to native ($size bytes)"
  else
    echo "$label: DIFFERS from native" >&2
    status=1
  fi
  rm -f "$work/out.raw"
}
# The paths a build can take here, narrowest first, each named once.
paths() {
  for cap in sse2 avx avx2; do ZANDRIK_SIMD=$cap "$@" --simd; done | uniq
}
widest=$("$native" --simd)
echo "native reference on the $widest path"
check "native, $widest, ftz-daz" "$native" "$work/out.raw" --input "$work/input.raw" --environment ftz-daz
for path in $(paths "$native"); do
  [ "$path" = "$widest" ] && continue
  check "native, $path" env ZANDRIK_SIMD="$path" "$native" "$work/out.raw" --input "$work/input.raw"
done
windows=(wine "$windows_bin/render-showcases.exe")
windowsPaths=$(paths "${windows[@]}" | tr -d '\r')
[ "$(echo "$windowsPaths" | tail -n1)" = "$widest" ] || { echo "windows build: widest path is not $widest" >&2; status=1; }
for path in $windowsPaths; do
  for environment in host x87-24 x87-64 ftz-daz; do
    # The perturbed environments on the widest path and the narrowest.
    [ "$environment" != host ] && [ "$path" = avx ] && continue
    check "windows, $path, $environment" env ZANDRIK_SIMD="$path" "${windows[@]}" "$work/out.raw" \
      --input "$work/input.raw" --environment "$environment"
  done
done
exit $status
