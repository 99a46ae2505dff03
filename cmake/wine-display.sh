#!/usr/bin/env bash
# Runs a Windows program under Wine with a display: the caller's DISPLAY, or a
# virtual X server of its own (Xvfb picks a free display number itself), since
# Wine creates no window without one.
#
# A prefix named by WINEPREFIX is made complete before its first program runs
# (wineboot --init done, Tahoma in its Fonts folder, where GDI+ looks for its
# generic sans-serif family), so that a fresh prefix draws as a used one does.
# Tests run in parallel on one prefix: one of them prepares it, the others wait.
set -u

prepare_prefix() {
  local fonts="$WINEPREFIX/drive_c/windows/Fonts" tahoma=/usr/share/wine/fonts/tahoma.ttf
  [ -e "$WINEPREFIX/.update-timestamp" ] && { [ -e "$fonts/tahoma.ttf" ] || [ ! -e "$tahoma" ]; } && return 0
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    mkdir -p "$fonts"
    boot=0
    [ -e "$WINEPREFIX/.update-timestamp" ] || boot=1
    if [ -e "$tahoma" ] && [ ! -e "$fonts/tahoma.ttf" ]; then cp "$tahoma" "$fonts/" && boot=1; fi
    # The font goes in before wineboot: of programs started together after a
    # font was copied into a prefix just booted without it, not all saw it.
    [ "$boot" = 0 ] || wineboot --init >/dev/null 2>&1
  ) 9<"$(dirname "$WINEPREFIX")"
}

run() {
  [ -z "${WINEPREFIX:-}" ] || prepare_prefix
  wine "$@"
}

if [ -n "${DISPLAY:-}" ] || ! command -v Xvfb >/dev/null; then
  run "$@"
  exit $?
fi
numberFile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$numberFile" 2>/dev/null &
server=$!
for _ in $(seq 100); do [ -s "$numberFile" ] && break; sleep 0.05; done
DISPLAY=":$(head -n1 "$numberFile")" run "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
rm -f "$numberFile"
exit $status
