#!/usr/bin/env bash
# Makes both packages into a folder of its own and checks what they hold: the
# seven DLLs, machine-host.exe, the users' texts and the machine guide (Windows
# line ends) in the zip, the native
# build as installed and the users' README in the tarball, nothing else from the
# build tree, every binary stripped; the unpacked machine-host runs and finds
# its machines, and the Windows one tells its version under Wine.
#   check-packages.sh VERSION WINDOWS_BIN PACKAGE_SCRIPT CMAKE -D...
set -euo pipefail
shopt -s nullglob
version="$1"
windowsBin="$2"
script="$3"
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

"$@" "-DOUTPUT=$work/packages" -P "$script" >/dev/null
zip="$work/packages/zandrik-machines-$version-win32.zip"
tarball="$work/packages/zandrik-machines-$version-linux-x86_64.tar.gz"
[ -f "$zip" ] || fail "no $zip"
[ -f "$tarball" ] || fail "no $tarball"
[ "$(ls "$work/packages")" = "$(printf '%s\n' "${zip##*/}" "${tarball##*/}" | sort)" ] ||
  fail "the package folder holds $(ls "$work/packages" | tr '\n' ' ')"

machines=("Zandrik SoftClip" "Zandrik Compressor" "Zandrik Expander" "Zandrik Filter" "Zandrik ParamEQ"
          "Zandrik ParamEQLin" "Zandrik Freezer")
slugs=(softclip compressor expander filter parameq parameqlin freezer)

# same EXPECTED_FILE ACTUAL_FILE WHAT: the file lists agree, the differences shown.
same() { diff <(sort "$1") <(sort "$2") >&2 || fail "$3 differs from the expected list (< expected, > found)"; }

# stripped FILE...: no debugging section and no symbol table in any of them.
stripped() {
  local file
  for file in "$@"; do
    # Listings read whole before grep -q, which stops at the first match: a
    # producer still writing would die of SIGPIPE and, under pipefail, hide it.
    if grep -q ' \.z\?debug' <<<"$(objdump -h "$file")"; then fail "$file has debugging sections"; fi
    if [ "$(od -An -c -N4 "$file" | tr -d ' ')" = 177ELF ]; then
      if grep -q ' \.symtab ' <<<"$(readelf -S "$file")"; then fail "$file has a symbol table"; fi
    elif ! objdump -t "$file" | grep -qx 'no symbols'; then
      fail "$file has a symbol table"
    fi
  done
}

# crlf FILE...: every line of each text ends in CR LF, the last one too.
crlf() {
  local file
  for file in "$@"; do
    [ -s "$file" ] || { fail "$file is empty"; continue; }
    if grep -q $'[^\r]$\|^$' "$file" || [ "$(tail -c2 "$file" | od -An -tx1 | tr -d ' ')" != 0d0a ]; then
      fail "${file##*/} has lines without a Windows line end"
    fi
  done
}

# The zip: one folder of the DLLs, machine-host.exe and the users' texts.
top="zandrik-machines-$version-win32"
{
  for m in "${machines[@]}"; do echo "$top/$m.dll"; done
  printf "$top/%s\n" machine-host.exe README.txt INSTALL-BUZZ.txt MACHINES.txt LICENSE.txt CHANGES.txt
} >"$work/zip.expected"
unzip -Z1 "$zip" | grep -v '/$' >"$work/zip.found"
same "$work/zip.expected" "$work/zip.found" "the zip"
mkdir "$work/win" && unzip -q "$zip" -d "$work/win"
for m in "${machines[@]}"; do
  # The Windows build's code, stripped.
  objcopy -O binary -j .text "$windowsBin/$m.dll" "$work/code.built"
  objcopy -O binary -j .text "$work/win/$top/$m.dll" "$work/code.zipped"
  cmp -s "$work/code.built" "$work/code.zipped" || fail "$m.dll in the zip is not the Windows build's code"
  # A 32-bit x86 image: the PE header's machine field is 0x014c.
  offset=$(od -An -tu4 -j60 -N4 "$work/win/$top/$m.dll" | tr -d ' ')
  [ "$(od -An -tx1 -j$((offset + 4)) -N2 "$work/win/$top/$m.dll" | tr -d ' ')" = 4c01 ] || fail "$m.dll is not i386"
done
stripped "$work/win/$top/"*.dll "$work/win/$top/"*.exe
crlf "$work/win/$top/"*.txt
# mentions FILE PHRASE...: each (an extended regular expression) is in the text.
mentions() {
  local file="$1" phrase
  shift
  for phrase in "$@"; do grep -qE "$phrase" "$file" || fail "${file##*/} does not mention $phrase"; done
}
mentions "$work/win/$top/INSTALL-BUZZ.txt" 'Gear\\Effects' 'GDI\+' 'GdiplusStartup' '32-bit' "$version" 'LICENSE\.txt'
mentions "$work/win/$top/README.txt" 'Gear\\Effects' 'machine-host\.exe run .* -i [a-z]+\.wav' "$version" 'Freq=800 '
for m in "${machines[@]}"; do mentions "$work/win/$top/README.txt" "^  $m\.dll"$'\r$'; done
# The machine guide, as Notepad shows it: every line ends CRLF.
guide="$(dirname "$0")/../../docs/MACHINES.md"
cmp -s <(sed 's/$/\r/' "$guide") "$work/win/$top/MACHINES.txt" || fail "MACHINES.txt is not the guide with CRLF line ends"

# The tarball: the installed tree and nothing else.
top="zandrik-machines-$version-linux-x86_64"
{
  echo "$top/bin/machine-host"
  echo "$top/bin/libdesktop.so"
  for m in "${machines[@]}"; do echo "$top/bin/$m.so"; done
  for s in "${slugs[@]}"; do
    bundle="$top/lib/lv2/zandrik-$s.lv2"
    printf '%s\n' "$bundle/manifest.ttl" "$bundle/$s.ttl" "$bundle/presets.ttl" "$bundle/zandrik_$s.so" "$bundle/libdesktop.so"
  done
  printf "$top/share/doc/zandrik-machines/%s\n" README LICENSE CHANGES MACHINES.md
  echo "$top/README"
} >"$work/tar.expected"
# Each bundle carries its own machine's library; the showcases are machine-host's.
tar tzf "$tarball" | grep -v '/$' >"$work/tar.all"
grep -v -e '/lib/lv2/zandrik-[a-z]*\.lv2/Zandrik [A-Za-z]*\.so$' -e "^$top/bin/showcases/[a-z0-9]*\.txt\$" \
  "$work/tar.all" >"$work/tar.found" || true
same "$work/tar.expected" "$work/tar.found" "the tarball"
[ "$(grep -c '/lib/lv2/.*/Zandrik .*\.so$' "$work/tar.all")" -eq 7 ] || fail "not one machine library per bundle"
[ "$(grep -c '/bin/showcases/' "$work/tar.all")" -ge 1 ] || fail "no showcases beside machine-host"
mkdir "$work/linux" && tar xzf "$tarball" -C "$work/linux"
for licence in "$work/win/zandrik-machines-$version-win32/LICENSE.txt" "$work/linux/$top/share/doc/zandrik-machines/LICENSE"; do
  tr -d '\r' <"$licence" >"$work/licence"
  grep -q '^MIT License$' "$work/licence" && grep -q '^Copyright (c) 2027 Jan Zandrik$' "$work/licence" ||
    fail "$licence is not the MIT licence of Jan Zandrik, 2027"
done
for changes in "$work/win/zandrik-machines-$version-win32/CHANGES.txt" "$work/linux/$top/share/doc/zandrik-machines/CHANGES"; do
  tr -d '\r' <"$changes" >"$work/changes"
  grep -q "^$version\$" "$work/changes" || fail "$changes has no entry $version"
done
mapfile -t elves < <(find "$work/linux/$top" -type f -exec sh -c '[ "$(od -An -c -N4 "$1" | tr -d " ")" = 177ELF ]' _ {} \; -print)
[ "${#elves[@]}" -eq $((2 + 7 * 4)) ] || fail "the tarball holds ${#elves[@]} ELF files, not $((2 + 7 * 4))"
stripped "${elves[@]}"
# The users' README, on top and with the documents: what is inside, where the
# LV2 bundles go, machine-host on a file of theirs; not the developers' one.
readme="$work/linux/$top/README"
cmp -s "$readme" "$work/linux/$top/share/doc/zandrik-machines/README" || fail "the two READMEs differ"
mentions "$readme" "$version" 'lib/lv2/zandrik-\*\.lv2' 'cp -r lib/lv2/zandrik-\*\.lv2 ~/\.lv2/' \
  'cp -r lib/lv2/zandrik-\*\.lv2 /usr/local/lib/lv2/' 'bin/machine-host run .* -i [a-z]+\.wav' 'Freq=800 ' 'libgdiplus'
! grep -qE 'build/native|scripts/|cmake' "$readme" || fail "README speaks of building: $(grep -E 'build/native|scripts/|cmake' "$readme")"
cmp -s "$guide" "$work/linux/$top/share/doc/zandrik-machines/MACHINES.md" || fail "the tarball's MACHINES.md is not the guide"

# The unpacked machine-host runs on its own: its version, its seven machines, audio.
host="$work/linux/$top/bin/machine-host"
[ "$("$host" --version)" = "machine-host $version (Zandrik machines)" ] || fail "--version prints '$("$host" --version)'"
"$host" list >"$work/list" || fail "machine-host list fails"
for m in "${machines[@]}"; do grep -q " $m\.so\$" "$work/list" || fail "machine-host list does not find $m"; done
[ "$(($(wc -l <"$work/list") - 1))" -eq 7 ] || fail "machine-host list shows $(($(wc -l <"$work/list") - 1)) machines"
"$host" run softclip -o "$work/x.wav" -q || fail "machine-host run softclip fails"
[ -s "$work/x.wav" ] || fail "machine-host run softclip wrote nothing"
# Nothing installed looks into the build tree for its libraries.
for file in "$host" "$work/linux/$top/bin/"*.so; do
  paths=$(readelf -d "$file" | sed -n 's/.*(R\(UN\)\?PATH).*\[\(.*\)\]/\2/p')
  [ -z "$paths" ] || [ "$paths" = '$ORIGIN' ] || fail "$file looks for libraries in $paths"
done

# The unzipped machine-host.exe runs under Wine and finds the seven DLLs beside it.
if command -v wine >/dev/null; then
  exe="$work/win/zandrik-machines-$version-win32/machine-host.exe"
  printed=$(WINEDEBUG=-all wine "$exe" --version 2>/dev/null | tr -d '\r')
  [ "$printed" = "machine-host $version (Zandrik machines)" ] || fail "machine-host.exe --version prints '$printed'"
  listed=$(WINEDEBUG=-all wine "$exe" list 2>/dev/null | tr -d '\r' | grep -c '\.dll$')
  [ "$listed" = "${#machines[@]}" ] || fail "machine-host.exe list shows $listed machines, not ${#machines[@]}"
fi
exit $((failures > 0))
