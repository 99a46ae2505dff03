#!/usr/bin/env bash
# Times the LV2 plug-ins of SoftClip, the Compressor and the Expander against
# the open-source plug-ins that do the same job (Debian's swh-lv2: foverdrive,
# sc4, se4), all in one offline LV2 host over the same minute of programme
# material, 256-frame blocks, in interleaved rounds pinned to one core; and
# our machines natively (the Tick and Work loop over the same material, from
# dynamics_bench and softclip_bench) in the same rounds. Prints the medians
# (CPU seconds for the minute) and the speed ratios peer time / our time, so
# that above 1 means ours is faster.
#
#   bench/peers.sh [--rounds N] [--cpu N] [--build DIR] [--peers DIR] [CASE...]
#
# --rounds  interleaved rounds (default 5)
# --cpu     the core every run is pinned to (taskset; default the last one)
# --build   the native build folder (default build/native): its lv2/ bundles
#           and bin/ benchmarks; the host and the input are kept in its peers/
# --peers   the folder of lv2host.cpp and mkinput.sh (default ../shared/peers
#           beside the repository)
# CASE      softclip, compressor-hard, compressor-soft, expander-hard,
#           expander-soft (default all)
#
# Needs lilv (liblilv-dev), libsndfile1-dev, lv2-dev, sox and swh-lv2; where one
# is missing it says which and exits 0 without timing anything. It is a
# benchmark, not a test: it asserts nothing about the figures.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=5
cpu=$(($(nproc) - 1))
build=build/native
peers="$(cd .. && pwd)/shared/peers"
cases=()
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --cpu) cpu="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --peers) peers="$2"; shift 2 ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "peers.sh: unknown option $1" >&2; exit 2 ;;
    *) cases+=("$1"); shift ;;
  esac
