#!/usr/bin/env bash
# Every plug-in run by lv2apply (Debian's lilv-utils) over the built-in test
# signal gives the very samples that machine-host gives for the same machine
# and the same numbers, at defaults and at other values: a port value picks
# the raw value that number picks on machine-host's command line, also for
# numbers between the machine's texts and for texts that several raw values
# share. lv2apply runs one frame per block at 120 beats per minute, so
# machine-host runs with --block 1, --no-align (lv2apply writes the raw
# timeline of the input's length) and no tail. Every machine also plays the
# signal with two seconds of digital silence after its first: the plug-ins
# feed silence to the machine as machine-host does, so the two agree through a
# gap too.
#   lv2apply.sh BIN_DIR LV2_DIR WAV_TOOL
set -euo pipefail
bin="$1"
export LV2_PATH="$2"
tool="$3"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
host="$bin/machine-host"

# The input: the built-in test signal, clipped; the key: it, filtered.
"$host" run softclip -o "$work/signal.wav" --tail 0 -q --set Hardness=#254
"$host" run filter -i "$work/signal.wav" -o "$work/key.wav" --tail 0 -q --set Freq=#30000
"$tool" join "$work/signal4.wav" "$work/signal.wav" "$work/key.wav"
"$tool" silence "$work/gap.wav" "$work/signal.wav" 44100 132300
"$tool" join "$work/gap4.wav" "$work/gap.wav" "$work/key.wav"

failures=0
# case NAME MACHINE [--gap] [--key] [--tracks=N:symbol] [--attr NAME=V:symbol] [PARAM=NUMBER:symbol]...
#   [PARAM=VALUE:default]... (":default": the value a port starts at, given to
#   machine-host alone, as the bands' frequencies, whose port defaults are not
#   the machine's own)
run_case() {
  local name="$1" machine="$2"; shift 2
  local host_args=() ports=() signal=signal
  if [ "${1:-}" = "--gap" ]; then signal=gap; shift; fi
  local input="$work/$signal.wav"
  if [ "${1:-}" = "--key" ]; then
    host_args+=(--key "$work/key.wav"); ports+=(-c use_level 1); shift
  fi
  case "$machine" in compressor|expander) input="$work/${signal}4.wav" ;; esac
  for setting in "$@"; do
    local assignment="${setting%:*}" symbol="${setting##*:}"
    local param="${assignment%=*}" number="${assignment##*=}"
    case "$param" in
      --tracks) host_args+=(--tracks "$number") ;;
      --attr*) host_args+=(--attr "${param#--attr }=$number") ;;
      *) host_args+=(--set "$param=$number") ;;
    esac
    [ "$symbol" = default ] && continue
    ports+=(-c "$symbol" "$number")
  done
  "$host" run "$machine" -i "$work/$signal.wav" -o "$work/host.wav" --no-align --tail 0 --block 1 -q "${host_args[@]}"
  lv2apply -i "$input" -o "$work/plugin.wav" "${ports[@]}" "urn:zandrik:lv2:$machine"
  if "$tool" same "$work/host.wav" "$work/plugin.wav"; then
    echo "$name: identical"
  else
    echo "$name: DIFFERS (lv2apply ${ports[*]})" >&2
    failures=$((failures + 1))
  fi
}

for machine in softclip compressor expander filter parameq parameqlin freezer; do
  run_case "$machine at defaults" "$machine"
done
# Numbers as the texts show them.
run_case "softclip driven" softclip Drive=23.6:drive Hardness=0.787:hardness
run_case "compressor" compressor Threshold=-24:threshold Ratio=10.51:ratio Knee=0:knee Attack=5.1:attack \
  Release=16.3:release "Out Gain=9:out_gain"
run_case "compressor keyed" compressor --key Threshold=-24:threshold Ratio=10.51:ratio
run_case "expander keyed" expander --key Threshold=-14:threshold Ratio=4.84:ratio
run_case "filter" filter Freq=493.53:freq Q=31.61:q "Filter Type=2:filter_type" Inertia=4:inertia \
  "--attr Resolution (samples)=4:resolution"
run_case "parameq, six bands" parameq "--tracks=6:bands" 0.Freq=12177.2:b0_freq 0.Gain=18.06:b0_gain \
  "0.Filter Type=1:b0_filter_type" 5.Gain=-22.08:b5_gain 5.Freq=160Hz:default Inertia=2:inertia "--attr Resolution (samples)=3:resolution"
run_case "parameqlin" parameqlin 1.Freq=1436.8:b1_freq 1.Gain=-17.1:b1_gain "--attr Filter Length (ms)=20:filter_length"
run_case "parameqlin, bands at their port defaults" parameqlin 0.Gain=18.06:b0_gain 0.Freq=70Hz:default \
  3.Gain=-17.1:b3_gain 3.Freq=7000Hz:default
run_case "freezer frozen" freezer Freeze=1:freeze Drift=0.5:drift Melt=0.25:melt Dry=1.3:dry Freezed=4.5:freezed
# Numbers between the texts, and texts that many raw values share: "30.0 Hz"
# is the text of ParamEQ's raw values 3779 to 3809, 30.04 Hz lies between
# "30.0 Hz" and "30.1 Hz", 1:4 between 1:3.96 and 1:4.01, -19.8 dB between
# -20.0 dB and -19.5 dB, 36 ms the text of two raw values.
run_case "parameq between texts" parameq 0.Freq=30:b0_freq 1.Freq=30.04:b1_freq 1.Gain=5.5:b1_gain 1.Q=3.3:b1_q \
  2.Freq=10000:b2_freq 2.Gain=-6:b2_gain Inertia=1.03:inertia
run_case "parameqlin between texts" parameqlin 0.Freq=30.04:b0_freq 0.Gain=7.77:b0_gain 3.Freq=15000:b3_freq
run_case "compressor between texts" compressor Threshold=-19.8:threshold Ratio=4:ratio Attack=9.9:attack \
  Release=120:release "Out Gain=3.3:out_gain"
run_case "expander between texts" expander Threshold=-30.3:threshold Ratio=2.5:ratio
run_case "filter between texts" filter Freq=1000:freq Q=12:q Inertia=1.5:inertia
run_case "freezer between texts" freezer Freeze=1:freeze FrameLen=36:framelen Melt=0.3:melt Dry=-3.3:dry
run_case "softclip between texts" softclip Drive=12.34:drive Hardness=0.3:hardness
for machine in softclip compressor expander filter parameq parameqlin freezer; do
  run_case "$machine at defaults through a gap" "$machine" --gap
done
# The Compressor of a DAW user, releasing in the gap: -30 dB, 1:10, 10 ms, 50 ms.
run_case "compressor through a gap" compressor --gap Threshold=-30:threshold Ratio=10:ratio Attack=10:attack \
  Release=50:release
run_case "expander keyed through a gap" expander --gap --key Threshold=-14:threshold Ratio=4.84:ratio
run_case "filter ringing into a gap" filter --gap Freq=493.53:freq Q=31.61:q
run_case "freezer frozen through a gap" freezer --gap Freeze=1:freeze Melt=0.25:melt
exit $((failures > 0))
