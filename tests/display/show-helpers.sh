# What the tests of machine-host graph --show share (sourced): a scratch
# folder, the failure count, machine-host shown in the background, and the
# off-screen paint to compare screenshots with. Sets `host` from the first
# argument; `extra` holds more background processes to end at exit.
host=$(realpath "$1")
work=$(mktemp -d)
shown=""
extra=()
cleanup() {
  [ -n "$shown" ] && kill "$shown" 2>/dev/null
  for p in "${extra[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
status=0
fail() {
  echo "$*" >&2
  status=1
}
show() {  # PICTURE [ARGUMENTS...]: machine-host graph --show in the background, its window in $window
  local picture=$1
  shift
  "$host" graph "Zandrik ParamEQ" "$@" --show -o "$picture" >"$work/changes.txt" 2>"$work/err.txt" &
  shown=$!
  window=$(timeout 30 xdotool search --sync --name "^Zandrik ParamEQ$" | head -n1)
  [ -n "$window" ] || { echo "no window: $(cat "$work/err.txt")" >&2; exit 1; }
}
# The changes graph printed so far, without the value text after each.
changes_sent() { sed 's/   # .*//' "$work/changes.txt"; }
# Waits for machine-host to end after its window was closed; false if it did not or failed.
ended() {
  for _ in $(seq 100); do kill -0 "$shown" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$shown" 2>/dev/null; then
    fail "still running 10 s after the window was closed"
    return 1
  fi
  wait "$shown" || { fail "machine-host failed: $(cat "$work/err.txt")"; shown=""; return 1; }
  shown=""
}
geometry() { xdotool getwindowgeometry --shell "$window" | grep -E '^(X|Y|WIDTH|HEIGHT)=' | tr '\n' ' '; }
# A screenshot against the off-screen paint of the same state, pixel for pixel.
same_picture() {  # SHOT REFERENCE LABEL
  local differ
  differ=$(compare -metric AE "$1" "$2" null: 2>&1)
  if [ "$differ" = "0" ]; then echo "$3: equals the off-screen paint"; else fail "$3: $differ pixels differ"; fi
}
offscreen() {  # FILE [ARGUMENTS...]
  local file=$1
  shift
  "$host" graph "Zandrik ParamEQ" "$@" -o "$file" >/dev/null || fail "off-screen paint $file failed"
}
settle() { sleep 0.6; }  # some ticks deliver the changes and repaint

# Band 1 alone at client (80, 99), band 0 at the default spot (207, 99), band 2
# up at +31.6 dB, band 3 out of the way.
sets=(--set 1.Freq=#10000 --set 2.Freq=#20000 --set 2.Gain=#254 --set 3.Freq=#60000)
