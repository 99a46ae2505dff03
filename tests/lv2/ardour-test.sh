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
#   softclip  the soft clipper from LV2_DIR loads, runs and changes the signal,
#             keeping the length, alike at two buffer sizes (exit 77, skipped,
#             without the bundle)
set -eu
case=$1 tool=$2 bundles=${3:-}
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
  softclip)
    if [ -z "$bundles" ] || [ ! -d "$bundles/zandrik-softclip.lv2" ]; then
      echo "no zandrik-softclip.lv2 in '$bundles'"
      exit 77
    fi
    export LV2_PATH="$bundles"
    "$render" urn:zandrik:lv2:softclip "$work/in.wav" "$work/out.wav" drive=12
    expect "soft clipper changes the signal, same length" "$tool" differ "$work/in.wav" "$work/out.wav"
    "$render" --block 256 urn:zandrik:lv2:softclip "$work/in.wav" "$work/small.wav" drive=12
    expect "soft clipper alike at buffers 1024 and 256" "$tool" same "$work/out.wav" "$work/small.wav"
    ;;
  *)
    echo "ardour-test.sh: unknown case $case" >&2
    exit 2
    ;;
esac
exit $status
