#!/usr/bin/env bash
# machine-host graph --show under a window manager (Openbox, on the virtual X
# server that cmake/with-display.sh gives it), which frames the window, holds
# its size to the limits the window states as size hints, and closes it
# through its own close request (wmctrl -c asks it to). Inside the frame the
# window takes the pointer as without one, and the screenshots and the picture
# written at the close equal the off-screen paint of the same state.
# Arguments: machine-host.
set -uo pipefail
source "$(dirname "$0")/show-helpers.sh"

openbox >"$work/openbox.log" 2>&1 &
extra+=($!)
for _ in $(seq 100); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.05; done
wmctrl -m >/dev/null 2>&1 || { echo "openbox did not start: $(cat "$work/openbox.log")" >&2; exit 1; }

show "$work/closed.png" "${sets[@]}"
settle
# The limits as size hints: the client areas of 292x176 to 592x376 that the
# off-screen desktop holds the window to.
hints=$(xprop -id "$window" WM_NORMAL_HINTS)
grep -q "minimum size: 292 by 176" <<<"$hints" && grep -q "maximum size: 592 by 376" <<<"$hints" ||
  fail "size hints: $hints"
got=$(geometry)
case "$got" in
  *"WIDTH=398 HEIGHT=208 ") ;;
  *) fail "shown at $got" ;;
esac
# Band 0's centre to the plot's top-left corner: Freq 1, Gain 247.
xdotool mousemove --window "$window" 207 99 mousedown 1 sleep 0.1 mousemove --window "$window" 25 10 sleep 0.1 mouseup 1
settle
# Asked for more than the limits: the window manager gives the largest client
# area, 592 by 376.
xdotool windowsize "$window" 1000 1000
settle
got=$(geometry)
case "$got" in
  *"WIDTH=592 HEIGHT=376 ") ;;
  *) fail "sized to 1000x1000: $got" ;;
esac
import -window "$window" "$work/sized.png"
offscreen "$work/sized-offscreen.png" "${sets[@]}" --set 0.Freq=#1 --set 0.Gain=#247 --size 592x376
same_picture "$work/sized.png" "$work/sized-offscreen.png" "sized by the window manager"

wmctrl -c "Zandrik ParamEQ" || fail "the window manager knows no such window"
ended && same_picture "$work/closed.png" "$work/sized-offscreen.png" "written at the close"
[ "$(changes_sent)" = $'0.Freq=#1\n0.Gain=#247' ] || fail "changes: '$(cat "$work/changes.txt")'"
exit $status
