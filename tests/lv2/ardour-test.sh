#!/bin/sh
# Checks of the Ardour render harness (ardour_render.sh), one case per call:
#
#   ardour-test.sh CASE WAV_TOOL [LV2_DIR]
#
#   track     the track alone leaves every sample as it was, at several buffer
#             sizes
#   latency   a processor that delays by the latency it reports comes out
#             aligned with the input
#   controls  Ardour's own equaliser: neutral at its defaults and when
#             disabled, audible when a band is raised
#   tempo     the session tempo reaches plug-ins through time:Position: Ardour's
#             delay synced to a quarter note echoes after 60/bpm seconds
#   harness   the harness against a stand-in for Ardour (no Ardour needed):
#             exports that are silent where the input sounds, or short, are
#             retried, and fail when every attempt gives one, whatever Ardour
#             reports
#   machines  every plug-in from LV2_DIR, at defaults and at other settings,
#             over the built-in test signal, exports what machine-host (in
#             BIN_DIR) gives for the machine at the same settings, lined up
#             with the input (--align) where the machine reports a delay,
#             after the silence of Ardour's pre-roll (and of the few blocks the
#             engine may run before it)
#
#   ardour-test.sh machines WAV_TOOL LV2_DIR BIN_DIR
set -eu
case=$1 tool=$2 bundles=${3:-} bin=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
render=$here/ardour_render.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/ardour-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
frames=100003 # not a multiple of any buffer size
"$tool" make "$work/in.wav" $frames

status=0
expect() { # what: command...; the command's status is the verdict
  what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; status=1; fi
}

case $case in
  track)
    for block in 256 1024 4096; do
      "$render" --block $block none "$work/in.wav" "$work/out.wav"
      expect "unity track, buffer $block" "$tool" same "$work/in.wav" "$work/out.wav"
    done
    ;;
  latency)
    for setting in 1024:1000 256:4099; do
      block=${setting%:*} latency=${setting#*:}
      "$render" --block "$block" --probe "$latency" none "$work/in.wav" "$work/out.wav" | tee "$work/log"
      expect "latency $latency reported, buffer $block" grep -q "latency $latency," "$work/log"
      expect "latency $latency compensated, buffer $block" "$tool" same "$work/in.wav" "$work/out.wav"
    done
    ;;
  controls)
    eq=urn:ardour:a-eq
    "$render" $eq "$work/in.wav" "$work/out.wav"
    expect "equaliser at its defaults" "$tool" same "$work/in.wav" "$work/out.wav"
    "$render" $eq "$work/in.wav" "$work/out.wav" enable=0 g1=12
    expect "equaliser disabled" "$tool" same "$work/in.wav" "$work/out.wav"
    "$render" $eq "$work/in.wav" "$work/out.wav" g1=12
    expect "equaliser band raised" "$tool" differ "$work/in.wav" "$work/out.wav"
    ;;
  tempo)
    "$tool" impulse "$work/impulse.wav" $frames
    for bpm in 60 100 120; do
      "$render" --tempo $bpm urn:ardour:a-delay "$work/impulse.wav" "$work/out.wav" \
        sync=1 div=4 drywet=100 feedback=0 lpf=20000
      echo_at=$("$tool" peak "$work/out.wav")
      expect "echo at $echo_at for $bpm bpm" [ "$echo_at" -eq $((44100 * 60 / bpm)) ]
    done
    ;;
  harness)
    # The input's bytes before its samples: libsndfile writes the data chunk last.
    header=$(($(wc -c <"$work/in.wav") - 8 * frames))
    # A copy of the input with each of its sample words replaced by WORD (four
    # bytes, as printf writes them).
    samples_of() { # WORD OUT.wav
      # shellcheck disable=SC2059 # the word is written by the format itself
      printf "$1" >"$work/words"
      while [ "$(wc -c <"$work/words")" -lt $((8 * frames)) ]; do
        cat "$work/words" "$work/words" >"$work/twice" && mv "$work/twice" "$work/words"
      done
      head -c $header "$work/in.wav" >"$2"
      head -c $((8 * frames)) "$work/words" >>"$2"
    }
    samples_of '\0\0\0\0' "$work/silence.wav"
    # Stands in for ardour7-lua: each render writes the next export of
    # $FAKE_EXPORTS and reports done, as Ardour does whatever it exported;
    # "verdict" is the script's own call for a new session.
    cat >"$work/fake-ardour" <<'FAKE'
#!/bin/sh
for a in "$@"; do case $a in phase=* | input=* | output=*) eval "${a%%=*}=\${a#*=}" ;; esac; done
if [ "$phase" = render ]; then
  n=$(($(cat "$FAKE_DIR/renders") + 1))
  echo $n >"$FAKE_DIR/renders"
  # shellcheck disable=SC2086
  set -- $FAKE_EXPORTS
  shift $((n - 1))
  case $1 in
    sound) cp "$input" "$output" ;;
    short) head -c $(($(wc -c <"$input") - 8000)) "$input" >"$output" ;;
    verdict) echo "ardour-render: the track does not feed the master bus" >&2; exit 3 ;;
    *) cp "$FAKE_DIR/$1.wav" "$output" ;;
  esac
