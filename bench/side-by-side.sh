#!/usr/bin/env bash
# Times every machine natively and as a Windows DLL under Wine in one run, on
# one pinned core, alternating the two builds, and prints the medians as a table:
# machine | native | DLL | DLL/native (real-time factors, seconds of audio per
# second of wall time). Both builds play the same input bits (written once by
# the native program) and must hash the same output; a case whose digests
# differ is flagged.
#
#   bench/side-by-side.sh [--repeats N] [--seconds S] [--cpu N] [--simd PATH] [--ms]
#                         [--native DIR] [--windows DIR] [CASE...]
#
# --repeats  runs of each build, alternating (default 5)
# --seconds  wall time each case is timed for in each run (default 1)
# --cpu      the core both builds are pinned to (taskset; default the last one)
# --simd     sets ZANDRIK_SIMD (sse2, avx, avx2) for both builds; an
#            ZANDRIK_SIMD already in the environment is passed on as it is
# --ms       adds each build's milliseconds per tick (the tick and its blocks)
# --native, --windows  the folders of machine_timing and machine_timing.exe
#            (default build/native/bin and build/windows/bin)
# CASE       ids of the cases to run (machine_timing --list); default all
set -euo pipefail
cd "$(dirname "$0")/.."

repeats=5
seconds=1
cpu=$(($(nproc) - 1))
ms=0
native_bin=build/native/bin
windows_bin=build/windows/bin
cases=()
while [ $# -gt 0 ]; do
  case "$1" in
    --repeats) repeats="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --cpu) cpu="$2"; shift 2 ;;
    --simd) export ZANDRIK_SIMD="$2"; shift 2 ;;
    --ms) ms=1; shift ;;
    --native) native_bin="$2"; shift 2 ;;
    --windows) windows_bin="$2"; shift 2 ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "side-by-side.sh: unknown option $1" >&2; exit 2 ;;
    *) cases+=("$1"); shift ;;
  esac
done

native="$native_bin/machine_timing"
windows="$windows_bin/machine_timing.exe"
for program in "$native" "$windows"; do
  if [ ! -x "$program" ] && [ ! -f "$program" ]; then
    echo "side-by-side.sh: no $program: build the native and windows presets first" >&2
    exit 1
  fi
done

export WINEDEBUG=-all WINEPREFIX="${WINEPREFIX:-$PWD/build/wineprefix}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1 || true
  wineserver -w || true
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$native" --write-input "$work/input.raw"
"$native" --list >"$work/names"

run() {
  taskset -c "$cpu" "$@" --seconds "$seconds" --input "$work/input.raw" "${cases[@]}"
}
for ((r = 1; r <= repeats; ++r)); do
  echo "run $r of $repeats: native" >&2
  run "$native" | grep -v '^#' | sed 's/^/native\t/' >>"$work/results"
  echo "run $r of $repeats: DLL under Wine" >&2
  # Wine hands the environment (ZANDRIK_SIMD included) to the Windows program.
  run wine "$windows" | tr -d '\r' | grep -v '^#' | sed 's/^/dll\t/' >>"$work/results"
done

# Medians per build and case, in the order machine_timing lists the cases.
median() {  # build id column
  awk -F'\t' -v b="$1" -v id="$2" -v c="$3" '$1 == b && $2 == id { print $c }' "$work/results" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR == 0) print ""; else if (NR % 2) print v[(NR + 1) / 2];
                              else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
digests() {  # build id
  awk -F'\t' -v b="$1" -v id="$2" '$1 == b && $2 == id { print $5 }' "$work/results" | sort -u | tr '\n' ' '
}

echo
[ -n "${ZANDRIK_SIMD:-}" ] && echo "ZANDRIK_SIMD=$ZANDRIK_SIMD"
echo "medians of $repeats runs, ${seconds} s each, core $cpu"
echo
if [ "$ms" = 1 ]; then
  echo "| machine | native | DLL | DLL / native | native ms/tick | DLL ms/tick |"
  echo "|---|---|---|---|---|---|"
else
  echo "| machine | native | DLL | DLL / native |"
  echo "|---|---|---|---|"
fi
status=0
while IFS=$'\t' read -r id description; do
  n=$(median native "$id" 3)
  [ -n "$n" ] || continue
  d=$(median dll "$id" 3)
  row=$(awk -v n="$n" -v d="$d" -v desc="$description" \
    'function x(v) { return sprintf(v < 100 ? "%.1fx" : "%.0fx", v) }
     BEGIN { printf "| %s | %s | %s | %.2f |", desc, x(n), x(d), (n > 0 ? d / n : 0) }')
  if [ "$ms" = 1 ]; then
    row="$row $(awk -v n="$(median native "$id" 4)" -v d="$(median dll "$id" 4)" \
      'BEGIN { printf "%.3f | %.3f |", n, d }')"
  fi
  echo "$row"
  if [ "$(digests native "$id")" != "$(digests dll "$id")" ]; then
    echo "  ^ $id: the builds' outputs differ (native $(digests native "$id"), DLL $(digests dll "$id"))" >&2
    status=1
  fi
done <"$work/names"
exit $status
