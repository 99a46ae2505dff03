#!/usr/bin/env bash
# The Windows build's graph window in a real window system: machine-host.exe
# under Wine on a virtual X server, driven by real pointer events (xdotool). A
# screenshot shows the curve's fill colour at a known point; a drag sends the
# expected Freq and Gain, a wheel notch the expected Q. Before that, in the
# same fresh prefix: a paint without any font, then text without Tahoma.
# Arguments: the Windows build's bin folder, graph-picture-compare.
set -euo pipefail
windows_bin=$(realpath "$1")
compare=$(realpath "$2")
work=$(mktemp -d)
server=""
cleanup() {
  WINEPREFIX="$work/wineprefix" wineserver -k 2>/dev/null || true
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# A prefix of its own: Wine's desktop process stays bound to the display it
# started on, and this display ends with the test.
export WINEDEBUG=-all WINEPREFIX="$work/wineprefix"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
server=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"
# A fontconfig that knows no font: Wine then finds none outside the prefix.
printf '<?xml version="1.0"?>\n<fontconfig></fontconfig>\n' >"$work/nofonts.conf"
FONTCONFIG_FILE="$work/nofonts.conf" wineboot --init >/dev/null 2>&1
cd "$windows_bin"
status=0

fill_at() {  # FILE X Y: is the pixel the curve's fill over black?
  local r g b
  read -r r g b <<<"$(convert "$1" -format "%[fx:int(255*p{$2,$3}.r)] %[fx:int(255*p{$2,$3}.g)] %[fx:int(255*p{$2,$3}.b)]" info:; echo)"
  echo "$r $g $b"
  [ "$r" -le 3 ] && [ "$b" -le 3 ] && [ "$g" -ge 120 ] && [ "$g" -le 127 ]
}
# FILE TEXT LABEL [ENV...]: the curve's fill at client (136, 50) and text
# present ("--text") or absent ("--no-text").
picture() {
  local file="$work/$1.png" text="$2" label="$3" got=""
  shift 3
  if env "$@" wine machine-host.exe graph "Zandrik ParamEQ" --set 2.Freq=#20000 --set 2.Gain=#254 \
       -o "$(winepath -w "$file" 2>/dev/null)" >/dev/null 2>"$work/err.txt" &&
     got=$(fill_at "$file" 136 50) && "$compare" "$text" "$file" >"$work/text.txt"; then
    echo "$label: curve fill at client (136, 50): $got; $(cut -d: -f2 "$work/text.txt")"
  else
    echo "$label: no picture, no curve fill or wrong text ($(cat "$work/err.txt") ${got:-})" >&2
    status=1
  fi
}
# No font anywhere: the paint goes on without text, and still shows the curve.
picture nofont --no-text "without any font" FONTCONFIG_FILE="$work/nofonts.conf"
# No Tahoma, so no generic sans-serif family in Wine's GDI+: text in a named
# family found through the Unix fonts (DejaVu Sans, fonts-dejavu-core).
picture notahoma --text "without Tahoma"
mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
cp /usr/share/wine/fonts/tahoma.ttf "$WINEPREFIX/drive_c/windows/Fonts/"

# Band 2 peaks at +31.6 dB at x = 136 of the plot's 360 pixels; band 1 sits
# alone at x = 80, band 0 at the default spot (207, 99), band 3 out of the way.
wine machine-host.exe graph "Zandrik ParamEQ" --set 1.Freq=#10000 --set 2.Freq=#20000 --set 2.Gain=#254 \
  --set 3.Freq=#60000 --wait 6 -o "$(winepath -w "$work/final.png" 2>/dev/null)" >"$work/changes.txt" 2>"$work/err.txt" &
host=$!
window=$(timeout 60 xdotool search --sync --name "^Zandrik ParamEQ$" | head -n1) || { echo "no window: $(cat "$work/err.txt")" >&2; exit 1; }
sleep 1
# The window sits at (0, 0); its client area starts at (4, 20) on the screen.
import -window root "$work/shot.png"
if got=$(fill_at "$work/shot.png" 140 70); then
  echo "screenshot: curve fill at client (136, 50): $got"
else
  echo "screenshot: curve fill at client (136, 50) expected about 0 123 0, got $got" >&2
  status=1
fi
# Band 0's centre to the plot's top-left corner (25, 10); one wheel notch up
# over band 1.
xdotool mousemove --window "$window" 211 119 mousedown 1 sleep 0.2 mousemove --window "$window" 29 30 sleep 0.2 mouseup 1
sleep 0.3
xdotool mousemove --window "$window" 84 119 sleep 0.2 click 4
wait "$host" || { echo "machine-host failed: $(cat "$work/err.txt")" >&2; exit 1; }

expect_last() {
  local got
  got=$(tr -d '\r' <"$work/changes.txt" | grep "^$1=" | tail -n1 | sed 's/   # .*//' | cut -d= -f2)
  if [ "$got" = "$2" ]; then echo "$1=$got"; else echo "$1 expected $2, got '${got}'" >&2; status=1; fi
}
expect_last 0.Freq '#1'
expect_last 0.Gain '#247'
expect_last 1.Q '#129'
[ -s "$work/final.png" ] || { echo "no picture written" >&2; status=1; }
exit $status