fi
echo "ardour-render: done"
FAKE
    chmod +x "$work/fake-ardour"
    samples_of '\0\0\0\200' "$work/negative-zero.wav"
    samples_of '\0\200\0\0' "$work/subnormal.wav" # 2^-133 in every sample
    # The attempts made as many as expected; a pass leaves the last export, a
    # failure no file.
    # shellcheck disable=SC2317 # called through expect
    outcome() {
      [ "$(cat "$work/renders")" -eq "$attempts" ] || return 1
      if [ "$verdict" = pass ]; then
        [ "$status" -eq 0 ] && "$tool" same "$work/$last.wav" "$work/out.wav" >/dev/null
      else
        [ "$status" -ne 0 ] && [ ! -e "$work/out.wav" ]
      fi
    }
    # input | the exports, one per attempt | the verdict | the attempts made
    while read -r input exports verdict attempts; do
      echo 0 >"$work/renders"
      rm -f "$work/out.wav"
      status=0
      FAKE_DIR=$work FAKE_EXPORTS=$(echo "$exports" | tr , ' ') ARDOUR_LUA=$work/fake-ardour \
        "$render" none "$work/$input.wav" "$work/out.wav" 2>"$work/log" || status=$?
      last=$(echo "$exports" | tr , '\n' | tail -n 1)
      [ "$last" != sound ] || last=$input
      expect "$input input, exports $exports: $verdict after $attempts attempts" outcome
      sed 's/^/  /' "$work/log"
    done <<'CASES'
in sound pass 1
in silence,silence,sound pass 3
in silence,silence,silence fail 3
in negative-zero,negative-zero,negative-zero fail 3
in short,sound pass 2
in short,short,short fail 3
in verdict,silence,sound pass 3
in subnormal pass 1
silence silence pass 1
CASES
    ;;
  machines)
    export LV2_PATH="$bundles"
    # The built-in test signal, as machine-host plays it through ParamEQ at
    # rest, which passes it on unchanged.
    "$bin/machine-host" run parameq -o "$work/signal.wav" --tail 0 -q
    # Ardour activates the plug-ins again before an export and pre-rolls it:
    # the first frame exported is the one a plug-in plays 110592 frames (108
    # blocks of 1024) after that activation, and latency compensation hands it
    # the region's first frame its latency earlier. The plug-in gives that
    # silence to the machine as it gives any other, so machine-host plays it
    # first too: machines at rest stay so, but the block grids of ParamEQLin
    # and the Freezer start with it.
    preroll=110592
    # machine | machine-host settings (parameters and attributes with spaces
    # in their names by index) | the same as port values: the numbers the
    # machine's own texts show for those raw values, each unlike its
    # neighbours' (the lv2apply test checks that for the same values). Frozen
    # from the first tick, the Freezer holds the pre-roll's silence (as
    # machine-host holds a silence that comes first), so the live signal goes
    # through it beside that.
    while IFS='|' read -r machine settings ports; do
      [ -n "$machine" ] || continue
      set -f
      # shellcheck disable=SC2086
      latency=$("$bin/machine-host" info "$machine" $settings | sed -n 's/^latency: \([0-9]*\) samples$/\1/p')
      # shellcheck disable=SC2086
      "$render" "urn:zandrik:lv2:$machine" "$work/signal.wav" "$work/out.wav" $ports
      # The engine goes on running in real time between the activation and
      # the start of the export, so a loaded machine runs a few blocks more
      # before the pre-roll. Machines with a block grid hear them; the
      # first number of extra blocks that gives every sample is taken.
      verdict=1
      for extra in 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 20 24 32 48 64; do
        lead=$((preroll + extra * 1024 - latency))
        "$tool" pad "$work/padded.wav" "$work/signal.wav" $lead
        # shellcheck disable=SC2086
        "$bin/machine-host" run "$machine" -i "$work/padded.wav" -o "$work/played.wav" --tail 0 --align -q $settings
        "$tool" cut "$work/expected.wav" "$work/played.wav" $lead
        if "$tool" same "$work/expected.wav" "$work/out.wav" >"$work/same.log"; then
          verdict=0
          [ "$extra" = 0 ] || echo "(the plug-in ran $extra more blocks of silence before the export)"
          break
        fi
        [ "$extra" != 0 ] || cp "$work/same.log" "$work/first.log"
      done
      set +f
      if [ "$verdict" = 0 ]; then cat "$work/same.log"; else cat "$work/first.log"; fi
      expect "$machine${ports:+ ($ports)} as machine-host${settings:+ ($settings)}" test "$verdict" = 0
    done <<'CASES'
softclip||
softclip|--set Drive=23.6dB --set Hardness=0.787|drive=23.6 hardness=0.787
compressor||
compressor|--set Threshold=-24dB --set Ratio=10.51 --set Knee=hard|threshold=-24.0 ratio=10.51 knee=0
expander|--set Threshold=-14dB --set Ratio=4.84|threshold=-14.0 ratio=4.84
filter||
filter|--set Freq=493.53Hz --set Q=31.61 --set 3=2|freq=493.53 q=31.61 filter_type=2
parameq|--tracks 6 --set 0.Gain=18.06dB --set 5.Gain=-22.08dB --set 0.Freq=70Hz --set 5.Freq=160Hz|bands=6 b0_gain=18.06 b5_gain=-22.08
parameqlin||
parameqlin|--attr 0=20 --set 1.Gain=-17.1dB --set 1.Freq=380Hz|filter_length=20 b1_gain=-17.1
freezer||
freezer|--set Freeze=on --set Drift=0.5 --set Melt=0.25 --set DryThru=0dB|freeze=1 drift=0.500 melt=0.250 drythru=0.0
CASES
    ;;
  *)
    echo "ardour-test.sh: unknown case $case" >&2
    exit 2
    ;;
esac
exit $status
