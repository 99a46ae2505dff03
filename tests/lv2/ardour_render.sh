#!/bin/sh
# Renders a stereo 32-bit float WAV at 44.1 kHz through one LV2 plug-in in a
# headless Ardour 7 session (dummy back-end) and exports the result as a
# 32-bit float WAV at the same rate, without normalisation or dither.
#
#   ardour_render.sh [options] URI INPUT.wav OUTPUT.wav [symbol=value ...]
#
# URI: an LV2 plug-in URI, "none" for the track alone, or "lua:<name>" for an
# Ardour Lua DSP script.
# Options:
#   --session DIR   session folder (must not exist; kept afterwards)
#   --block N       engine buffer size (default 1024)
#   --tempo BPM     session tempo (a new session has 120)
#   --probe N       add a probe after the plug-in that delays by N samples,
#                   reports that latency, and prints the block sizes it ran with
# Set LV2_PATH to find bundles outside the standard folders; /usr/lib/lv2 is
# appended for the LV2 specifications.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
session=
block=1024
extra=
while [ $# -gt 0 ]; do
  case $1 in
    --session) session=$2; shift 2 ;;
    --block) block=$2; shift 2 ;;
    --tempo) extra="$extra tempo=$2"; shift 2 ;;
    --probe) extra="$extra probe=$2"; shift 2 ;;
    --) shift; break ;;
    -*) echo "ardour_render.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
