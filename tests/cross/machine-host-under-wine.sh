#!/usr/bin/env bash
# machine-host.exe under Wine against the native machine-host: the same samples
# from run for every machine (and a chain with --set values, a side-chain key,
# saved data and the raw timeline), from WAV files of every encoding the native
# build writes and into every one it writes; list, info and describe printing
# the same; a format other than WAV refused; machines and files named by
# Windows paths.
#
# Arguments: the native machine-host, lv2-wav-tool (compares samples through
# libsndfile), the Windows build's bin folder.
set -u
native=$1 wavtool=$2 windows_bin=$3
wine_display="$(cd "$(dirname "$0")/../../cmake" && pwd)/wine-display.sh"
if [ ! -x "$windows_bin/machine-host.exe" ]; then
  echo "no $windows_bin/machine-host.exe: build the windows preset first"
  exit 1
fi
work=$(mktemp -d)
trap 'WINEPREFIX="$work/wineprefix" wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
unset DISPLAY  # Wine draws nothing here: wine-display.sh gives it a server of its own
export WINEDEBUG=-all WINEPREFIX="${WINEPREFIX:-$work/wineprefix}"
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Wine's own complaints about its virtual display are left out of what it prints.
win() {
  local status
  bash "$wine_display" "$windows_bin/machine-host.exe" "$@" 2>"$work/wine-stderr"
  status=$?
  grep -v -e "X connection" -e XIO -e "requests (" "$work/wine-stderr" >&2
  return $status
}
# Both tools' output, line endings aside, and the machines' files named alike.
same_text() {
  local what=$1
  shift
  "$native" "$@" >native.txt 2>native-errors.txt
  echo "exit $?" >>native.txt
  win "$@" 2>wine-errors.txt >wine.txt
  echo "exit $?" >>wine.txt
  sed -i 's/\r$//' wine.txt
  sed -i 's/\.so$/.dll/' native.txt
  cmp -s native.txt wine.txt || { fail "$what prints differently:"; diff native.txt wine.txt | head -20; }
}
# `run` by both tools with the same arguments; the outputs' samples compared.
same_run() {
  local what=$1 out=$2
  shift 2
  "$native" run "$@" -q -o "native-$out" || { fail "$what: native run failed"; return; }
  win run "$@" -q -o "wine-$out" || { fail "$what: run under Wine failed"; return; }
  "$wavtool" encoded "native-$out" "wine-$out" || fail "$what: the samples differ"
}

"$native" run ParamEQ -q --set 0.Gain=12 --set 0.Freq=3kHz -o in.wav || exit 1
"$native" run SoftClip -q --set Drive=20 -o key.wav || exit 1
machines=$("$native" list | tail -n +2 | awk -F'  +' '{print $2}')

same_text "--version" --version
same_text "list" list
for machine in $machines; do
  same_text "info $machine" info "$machine"
  same_text "info --json $machine" info "$machine" --json
  same_text "describe $machine" describe "$machine" 0
  same_text "describe $machine 1 --all" describe "$machine" 1 --all
  same_run "run $machine" "$machine.wav" "$machine" -i in.wav
done
same_text "describe with a value" describe ParamEQ Gain -6dB
same_text "info with --set" info Filter --set Freq=1kHz --set "Filter Type=HighPass"
same_run "a chain with a key, values and saved data" chain.wav Compressor --set Threshold=-30dB --set 1s:Ratio=#200 \
  --key key.wav --state-out comp.bin -- Filter --set Freq=2kHz --set Q=12dB -- Freezer --set 0.5s:Freeze=on -i in.wav
same_run "the raw timeline with a tail" raw.wav ParamEQLin --no-align --tail 0.5 -i in.wav --tracks 4 --set 3.Gain=-10
"$native" run Compressor -q -i in.wav --state-out native.bin -o state-native.wav
win run Compressor -q -i in.wav --state-out wine.bin -o state.wav && cmp -s native.bin wine.bin ||
  fail "--state-out writes different saved data"
same_run "--state-in" state-in.wav Compressor --state-in native.bin -i in.wav

# Inputs of every encoding libsndfile writes, read by machine-host.exe; outputs
# of every encoding machine-host.exe writes, read by libsndfile.
for subtype in pcm16 pcm24 pcm32 float double; do
  "$native" run SoftClip -q -i in.wav --set Drive=12 --subtype "$subtype" -o "in-$subtype.wav" 2>/dev/null
  same_run "input $subtype" "from-$subtype.wav" Freezer -i "in-$subtype.wav"
  same_run "output $subtype" "to-$subtype.wav" Filter --set Freq=500Hz -i in.wav --subtype "$subtype"
done
# Standard output is written as WAV of unknown length (WAVE_FORMAT_EXTENSIBLE natively).
"$native" run SoftClip -q -i in.wav -o - >native-stdout.wav
win run SoftClip -q -i in.wav -o - >wine-stdout.wav
"$wavtool" encoded native-stdout.wav wine-stdout.wav >/dev/null || fail "run to standard output: the samples differ"

# Windows paths: a machine's DLL and the files named with a drive letter and backslashes.
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
dll="$(cd "$windows_bin" && pwd)/Zandrik SoftClip.dll"
win run "$(winpath "$dll")" -q -i "$(winpath "$work/in.wav")" -o "$(winpath "$work/by-path.wav")" ||
  fail "run with Windows paths failed"
"$native" run SoftClip -q -i in.wav -o native-by-path.wav
"$wavtool" encoded native-by-path.wav by-path.wav >/dev/null || fail "run with Windows paths: the samples differ"

# Standard input read as a stream; an output that is the input refused.
win run SoftClip -q -i - -o from-stdin.wav <in.wav || fail "run from standard input failed"
"$wavtool" encoded native-by-path.wav from-stdin.wav || fail "run from standard input: the samples differ"
cp in.wav same.wav
if win run SoftClip -q -i same.wav -o "$(winpath "$work/same.wav")" 2>refused.txt ||
   ! grep -q "is the same file as the input" refused.txt || ! cmp -s in.wav same.wav; then
  fail "an output that is the input was not refused: $(tr -d '\r' <refused.txt)"
fi

# Other formats are refused, naming WAV, and leave nothing behind.
for output in out.flac out.ogg; do
  if win run SoftClip -q -i in.wav -o "$output" 2>refused.txt; then
    fail "$output was not refused"
  elif ! grep -q "WAV" refused.txt || [ -e "$output" ]; then
    fail "refusing $output: $(tr -d '\r' <refused.txt)"
  fi
done
if win run SoftClip -q -i native-by-path.wav --rate 48000 -o rate.wav 2>refused.txt ||
   ! grep -q "no sample-rate converter" refused.txt; then
  fail "a run needing a rate conversion was not refused: $(tr -d '\r' <refused.txt)"
fi
"$native" run SoftClip -q -i in.wav --format au -o in.au
if win run SoftClip -q -i in.au -o from-au.wav 2>refused.txt || ! grep -q "WAV files only" refused.txt; then
  fail "a non-WAV input was not refused: $(tr -d '\r' <refused.txt)"
fi

[ "$failures" = 0 ] && echo "machine-host.exe under Wine agrees with the native machine-host"
[ "$failures" = 0 ]
