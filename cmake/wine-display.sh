#!/usr/bin/env bash
# Runs a Windows program under Wine with a display: the caller's DISPLAY, or a
# virtual X server of its own (Xvfb picks a free display number itself), since
# Wine creates no window without one. Tahoma goes into the prefix so that GDI+
# has its generic sans-serif family.
set -u
if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX/drive_c/windows/Fonts" ] &&
   [ ! -e "$WINEPREFIX/drive_c/windows/Fonts/tahoma.ttf" ] && [ -e /usr/share/wine/fonts/tahoma.ttf ]; then
  cp /usr/share/wine/fonts/tahoma.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
fi
if [ -n "${DISPLAY:-}" ] || ! command -v Xvfb >/dev/null; then
  exec wine "$@"
fi
numberFile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$numberFile" 2>/dev/null &
server=$!
for _ in $(seq 100); do [ -s "$numberFile" ] && break; sleep 0.05; done
DISPLAY=":$(head -n1 "$numberFile")" wine "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
rm -f "$numberFile"
exit $status
