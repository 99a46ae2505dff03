#!/usr/bin/env bash
# `cmake --install` puts the seven bundles where LV2 hosts look: under a
# prefix in lib/lv2, and in ~/.lv2 when the prefix is the home folder; the
# installed plug-ins load and run on their own.
#   install.sh BUILD_DIR BIN_DIR WAV_TOOL
set -euo pipefail
build="$1"
bin="$2"
tool="$3"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "$*" >&2; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$work/prefix" --component lv2 >/dev/null
mkdir "$work/home"
HOME="$work/home" cmake --install "$build" --prefix "$work/home" --component lv2 >/dev/null
"$bin/machine-host" run softclip -o "$work/signal.wav" --tail 0 -q --set Hardness=#254
"$bin/machine-host" run parameq -i "$work/signal.wav" -o "$work/host.wav" --tail 0 --block 1 -q
# Nothing installed reaches into the build: every library finds the others
# beside itself.
while IFS= read -r -d '' library; do
  paths=$(readelf -d "$library" | sed -n 's/.*(R\(UN\)\?PATH).*\[\(.*\)\]/\2/p')
  [ -z "$paths" ] || [ "$paths" = '$ORIGIN' ] || fail "$library looks for libraries in $paths"
done < <(find "$work/prefix" -name '*.so' -print0)
for folder in "$work/prefix/lib/lv2" "$work/home/.lv2"; do
  count=$(ls -d "$folder"/zandrik-*.lv2 2>/dev/null | wc -l)
  [ "$count" -eq 7 ] || fail "$folder: $count bundles, not 7"
  found=$(LV2_PATH="$folder" lv2ls | grep -c '^urn:zandrik:lv2:' || true)
  [ "$found" -eq 7 ] || fail "$folder: lv2ls finds $found plug-ins, not 7"
  if LV2_PATH="$folder" lv2apply -i "$work/signal.wav" -o "$work/plugin.wav" urn:zandrik:lv2:parameq &&
    "$tool" same "$work/host.wav" "$work/plugin.wav"; then
    echo "$folder: the installed ParamEQ runs as machine-host's"
  else
    fail "$folder: the installed ParamEQ does not run as machine-host's"
  fi
done
exit $((failures > 0))