done
[ ${#cases[@]} -gt 0 ] || cases=(softclip compressor-hard compressor-soft expander-hard expander-soft)

skip() {
  echo "peers.sh: skipped: $*"
  exit 0
}
command -v pkg-config >/dev/null || skip "no pkg-config"
pkg-config --exists lilv-0 sndfile || skip "no lilv or sndfile (apt-get install liblilv-dev libsndfile1-dev lv2-dev)"
command -v sox >/dev/null || skip "no sox (apt-get install sox)"
swh=/usr/lib/lv2
for bundle in foverdrive sc4 se4; do
  [ -d "$swh/$bundle-swh.lv2" ] || skip "no $swh/$bundle-swh.lv2 (apt-get install swh-lv2)"
done
[ -f "$peers/lv2host.cpp" ] && [ -f "$peers/mkinput.sh" ] || skip "no lv2host.cpp and mkinput.sh in $peers"
[ -d "$build/lv2" ] && [ -x "$build/bin/dynamics_bench" ] && [ -x "$build/bin/softclip_bench" ] ||
  { echo "peers.sh: build the native preset first ($build)" >&2; exit 1; }

kept="$build/peers"
mkdir -p "$kept"
host="$kept/lv2host"
if [ ! -x "$host" ] || [ "$peers/lv2host.cpp" -nt "$host" ]; then
  echo "building $host" >&2
  g++ -O2 -o "$host" "$peers/lv2host.cpp" $(pkg-config --cflags --libs lilv-0 sndfile)
fi
if [ ! -f "$kept/in.wav" ]; then
  echo "making the input" >&2
  (cd "$kept" && bash "$peers/mkinput.sh" && rm -f pink.wav tones.wav sweep.wav)
fi
export LV2_PATH="$PWD/$build/lv2:$swh"

swh_uri=http://plugin.org.uk/swh-plugins
dynamics="-c threshold=-20 -c attack=10 -c release=100"
# Each case: our plug-in's arguments, the peer's (foverdrive runs as two mono
# instances), and the native benchmark (program and name). Our ports take the
# values the machines' texts show: Threshold -20 dB (raw 88), Attack 10 ms and
# Release 100 ms (127), Out Gain 0 dB (32), Ratio 1:4.01 (the Compressor's
# 142) and 1:4.03 (the Expander's 139); SoftClip Drive 12 dB (51).
table="softclip|-c drive=12 -c hardness=0 urn:zandrik:lv2:softclip|-c drive=3 $swh_uri/foverdrive|softclip_bench softClipAsPeer/hardness:0
compressor-hard|$dynamics -c ratio=4.01 -c out_gain=0 -c knee=0 urn:zandrik:lv2:compressor|$dynamics -c ratio=4 $swh_uri/sc4|dynamics_bench compressorAsPeer/soft:0
compressor-soft|$dynamics -c ratio=4.01 -c out_gain=0 -c knee=1 urn:zandrik:lv2:compressor|$dynamics -c ratio=4 $swh_uri/sc4|dynamics_bench compressorAsPeer/soft:1
expander-hard|$dynamics -c ratio=4.03 -c out_gain=0 -c knee=0 urn:zandrik:lv2:expander|$dynamics -c ratio=4 $swh_uri/se4|dynamics_bench expanderAsPeer/soft:0
expander-soft|$dynamics -c ratio=4.03 -c out_gain=0 -c knee=1 urn:zandrik:lv2:expander|$dynamics -c ratio=4 $swh_uri/se4|dynamics_bench expanderAsPeer/soft:1"
field() {  # case column: 2 ours, 3 peer, 4 native
  echo "$table" | awk -F'|' -v c="$1" -v f="$2" '$1 == c { print $f; found = 1 } END { exit !found }' ||
    { echo "peers.sh: unknown case $1" >&2; exit 2; }
}
for c in "${cases[@]}"; do field "$c" 2 >/dev/null; done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
lv2run() {  # arguments of lv2host: prints the CPU seconds of its run() loop
  # shellcheck disable=SC2086
  taskset -c "$cpu" "$host" -b 256 -i "$kept/in.wav" -o "$work/out.wav" $* 2>&1 |
    sed -n 's/^RUNLOOP cpu_s=\([0-9.]*\).*/\1/p'
}
nativerun() {  # program benchmark: the CPU seconds of one pass over the minute
  local json="$work/native.json"
  taskset -c "$cpu" "$build/bin/$1" --benchmark_filter="^$2\$" --benchmark_min_time=0.5 \
    --benchmark_format=json >"$json" 2>/dev/null
  python3 -c 'import json, sys
b = json.load(open(sys.argv[1]))["benchmarks"][0]
scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
print("%.6f" % (b["cpu_time"] * scale))' "$json"
}

for ((r = 1; r <= rounds; ++r)); do
  echo "round $r of $rounds" >&2
  for c in "${cases[@]}"; do
    printf '%s\tours\t%s\n' "$c" "$(lv2run "$(field "$c" 2)")" >>"$work/results"
    printf '%s\tpeer\t%s\n' "$c" "$(lv2run "$(field "$c" 3)")" >>"$work/results"
    # shellcheck disable=SC2046
    printf '%s\tnative\t%s\n' "$c" "$(nativerun $(field "$c" 4))" >>"$work/results"
  done
done

median() {  # case kind
  awk -F'\t' -v c="$1" -v k="$2" '$1 == c && $2 == k && $3 != "" { print $3 }' "$work/results" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2];
                              else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo
echo "medians of $rounds interleaved rounds on core $cpu, CPU ms for the minute of input;"
echo "ratios are peer / ours (above 1: ours is faster)"
echo
echo "| case | ours LV2 | peer LV2 | peer / ours LV2 | ours native | peer / ours native |"
echo "|---|---|---|---|---|---|"
for c in "${cases[@]}"; do
  awk -v c="$c" -v o="$(median "$c" ours)" -v p="$(median "$c" peer)" -v n="$(median "$c" native)" \
    'BEGIN { printf "| %s | %.2f | %.2f | %.2fx | %.2f | %.2fx |\n", c, 1e3 * o, 1e3 * p, p / o, 1e3 * n, p / n }'
done
