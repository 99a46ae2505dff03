#!/usr/bin/env bash
# The equaliser's LV2 user interface in jalv (Debian's jalv, on a JACK server
# of the test's own with its dummy driver), on a display of the test's own
# (cmake/with-display.sh): the window appears, and a real pointer drag
# (xdotool) of a band's handle up onto the tones raises the recorded output:
# the window's edits reach the plug-in's ports and the audio follows. (jalv
# prints no input port's value while a plug-in's own window is shown; the
# values a drag writes are checked in lv2_ui_test.) The console jalv shows the
# window on its own; jalv.gtk3 takes the embeddable one, which must then lie
# inside jalv's own window at its full size and follow that window's size.
# Arguments: LV2 folder, lv2-wav-tool, the jalv program (default jalv).
set -uo pipefail
export LV2_PATH="$1"
tool=$(realpath "$2")
jalv=${3:-jalv}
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

# JACK keeps a machine-wide table of eight servers, and a server that did not
# end cleanly (a run killed on its timeout) keeps its row unless one of the
# same name starts: so the names come from a set of eight, the first that
# opens (a live server of that name refuses it).
started=0
for n in 0 1 2 3 4 5 6 7; do
  export JACK_DEFAULT_SERVER="zandrik-test-$n"
  jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 44100 -p 1024 >"$work/jackd.log" 2>&1 &
  jackPid=$!
  pids+=($jackPid)
  for _ in $(seq 100); do
    kill -0 $jackPid 2>/dev/null || break
    # Ours, not another run's of that name: it is still there a moment later.
    jack_lsp >/dev/null 2>&1 && sleep 0.5 && kill -0 $jackPid 2>/dev/null && { started=1; break; }
    sleep 0.1
  done
  [ $started -eq 1 ] && break
  kill $jackPid 2>/dev/null
done
[ $started -eq 1 ] || { echo "no JACK server: $(cat "$work/jackd.log")" >&2; exit 1; }
jack_simple_client >/dev/null 2>&1 &
pids+=($!)

if [ "$jalv" = jalv ]; then
  jalv -s -n zeq urn:zandrik:lv2:parameq </dev/null >"$work/jalv.log" 2>&1 &
  pids+=($!)
  window=$(timeout 30 xdotool search --sync --name "^Zandrik ParamEQ$" | head -n1)
else
  "$jalv" -n zeq urn:zandrik:lv2:parameq </dev/null >"$work/jalv.log" 2>&1 &
  pids+=($!)
  jalvPid=$!
  window=$(timeout 30 xdotool search --sync --class "^ZandrikParamEQWndClassName$" | head -n1)
fi
[ -n "$window" ] || { echo "no window: $(cat "$work/jalv.log")" >&2; exit 1; }
echo "the window appears: $(xdotool getwindowname "$window")"
if [ "$jalv" != jalv ]; then
  grep -q "^UI: *urn:zandrik:lv2:parameq:graph-x11$" "$work/jalv.log" || fail "jalv took another UI: $(grep UI: "$work/jalv.log")"
  top=$(timeout 10 xdotool search --sync --onlyvisible --pid "$jalvPid" --name "^Zandrik ParamEQ$" | head -n1)
  [ -n "$top" ] || fail "no window of jalv's own"
  # Ours among the descendants of jalv's window, at the window's default size.
  inside=$(xwininfo -tree -id "$top" | grep -ci "^ *$(printf '0x%x' "$window") .*398x208+0+0")
  [ "$inside" -eq 1 ] || fail "not a 398x208 child inside jalv's window: $(xwininfo -tree -id "$top")"
fi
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
if [ "$jalv" != jalv ]; then
  # jalv's window sized by the user: ours takes the size jalv gives it, up to
  # the graph window's largest (600 by 400 with its frame: a 592 by 376 client).
  for size in "500 300 500x300" "800 600 592x376"; do
    read -r width height expected <<<"$size"
    xdotool windowsize "$top" "$width" "$height"
    sleep 1.5
    got=$(xwininfo -id "$window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
    [ "$got" = "$expected" ] || fail "jalv's window at $width by $height: ours $got, not $expected"
  done
fi
[ $status -eq 0 ] || { echo "jalv said:"; cat "$work/jalv.log"; } >&2
exit $status
