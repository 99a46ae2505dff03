#!/usr/bin/env bash
# Every plug-in run by lv2apply (Debian's lilv-utils) over the built-in test
# signal gives the very samples that machine-host gives for the same machine
# and settings, at defaults and at other values. lv2apply runs one frame per
# block at 120 beats per minute, so machine-host runs with --block 1 and no
# tail. A port gets the number its machine's own text shows for the raw value;
# each raw value here reads differently from its neighbours, so that number
# stands for it alone. Every machine also plays the signal with two seconds
# of digital silence after its first: the plug-ins feed silence to the machine
# as machine-host does, so the two agree through a gap too.
#   lv2apply.sh BIN_DIR LV2_DIR WAV_TOOL
set -euo pipefail
bin="$1"
export LV2_PATH="$2"
tool="$3"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
host="$bin/machine-host"

# A port value from a value text: "-24.0 dB" -> -24.0, "1:10.51" -> 10.51, "1.4368 kHz" -> 1436.8, "23 ms (1028)" -> 23
port_value() {
  local text="$1" raw="$2"
  # A named value (an enumeration's) is its raw value.
  [[ "$text" =~ ^(1:)?-?[0-9] ]] || { echo "$raw"; return; }
  text="${text#1:}"
  local number="${text%% *}" unit=""
  [[ "$text" == *" "* ]] && unit="${text#* }" && unit="${unit%% *}"
  case "$unit" in
    kHz) awk -v n="$number" 'BEGIN { printf "%.9g", n * 1000 }' ;;
    s) awk -v n="$number" 'BEGIN { printf "%.9g", n * 1000 }' ;;
    *) echo "$number" ;;
  esac
}

text_of() { "$host" describe "$1" "$2" "$3" | cut -f2; }

# The input: the built-in test signal, clipped; the key: it, filtered.
"$host" run softclip -o "$work/signal.wav" --tail 0 -q --set Hardness=254
"$host" run filter -i "$work/signal.wav" -o "$work/key.wav" --tail 0 -q --set Freq=30000
"$tool" join "$work/signal4.wav" "$work/signal.wav" "$work/key.wav"
"$tool" silence "$work/gap.wav" "$work/signal.wav" 44100 132300
"$tool" join "$work/gap4.wav" "$work/gap.wav" "$work/key.wav"

failures=0
# case NAME MACHINE [--gap] [--key] [--tracks N] [--attr NAME=V:symbol] [PARAM=RAW:symbol]... [PARAM=VALUE:default]...
# (":default": the value a port starts at, given to machine-host alone, as the
# bands' frequencies, whose port defaults are not the machine's own)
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
    local param="${assignment%=*}" raw="${assignment##*=}"
    case "$param" in
      --tracks) host_args+=(--tracks "$raw"); ports+=(-c "$symbol" "$raw"); continue ;;
      --attr*) host_args+=(--attr "${param#--attr }=$raw"); ports+=(-c "$symbol" "$raw"); continue ;;
    esac
    if [ "$symbol" = default ]; then host_args+=(--set "$assignment"); continue; fi
    local bare="${param#*.}"
    local text; text=$(text_of "$machine" "$bare" "$raw")
    for neighbour in $((raw - 1)) $((raw + 1)); do
      if [ "$(text_of "$machine" "$bare" "$neighbour" 2>/dev/null || true)" = "$text" ]; then
        echo "$name: $bare=$raw reads \"$text\" like its neighbour $neighbour: choose another value" >&2
        failures=$((failures + 1)); return
      fi
    done
    host_args+=(--set "$param=$raw")
    ports+=(-c "$symbol" "$(port_value "$text" "$raw")")
  done
  "$host" run "$machine" -i "$work/$signal.wav" -o "$work/host.wav" --tail 0 --block 1 -q "${host_args[@]}"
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
run_case "softclip driven" softclip Drive=100:drive Hardness=200:hardness
run_case "compressor" compressor Threshold=80:threshold Ratio=200:ratio Knee=0:knee Attack=100:attack \
  Release=60:release "Out Gain=50:out_gain"
run_case "compressor keyed" compressor --key Threshold=80:threshold Ratio=200:ratio
run_case "expander keyed" expander --key Threshold=100:threshold Ratio=150:ratio
run_case "filter" filter Freq=30000:freq Q=100:q "Filter Type=2:filter_type" Inertia=64:inertia \
  "--attr Resolution (samples)=4:resolution"
run_case "parameq, six bands" parameq "--tracks=6:bands" 0.Freq=59999:b0_freq 0.Gain=200:b0_gain \
  "0.Filter Type=1:b0_filter_type" 5.Gain=40:b5_gain 5.Freq=160Hz:default Inertia=32:inertia \
  "--attr Resolution (samples)=3:resolution"
run_case "parameqlin" parameqlin 1.Freq=40000:b1_freq 1.Gain=60:b1_gain "--attr Filter Length (ms)=20:filter_length"
run_case "parameqlin, bands at their port defaults" parameqlin 0.Gain=200:b0_gain 0.Freq=70Hz:default \
  3.Gain=60:b3_gain 3.Freq=7000Hz:default
run_case "freezer frozen" freezer Freeze=1:freeze Drift=64:drift Melt=32:melt Dry=100:dry Freezed=110:freezed
for machine in softclip compressor expander filter parameq parameqlin freezer; do
  run_case "$machine at defaults through a gap" "$machine" --gap
done
# The Compressor of a DAW user, releasing in the gap: -30 dB, 1:10, 10 ms, 50 ms.
run_case "compressor through a gap" compressor --gap Threshold=68:threshold Ratio=198:ratio Attack=127:attack \
  Release=99:release
run_case "expander keyed through a gap" expander --gap --key Threshold=100:threshold Ratio=150:ratio
run_case "filter ringing into a gap" filter --gap Freq=30000:freq Q=100:q
run_case "freezer frozen through a gap" freezer --gap Freeze=1:freeze Melt=32:melt
exit $((failures > 0))
