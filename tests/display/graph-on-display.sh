#!/usr/bin/env bash
# machine-host graph --show: the equaliser's window on a real X11 display (run
# through cmake/with-display.sh, which gives it a virtual X server), used by
# real pointer events (xdotool). What the window sends for a drag and a wheel
# notch is what the off-screen desktop's tests expect of the same gestures; a
# double click's second press takes no handle (Windows sends it as a double
# click, which the window leaves alone); sizing beyond the limits is held to
# them; every screenshot and the picture written at the close equal the
# off-screen paint of the same state, pixel for pixel. The window is closed as
# a window manager's close button does (there is no window manager on the
# server): a WM_DELETE_WINDOW message; and once by another client destroying
# it.
# Arguments: machine-host, x11-close-request.
set -uo pipefail
source "$(dirname "$0")/show-helpers.sh"
close_request=$(realpath "$2")

# Refused before anything runs, and no file left behind, when the window
# cannot be shown.
for case in "DISPLAY=" "ZANDRIK_DESKTOP_OFFSCREEN=1"; do
  if env "$case" "$host" graph "Zandrik ParamEQ" --show -o "$work/refused.png" >/dev/null 2>"$work/err.txt"; then
    fail "$case: --show succeeded"
  elif ! grep -q "cannot show Zandrik ParamEQ's window" "$work/err.txt" || [ -e "$work/refused.png" ]; then
    fail "$case: $(cat "$work/err.txt")"
  else
    echo "$case: $(cat "$work/err.txt")"
  fi
done

show "$work/closed.png" "${sets[@]}"

# The window's client area where the stand-in desktop puts it: (4, 20), 398 by 208.
got=$(geometry)
[ "$got" = "X=4 Y=20 WIDTH=398 HEIGHT=208 " ] || fail "placed at $got"

settle
import -window "$window" "$work/shown.png"
offscreen "$work/shown-offscreen.png" "${sets[@]}"
same_picture "$work/shown.png" "$work/shown-offscreen.png" "as shown"

# Band 0's centre to the plot's top-left corner: Freq 1, Gain 247.
xdotool mousemove --window "$window" 207 99 mousedown 1 sleep 0.1 mousemove --window "$window" 25 10 sleep 0.1 mouseup 1
settle
# Printed as they come, with the window still open.
[ "$(changes_sent)" = $'0.Freq=#1\n0.Gain=#247' ] || fail "after the drag: '$(cat "$work/changes.txt")'"
# One wheel notch up over band 1: Q 128 to 129.
xdotool mousemove --window "$window" 80 99 sleep 0.1 click 4
settle
# A double click on band 1, the second press held and moved: no handle taken.
xdotool mousemove --window "$window" 80 99 click 1 sleep 0.1 mousedown 1 sleep 0.1 \
  mousemove --window "$window" 300 50 sleep 0.1 mouseup 1
sleep 0.7  # past the double-click time
# A press of its own on band 1 to one pixel left of the plot, on its bottom
# line: Freq 0, Gain 8.
xdotool mousemove --window "$window" 80 99 mousedown 1 sleep 0.1 mousemove --window "$window" 24 188 sleep 0.1 mouseup 1
settle
expected=$'0.Freq=#1\n0.Gain=#247\n1.Q=#129\n1.Freq=#0\n1.Gain=#8'
[ "$(changes_sent)" = "$expected" ] || fail "after the gestures: '$(cat "$work/changes.txt")'"

# Sized beyond the limits: held to the largest client area, 592 by 376.
xdotool windowsize "$window" 1000 1000
settle
got=$(geometry)
[ "$got" = "X=4 Y=20 WIDTH=592 HEIGHT=376 " ] || fail "sized to 1000x1000: $got"
# Sized and moved within them: the handles drawn on the curve as the off-screen
# paint at that size draws them.
xdotool windowsize "$window" 492 276 windowmove "$window" 200 150
settle
got=$(geometry)
[ "$got" = "X=200 Y=150 WIDTH=492 HEIGHT=276 " ] || fail "sized to 492x276 and moved: $got"
import -window "$window" "$work/sized.png"
final=("${sets[@]}" --set 0.Freq=#1 --set 0.Gain=#247 --set 1.Q=#129 --set 1.Freq=#0 --set 1.Gain=#8 --size 492x276)
offscreen "$work/sized-offscreen.png" "${final[@]}"
same_picture "$work/sized.png" "$work/sized-offscreen.png" "sized to 492x276"

# Closed: the program ends and writes the picture of the window as it was.
"$close_request" "$window" || fail "no close request sent"
ended && same_picture "$work/closed.png" "$work/sized-offscreen.png" "written at the close"
[ "$(changes_sent)" = "$expected" ] || fail "at the end: '$(cat "$work/changes.txt")'"
[ -z "$(xdotool search --name "^Zandrik ParamEQ$" 2>/dev/null)" ] || fail "a window is left on the display"

# Destroyed by another client (xdotool windowclose): closed as by the close box too.
show "$work/destroyed.png"
xdotool windowclose "$window"
offscreen "$work/default-offscreen.png"
ended && same_picture "$work/destroyed.png" "$work/default-offscreen.png" "written after the window was destroyed"
exit $status
