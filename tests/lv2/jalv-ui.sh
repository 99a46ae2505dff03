#!/usr/bin/env bash
# The equaliser's LV2 user interface in jalv (Debian's jalv, on a JACK server
# of the test's own with its dummy driver), on a display of the test's own
# (cmake/with-display.sh): the window appears, and a real pointer drag
# (xdotool) of a band's handle up onto the tones raises the recorded output:
# the window's edits reach the plug-in's ports and the audio follows. (jalv
# prints no input port's value while a plug-in's own window is shown; the
# values a drag writes are checked in lv2_ui_test.)
# Arguments: LV2 folder, lv2-wav-tool.
set -uo pipefail
export LV2_PATH="$1"
tool=$(realpath "$2")
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  # A process that does not end when asked (jalv with its window open, jackd
  # on a loaded machine) is killed after 5 s, so the test never waits for ever.
  for _ in $(seq 50); do
    alive=0
    for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && alive=1; done
    [ $alive -eq 0 ] && break
    sleep 0.1
  done
  for p in "${pids[@]}"; do
    if kill -0 "$p" 2>/dev/null; then
      echo "did not end within 5 s of SIGTERM, killed: $(ps -o args= -p "$p")" >&2
      kill -9 "$p" 2>/dev/null
    fi
  done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
status=0
fail() {
  echo "$*" >&2
  status=1
}

export JACK_DEFAULT_SERVER="zandrik-test-$$"
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 44100 -p 1024 >"$work/jackd.log" 2>&1 &
pids+=($!)
jack_wait -w -t 10 >/dev/null || { echo "no JACK server: $(cat "$work/jackd.log")" >&2; exit 1; }
jack_simple_client >/dev/null 2>&1 &
pids+=($!)

jalv -s -n zeq urn:zandrik:lv2:parameq </dev/null >"$work/jalv.log" 2>&1 &
pids+=($!)
window=$(timeout 30 xdotool search --sync --name "^Zandrik ParamEQ$" | head -n1)
[ -n "$window" ] || { echo "no window: $(cat "$work/jalv.log")" >&2; exit 1; }
echo "the window appears: $(xdotool getwindowname "$window")"
for _ in $(seq 50); do jack_lsp | grep -q '^zeq:in_l$' && break; sleep 0.1; done
jack_connect jack_simple_client:output1 zeq:in_l && jack_connect jack_simple_client:output2 zeq:in_r ||
  fail "cannot connect the tones to jalv"

drag() {  # FROM_X FROM_Y TO_X TO_Y, in the window's client area
  xdotool mousemove --window "$window" "$1" "$2" mousedown 1
  sleep 0.2
  xdotool mousemove --window "$window" $((($1 + $3) / 2)) $((($2 + $4) / 2))
  sleep 0.1
  xdotool mousemove --window "$window" "$3" "$4"
  sleep 0.2
  xdotool mouseup 1
  sleep 0.6
}
record() {  # FILE: two seconds of jalv's output
  jack_rec -f "$1" -d 2 zeq:out_l zeq:out_r >/dev/null 2>&1 || fail "jack_rec failed"
}
record "$work/before.wav"
# Onto the tones (a few hundred hertz), as high as the window goes: band 1,
# which starts at 380 Hz and 0 dB.
drag 178 99 150 10
record "$work/after.wav"
levelBefore=$("$tool" level "$work/before.wav")
levelAfter=$("$tool" level "$work/after.wav")
echo "output level: $levelBefore dB before, $levelAfter dB after"
awk -v a="$levelBefore" -v b="$levelAfter" 'BEGIN { exit !(b > a + 3) }' || fail "the audio did not follow the band"
[ $status -eq 0 ] || { echo "jalv said:"; cat "$work/jalv.log"; } >&2
exit $status