if [ $# -lt 3 ]; then
  sed -n '2,/^set -eu/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
  exit 2
fi
uri=$1 input=$2 output=$3
shift 3

absolute() { case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
input=$(absolute "$input")
output=$(absolute "$output")
[ -f "$input" ] || { echo "ardour_render.sh: no input file $input" >&2; exit 1; }

export LV2_PATH="${LV2_PATH:+$LV2_PATH:}/usr/lib/lv2"

# Control symbols become port indices, as Ardour's Lua addresses them.
controls=
for setting in "$@"; do
  symbol=${setting%%=*} value=${setting#*=}
  if [ "$symbol" = "$setting" ] || [ "$uri" = none ]; then
    echo "ardour_render.sh: not a setting for a plug-in: $setting" >&2
    exit 2
  fi
  port=$(lv2info "$uri" | awk -v want="$symbol" '
    /^[ \t]*Port [0-9]+:/ { sub(/:/, "", $2); port = $2 }
    /^[ \t]*Symbol:/ && $2 == want { print port; exit }')
  [ -n "$port" ] || { echo "ardour_render.sh: $uri has no port $symbol" >&2; exit 1; }
  controls="$controls control.$port=$value"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/ardour-render.XXXXXX")
trap 'rm -rf "$work"' EXIT
[ -z "$session" ] || session=$(absolute "$session")
[ -z "$session" ] || [ ! -e "$session" ] || { echo "ardour_render.sh: $session exists already" >&2; exit 1; }
preset=6d0f5b1e-6a52-4c1f-9a53-2b3c1e0a7f41 # the id in export/zandrik-float.preset

# Each attempt starts from nothing of an earlier one: a private configuration
# (no user settings, and an export format of our own: plain WAV, 32-bit float,
# session rate, no dither, no normalisation) and a new session folder.
fresh() {
  attempt_dir=$work/attempt$1
  export XDG_CONFIG_HOME="$attempt_dir/config"
  mkdir -p "$XDG_CONFIG_HOME/ardour7/export" "$XDG_CONFIG_HOME/ardour7/scripts"
  cp "$here/zandrik-probe.lua" "$XDG_CONFIG_HOME/ardour7/scripts/"
  cp "$here/export/zandrik-float.format" "$here/export/zandrik-float.preset" "$XDG_CONFIG_HOME/ardour7/export/"
  if [ -n "$keep_session" ]; then
    rm -rf "$keep_session"
    attempt_session=$keep_session
  else
    attempt_session=$attempt_dir/session
  fi
}
keep_session=$session

# Ardour runs in the background: the script's last line says the phase is
# complete and checked, and a process that lingers after it is ended. Returns
# 0 on success, 1 when the script failed, 2 when Ardour crashed or hung first.
ardour() {
  phase=$1
  shift
  log=$attempt_dir/$phase.log
  : >"$log"
  "${ARDOUR_LUA:-ardour7-lua}" "$here/ardour-render.lua" phase="$phase" "$@" >"$log" 2>&1 &
  pid=$!
  limit=$((${ARDOUR_RENDER_TIMEOUT:-300} * 5))
  ticks=0
  while kill -0 "$pid" 2>/dev/null && ! grep -q '^ardour-render: done' "$log"; do
    ticks=$((ticks + 1))
    if [ "$ticks" -gt "$limit" ]; then
      kill -KILL "$pid" 2>/dev/null || true
      cat "$log" >&2
      echo "ardour_render.sh: Ardour did not finish the $phase phase in ${ARDOUR_RENDER_TIMEOUT:-300} s" >&2
      return 2
    fi
    sleep 0.2
  done
  if grep -q '^ardour-render: done' "$log"; then
    ticks=0
    while kill -0 "$pid" 2>/dev/null && [ "$ticks" -lt 25 ]; do ticks=$((ticks + 1)); sleep 0.2; done
    lingered=no
    kill -0 "$pid" 2>/dev/null && lingered=yes && kill -KILL "$pid" 2>/dev/null
    status=0
    wait "$pid" 2>/dev/null || status=$?
    if [ $lingered = yes ]; then
      echo "ardour_render.sh: note: Ardour lingered after the $phase phase and was ended" >&2
    elif [ $status -ne 0 ]; then
      echo "ardour_render.sh: note: Ardour left with status $status after completing the $phase phase" >&2
    fi
    grep '^ardour-render:' "$log" | grep -v '^ardour-render: done' || true
    return 0
  fi
  status=0
  wait "$pid" || status=$?
  cat "$log" >&2
  echo "ardour_render.sh: Ardour failed in the $phase phase (status $status)" >&2
  [ $status -gt 128 ] && return 2
  # The script's own verdict that a new session may succeed.
  [ $status -eq 3 ] && return 2
  return 1
}

# A WAV file's frame count and whether any sample of its data, read as 32-bit
# words, is other than +0 or -0: "FRAMES sound" or "FRAMES silent" for a WAV
# file of 32-bit samples (the data present, whatever its header claims),
# nothing for any other file. Ardour's own report is not taken for it.
wav_content() {
  file=$1
  [ -f "$file" ] || return 0
  bytes=$(wc -c <"$file")
  [ "$(od -An -c -N 4 "$file" | tr -d ' ')" = RIFF ] || return 0
  at=12 align=0
  while [ $((at + 8)) -le "$bytes" ]; do
    id=$(od -An -tx1 -j $at -N 4 "$file" | tr -d ' ')
    size=$(od -An -tu4 -j $((at + 4)) -N 4 "$file" | tr -d ' ')
    case $id in
      666d7420) align=$(od -An -tu2 -j $((at + 20)) -N 2 "$file" | tr -d ' ') ;; # "fmt ": block align
      64617461) # "data"
        [ "$align" -gt 0 ] && [ $((align % 4)) -eq 0 ] || return 0
        at=$((at + 8))
        [ $((at + size)) -le "$bytes" ] || size=$((bytes - at))
        sound=$(od -An -v -tu4 -j $at -N $((size - size % 4)) "$file" |
          awk '{ for (i = 1; i <= NF; i++) if ($i != 0 && $i != 2147483648) { print "sound"; exit } }')
        echo "$((size / align)) ${sound:-silent}"
        return 0
        ;;
    esac
    at=$((at + 8 + size + size % 2))
  done
}

# Ardour 7.3 now and then crashes in a run that would have succeeded (about one
# run in fifty here). A crash, a hang, the script's verdict that a new session
# may succeed, and an export that is not as long as the input or is silent
# where the input sounds (whatever Ardour reported) are retried from a new
# session, three attempts in all; a failure the script reports otherwise is
# not. A failed render leaves no OUTPUT.wav.
give_up() {
  rm -f "$output"
  echo "ardour_render.sh: $1" >&2
  exit 1
}
heard=$(wav_content "$input")
[ -n "$heard" ] || { echo "ardour_render.sh: $input is not a WAV file of 32-bit samples" >&2; exit 1; }
attempt=1
while :; do
  rm -f "$output"
  fresh $attempt
  result=0
  ardour create input="$input" session="$attempt_session" block="$block" || result=$?
  if [ $result -eq 0 ]; then
    # shellcheck disable=SC2086 # the settings are single words
    ardour render uri="$uri" input="$input" output="$output" session="$attempt_session" block="$block" \
      preset="$preset" $extra $controls || result=$?
  fi
  [ $result -ne 1 ] || give_up "no render of $input"
  why="Ardour did not complete the render"
  if [ $result -eq 0 ]; then
    exported=$(wav_content "$output")
    if [ -z "$exported" ]; then
      why="Ardour wrote no WAV file of 32-bit samples"
    elif [ "${exported% *}" -ne "${heard% *}" ]; then
      why="the export has ${exported% *} frames, the input ${heard% *}"
    elif [ "${exported#* }" = silent ] && [ "${heard#* }" = sound ]; then
      why="the export is silent, the input is not"
    else
      break
    fi
  fi
  [ $attempt -lt 3 ] || give_up "$why ($attempt attempts)"
  attempt=$((attempt + 1))
  echo "ardour_render.sh: $why; attempt $attempt" >&2
done
