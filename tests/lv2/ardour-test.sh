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
#   machines  every plug-in from LV2_DIR, at defaults and at other settings,
#             over the built-in test signal, exports what machine-host (in
#             BIN_DIR) gives for the machine at the same settings, lined up
#             with the input (--align) where the machine reports a delay,
#             after the silence of Ardour's pre-roll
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
      lead=$((preroll - latency))
      "$tool" pad "$work/padded.wav" "$work/signal.wav" $lead
      # shellcheck disable=SC2086
      "$bin/machine-host" run "$machine" -i "$work/padded.wav" -o "$work/played.wav" --tail 0 --align -q $settings
      "$tool" cut "$work/expected.wav" "$work/played.wav" $lead
      # shellcheck disable=SC2086
      "$render" "urn:zandrik:lv2:$machine" "$work/signal.wav" "$work/out.wav" $ports
      set +f
      expect "$machine${ports:+ ($ports)} as machine-host${settings:+ ($settings)}" \
        "$tool" same "$work/expected.wav" "$work/out.wav"
    done <<'CASES'
softclip||
softclip|--set Drive=100 --set Hardness=200|drive=23.6 hardness=0.787
compressor||
compressor|--set Threshold=80 --set Ratio=200 --set Knee=0|threshold=-24.0 ratio=10.51 knee=0
expander|--set Threshold=100 --set Ratio=150|threshold=-14.0 ratio=4.84
filter||
filter|--set Freq=30000 --set Q=100 --set 3=2|freq=493.53 q=31.61 filter_type=2
parameq|--tracks 6 --set 0.Gain=200 --set 5.Gain=40|bands=6 b1_gain=18.06 b6_gain=-22.08
parameqlin||
parameqlin|--attr 0=20 --set 1.Gain=60|filter_length=20 b2_gain=-17.1
freezer||
freezer|--set Freeze=1 --set Drift=64 --set Melt=32 --set DryThru=96|freeze=1 drift=0.500 melt=0.250 drythru=0.0
CASES
    ;;
  *)
    echo "ardour-test.sh: unknown case $case" >&2
    exit 2
    ;;
esac
exit $status
