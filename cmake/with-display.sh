#!/usr/bin/env bash
# Runs a program on a virtual X server of its own (Xvfb picks a free display
# number itself), whatever DISPLAY the caller has, and ends the server after it.
# -noreset: a reset (when the last client leaves) drops the clients still
# connecting, such as a window manager started beside a program polling for it.
set -u
numberFile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$numberFile" 2>/dev/null &
server=$!
for _ in $(seq 100); do [ -s "$numberFile" ] && break; sleep 0.05; done
if [ ! -s "$numberFile" ]; then
  echo "with-display.sh: Xvfb did not start" >&2
  kill "$server" 2>/dev/null
  rm -f "$numberFile"
  exit 1
fi
DISPLAY=":$(head -n1 "$numberFile")" "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
rm -f "$numberFile"
exit $status
